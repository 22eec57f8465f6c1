// The one model behind every export of the simulated libraries: created at
// first use from the scenario, guarded by one lock, traced call by call.
#pragma once

#include "exports/own_dir.h"
#include "hubaccess/hub_exports.h"
#include "model/world.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace korvix::sim {

std::recursive_mutex& world_mutex();
// The model of this process, created from KORVIX_SIM (or the default scenario) on first use.
World& world();
// Replaces the model; the old one writes its state back first. Tests use it
// to start over, and to "restart the process" against the same state folder.
void reset_world(const Scenario& scenario);
// Drops the model so that the next call builds it again from the environment.
void discard_world();
// Waits the tool made before it loaded the library: to the model, or to the
// one built next. Never builds one: a process that makes no call leaves no trace.
void wait_before(uint64_t us);
// The virtual clock's time so far, in microseconds (the waits before the
// library was loaded included); it builds no model.
uint64_t clock_now_us();
// A number for the simulated machine: its state folder, made absolute; a
// number of this process's own when nothing is persisted. Reads the scenario
// when no model exists, but never builds one.
uint64_t machine_id();

namespace detail {

struct TraceArg {
    bool pointer = false;
    bool isNull = false;
    bool bytes = false;  // uint8_t / char buffer
    bool u32 = false;    // a uint32_t value
    bool u32ptr = false; // a uint32_t pointer
    unsigned long long value = 0;
    size_t pointee = 0;
};

template <class T> TraceArg trace_arg(T v) {
    TraceArg a;
    if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        a.pointer = true;
        a.isNull = v == nullptr;
        a.bytes = std::is_same_v<P, uint8_t> || std::is_same_v<P, char>;
        a.u32ptr = std::is_same_v<P, uint32_t>;
        a.pointee = sizeof(P);
        if (a.u32ptr && v) a.value = *v;
    } else {
        a.u32 = std::is_same_v<T, uint32_t>;
        using U = std::make_unsigned_t<T>;
        a.value = static_cast<U>(v);
    }
    return a;
}

std::string format_call(const char* name, const std::vector<TraceArg>& args, unsigned long long result);

template <class R> unsigned long long result_value(R r) {
    return static_cast<std::make_unsigned_t<R>>(r);
}

} // namespace detail

// Runs one export: counts it for the fault plan, runs the model (unless the
// plan fails the call, which then returns failValue untouched), writes the
// trace line.
template <class R, class F, class... A>
R call_export(const char* name, R failValue, F&& body, const std::tuple<A...>& args) {
    std::lock_guard<std::recursive_mutex> lock(world_mutex());
    World& w = world();
    const R r = w.ShouldFail(name) ? failValue : body();
    if (w.Tracing()) {
        std::vector<detail::TraceArg> list;
        std::apply([&](const auto&... a) { (list.push_back(detail::trace_arg(a)), ...); }, args);
        w.TraceLine(detail::format_call(name, list, detail::result_value(r)));
    }
    return r;
}

// Implementations, one per export, with the exports' own parameters.
namespace impl {
#define KORVIX_SIM_IMPL_DECL(ret, name, params, args) ret name params;
KORVIX_HALHUB_EXPORTS(KORVIX_SIM_IMPL_DECL)
KORVIX_VODIDED_EXPORTS(KORVIX_SIM_IMPL_DECL)
KORVIX_ITE_EXPORTS(KORVIX_SIM_IMPL_DECL)
#undef KORVIX_SIM_IMPL_DECL
} // namespace impl

} // namespace korvix::sim
