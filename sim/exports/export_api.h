// Export decoration of the simulated libraries: plain undecorated names.
#pragma once

#ifdef _WIN32
#define HLV_EXPORT __declspec(dllexport)
#else
#define HLV_EXPORT __attribute__((visibility("default")))
#endif

#include "hubaccess/hub_exports.h"

#include <type_traits>

namespace korvix::sim {

// What a failing call returns: HalHubLib reports failure as nonzero (a handle
// as 0), VoDided as 0, the ITE library as nonzero (a register byte as 0).
template <class R> constexpr R halhub_fail() {
    return std::is_same_v<R, HLV_HANDLE> ? R(0) : R(1);
}
template <class R> constexpr R vodided_fail() {
    return R(0);
}
template <class R> constexpr R ite_fail() {
    return std::is_same_v<R, uint8_t> ? R(0) : R(1);
}

} // namespace korvix::sim

// Prefix under which HalHubLib carries the VoDided and ITE implementations,
// so that all three libraries share the one model that lives in HalHubLib.
#define KORVIX_SIM_SHARED_PREFIX "KorvixSim_"
