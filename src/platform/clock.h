// Time seam: every wait of every flow goes through here.
//
// KORVIX_TIME_SCALE (default 1) scales the real sleeping; with 0 the waits
// return at once while tick_count() still advances by the time they stood for,
// so flows that measure their own time-outs behave as they would for real.
#pragma once

#include <cstdint>

namespace korvix::platform {

// Milliseconds since an arbitrary start, including the time skipped by scaled waits.
uint32_t tick_count();
// Microseconds, same clock; for the busy waits of the bus bridges.
uint64_t tick_count_us();

void sleep_ms(uint32_t ms);
void busy_wait_us(uint32_t us);

double time_scale();
// Tests and benchmarks set the scale directly instead of through the environment.
void set_time_scale(double scale);

} // namespace korvix::platform
