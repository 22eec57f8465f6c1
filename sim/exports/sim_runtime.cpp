#include "exports/sim_runtime.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace korvix::sim {

namespace {
std::unique_ptr<World>& slot() {
    static std::unique_ptr<World> w;
    return w;
}

// Waits made before the library was loaded, for the model once it is built.
uint64_t& pending_before_us() {
    static uint64_t us = 0;
    return us;
}

} // namespace

std::recursive_mutex& world_mutex() {
    static std::recursive_mutex m;
    return m;
}

World& world() {
    std::unique_ptr<World>& w = slot();
    if (!w) {
        w = std::make_unique<World>(scenario_from_environment(own_dir()));
        w->WaitBefore(std::exchange(pending_before_us(), 0));
    }
    return *w;
}

void wait_before(uint64_t us) {
    std::lock_guard<std::recursive_mutex> lock(world_mutex());
    if (std::unique_ptr<World>& w = slot())
        w->WaitBefore(us);
    else
        pending_before_us() += us;
}

uint64_t clock_now_us() {
    std::lock_guard<std::recursive_mutex> lock(world_mutex());
    if (std::unique_ptr<World>& w = slot()) return w->Clock().Totals().NowNs() / 1000;
    return pending_before_us();
}

void reset_world(const Scenario& scenario) {
    std::lock_guard<std::recursive_mutex> lock(world_mutex());
    slot().reset();
    slot() = std::make_unique<World>(scenario);
}

void discard_world() {
    std::lock_guard<std::recursive_mutex> lock(world_mutex());
    slot().reset();
}

uint64_t machine_id() {
    std::lock_guard<std::recursive_mutex> lock(world_mutex());
    const std::unique_ptr<World>& w = slot();
    std::string dir = w ? w->Sc().stateDir : scenario_from_environment(own_dir()).stateDir;
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    auto mix = [&hash](const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            hash ^= static_cast<const unsigned char*>(data)[i];
            hash *= 1099511628211ull;
        }
    };
    if (dir.empty()) {
        // Nothing persisted: a chip of this process alone, the same for every call.
        static const uint64_t own = [&] {
            static const int anchor = 0;
            const void* where = &anchor;
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            mix(&where, sizeof where);
            mix(&now, sizeof now);
            return hash;
        }();
        return own;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    if (!ec) dir = absolute.lexically_normal().generic_string();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    mix(dir.data(), dir.size());
    return hash;
}

namespace detail {

std::string format_call(const char* name, const std::vector<TraceArg>& args, unsigned long long result) {
    std::string line = name;
    line += '(';
    char text[48];
    for (size_t i = 0; i < args.size(); ++i) {
        const TraceArg& a = args[i];
        if (i) line += ", ";
        if (!a.pointer) {
            std::snprintf(text, sizeof text, "0x%llx", a.value);
            line += text;
            continue;
        }
        if (a.isNull) {
            line += "null";
            continue;
        }
        unsigned long long n = a.pointee;
        if (std::strcmp(name, "ITI2C_Read32Byte") == 0)
            n = 32 * 4;
        else if (std::strcmp(name, "ITI2C_Read32Byte2") == 0)
            n = 32;
        else if (std::strcmp(name, "ITI2C_WriteBlock") == 0 && i == 2)
            n = args[1].value;
        else if (a.bytes && i + 1 < args.size() && args[i + 1].u32)
            n = args[i + 1].value;
        else if (a.bytes && i + 1 < args.size() && args[i + 1].u32ptr && !args[i + 1].isNull)
            n = args[i + 1].value;
        std::snprintf(text, sizeof text, "[%llu bytes]", n);
        line += text;
    }
    std::snprintf(text, sizeof text, ") = 0x%llx", result);
    line += text;
    return line;
}

} // namespace detail

} // namespace korvix::sim
