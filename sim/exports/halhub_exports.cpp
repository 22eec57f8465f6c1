// HalHubLib: every HalHubLib export, and the VoDided and ITE exports under
// the shared prefix for the two forwarding libraries.
#include "exports/export_api.h"
#include "exports/sim_runtime.h"

KORVIX_HLV_DECLARE_HALHUB()

#define KORVIX_SIM_DEFINE(ret, name, params, args)                                                           \
    HLV_EXPORT ret HLVAPI name params {                                                                      \
        return korvix::sim::call_export<ret>(                                                                \
            #name, korvix::sim::halhub_fail<ret>(), [&]() -> ret { return korvix::sim::impl::name args; },   \
            std::make_tuple args);                                                                           \
    }

#define KORVIX_SIM_DEFINE_SHARED(fail, ret, name, params, args)                                              \
    HLV_EXPORT ret HLVAPI KorvixSim_##name params {                                                          \
        return korvix::sim::call_export<ret>(                                                                \
            #name, korvix::sim::fail<ret>(), [&]() -> ret { return korvix::sim::impl::name args; },          \
            std::make_tuple args);                                                                           \
    }
#define KORVIX_SIM_DEFINE_VODIDED(ret, name, params, args)                                                   \
    KORVIX_SIM_DEFINE_SHARED(vodided_fail, ret, name, params, args)
#define KORVIX_SIM_DEFINE_ITE(ret, name, params, args)                                                       \
    KORVIX_SIM_DEFINE_SHARED(ite_fail, ret, name, params, args)

extern "C" {
KORVIX_HALHUB_EXPORTS(KORVIX_SIM_DEFINE)
KORVIX_VODIDED_EXPORTS(KORVIX_SIM_DEFINE_VODIDED)
KORVIX_ITE_EXPORTS(KORVIX_SIM_DEFINE_ITE)
}

// Not an export of the real library either: the tool names its host path lock
// after the simulated machine, so that simulators with state folders of their
// own are machines of their own. No library call: no count, no fault, and no
// model is built (a program waiting for the lock must not load a flash that
// another is still writing).
extern "C" HLV_EXPORT uint64_t HLVAPI KorvixSim_MachineId() {
    return korvix::sim::machine_id();
}

// Not an export of the real library: the tool hands each wait it makes to it
// when it finds it, so that the virtual clock counts the waits the tool asked
// for, slept or not. It is no library call: no count, no fault.
extern "C" HLV_EXPORT void HLVAPI KorvixSim_ClockWait(uint32_t microseconds) {
    std::lock_guard<std::recursive_mutex> lock(korvix::sim::world_mutex());
    korvix::sim::world().Wait(microseconds);
}

// Not an export of the real library: the virtual clock's time so far, so
// that the tool's time-left estimate measures its units on the clock that
// counts them. No library call: no count, no fault, no model built.
extern "C" HLV_EXPORT uint64_t HLVAPI KorvixSim_ClockNowUs() {
    return korvix::sim::clock_now_us();
}

// The waits the tool made before it loaded the library (its start-up): they
// count in the virtual time, apart from the waits of the model's life.
extern "C" HLV_EXPORT void HLVAPI KorvixSim_ClockWaitBefore(uint32_t microseconds) {
    korvix::sim::wait_before(microseconds);
}
