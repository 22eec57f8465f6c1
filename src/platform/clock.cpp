#include "platform/clock.h"
#include "platform/time.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvix::platform {
namespace {

using steady = std::chrono::steady_clock;

// The steady clock measures from here on; the machine's uptime at that moment
// anchors it, so the ticks count from the machine's start.
const uint64_t g_base_us = system_uptime_us();
const steady::time_point g_start = steady::now();
std::atomic<uint64_t> g_skipped_us{0};
std::atomic<WaitListener> g_listener{nullptr};
std::atomic<uint64_t> g_unheard_us{0};
std::atomic<uint64_t> g_told_us{0}; // every wait told or kept for a listener

double scale_from_environment() {
    const char* text = std::getenv("KORVIX_TIME_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || value < 0) return 1.0;
    return value;
}

std::atomic<double>& scale() {
    static std::atomic<double> value{scale_from_environment()};
    return value;
}

uint64_t real_us() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - g_start).count());
}

// Returns the real microseconds to spend; the rest is booked as skipped.
uint64_t book(uint64_t us, bool tell = true) {
    if (WaitListener listener = g_listener.load(); tell && us) {
        g_told_us += us;
        if (listener)
            listener(us);
        else
            g_unheard_us += us;
    }
    uint64_t real = static_cast<uint64_t>(static_cast<double>(us) * scale().load());
    if (real < us) g_skipped_us += us - real;
    return real;
}

} // namespace

uint64_t tick_count_us() {
    return g_base_us + real_us() + g_skipped_us.load();
}

uint32_t tick_count() {
    return static_cast<uint32_t>(tick_count_us() / 1000);
}

uint32_t system_tick_count() {
    return static_cast<uint32_t>(system_uptime_us() / 1000); // wraps after 49.7 days, as GetTickCount does
}

void sleep_ms(uint32_t ms) {
    uint64_t real = book(uint64_t{ms} * 1000);
    if (real) std::this_thread::sleep_for(std::chrono::microseconds(real));
}

void idle_ms(uint32_t ms) {
    uint64_t real = book(uint64_t{ms} * 1000, false);
    if (real) std::this_thread::sleep_for(std::chrono::microseconds(real));
}

void busy_wait_us(uint32_t us) {
    uint64_t real = book(us);
    if (!real) return;
    const auto until = steady::now() + std::chrono::microseconds(real);
    while (steady::now() < until) {
    }
}

uint32_t timer_ms(uint32_t ms) {
    return static_cast<uint32_t>(book(uint64_t{ms} * 1000, false) / 1000);
}

TimeMark time_mark() {
    return {tick_count_us(), g_told_us.load()};
}

void tell_time_since(const TimeMark& mark) {
    const uint64_t passed = tick_count_us() - mark.tickUs;
    const uint64_t told = g_told_us.load() - mark.toldUs;
    WaitListener listener = g_listener.load();
    if (listener && passed > told) listener(passed - told);
}

void set_wait_listener(WaitListener listener) {
    g_listener.store(listener);
}

uint64_t take_unheard_wait_us() {
    return g_unheard_us.exchange(0);
}

double time_scale() {
    return scale().load();
}

void set_time_scale(double value) {
    scale().store(value < 0 ? 1.0 : value);
}

std::string iso8601(const UtcTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

} // namespace korvix::platform
