#include "exports/sim_runtime.h"

#include <cstring>
#include <memory>

namespace korvix::sim {

namespace {
std::unique_ptr<World>& slot() {
    static std::unique_ptr<World> w;
    return w;
}

} // namespace

std::recursive_mutex& world_mutex() {
    static std::recursive_mutex m;
    return m;
}

World& world() {
    std::unique_ptr<World>& w = slot();
    if (!w) w = std::make_unique<World>(scenario_from_environment(own_dir()));
    return *w;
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
