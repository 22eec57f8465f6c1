// Helpers shared by the fuzz targets. Every target works in memory: a file per
// input would cost more than the code under test.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace korvix::fuzz {

// The readers print their complaints to standard output; a fuzz run would
// drown in them.
inline void quiet_stdout() {
    static const bool done = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)done;
}

// A broken invariant: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace korvix::fuzz
