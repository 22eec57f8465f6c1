// The SM-bus host types by the name of their row in kHostPaths
// (src/hubaccess/host_paths.cpp), for tests that pick a host path.
#pragma once

#include "hubaccess/host_paths.h"

#include <cstdint>

namespace korvix::test::host {

inline constexpr uint32_t kSmBusCable = kHubCableHost;
inline constexpr uint32_t kPchSmBus = 1;
inline constexpr uint32_t kHidToI2c = 2;
inline constexpr uint32_t kSpb = 3;
inline constexpr uint32_t kTarnEc = 4;
inline constexpr uint32_t kQskEc = 5;
inline constexpr uint32_t kT907Ec = 6;
inline constexpr uint32_t kBrenvikEc = 7;
inline constexpr uint32_t kVldEc = 8;
inline constexpr uint32_t kItePchSmBus = 9;
inline constexpr uint32_t kPellamEc = 10;
inline constexpr uint32_t kSarvoEc = 11;
inline constexpr uint32_t kGreloEc = 12;
inline constexpr uint32_t kFennaEc = 13;
inline constexpr uint32_t kDoruvanEc = 14;
inline constexpr uint32_t kCalvexEc = 15;
inline constexpr uint32_t kYlvraEc = 16;
inline constexpr uint32_t kKethraEc = 17;
inline constexpr uint32_t kTarnExEc = 18;
static_assert(kTarnExEc + 1 == kSmbusHostTypeCount, "one name per row");

} // namespace korvix::test::host
