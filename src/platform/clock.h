// Time seam: every wait of every flow goes through here.
//
// KORVIX_TIME_SCALE (default 1) scales the real sleeping; with 0 the waits
// return at once while tick_count() still advances by the time they stood for,
// so flows that measure their own time-outs behave as they would for real.
#pragma once

#include <cstdint>

namespace korvix::platform {

// Milliseconds since the machine started, plus the time skipped by scaled
// waits; at the default scale it is the system tick count.
uint32_t tick_count();
// Microseconds, same clock; for the busy waits of the bus bridges.
uint64_t tick_count_us();

// The system tick count itself (GetTickCount on Windows, the monotonic clock
// elsewhere), without skipped time: log lines carry it, so the logs of
// separate runs line up.
uint32_t system_tick_count();
// Microseconds since the machine started; per platform.
uint64_t system_uptime_us();

void sleep_ms(uint32_t ms);
// A wait for another program rather than for the hardware: scaled and counted
// in tick_count() like sleep_ms, but not told to the wait listener, whose
// clock counts what the hardware costs.
void idle_ms(uint32_t ms);
void busy_wait_us(uint32_t us);
// A wait a window timer makes: counted in tick_count() like idle_ms; returns
// the real milliseconds to set the timer to.
uint32_t timer_ms(uint32_t ms);

// Told the full length of every wait, slept or skipped (the simulator's
// virtual clock listens). Null: nobody listens.
using WaitListener = void (*)(uint64_t microseconds);
void set_wait_listener(WaitListener listener);
// The microseconds of the waits made while no listener was set, since the
// last call (a listener that comes later learns of the start-up this way).
uint64_t take_unheard_wait_us();

// The time that passes between two operations (an operator reading a box, a
// dialog's timer) passes for the chip too: the worker marks the end of one
// and tells the listener, at the start of the next, what passed since that no
// wait told it of.
struct TimeMark {
    uint64_t tickUs = 0;
    uint64_t toldUs = 0;
};
TimeMark time_mark();
void tell_time_since(const TimeMark& mark);

double time_scale();
// Tests and benchmarks set the scale directly instead of through the environment.
void set_time_scale(double scale);

} // namespace korvix::platform
