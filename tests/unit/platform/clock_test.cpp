#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace korvix::platform;

TEST(Clock, ScaledWaitsStillAdvanceTheTickCount) {
    set_time_scale(0);
    uint32_t before = tick_count();
    sleep_ms(60000);
    busy_wait_us(500000);
    uint32_t after = tick_count();
    EXPECT_GE(after - before, 60500u);
    EXPECT_LT(after - before, 62000u); // and no real minute went by
    set_time_scale(1);
}

// The tick counts from the machine's start, as the steady clock does on the
// platforms built for (the monotonic clock; the performance counter on
// Windows), so the logs of two runs line up. Time skipped by scaled waits
// shows only in tick_count().
TEST(Clock, TickCountsFromTheMachineStart) {
    set_time_scale(1);
    auto steady_ms = [] {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    const uint32_t system_before = system_tick_count();
    const uint32_t steady = steady_ms();
    const uint32_t system_after = system_tick_count();
    EXPECT_LT(static_cast<int32_t>(steady - system_before), 1000);
    EXPECT_LT(static_cast<int32_t>(system_after - steady), 1000);

    const uint32_t skipped_before = tick_count() - system_tick_count();
    set_time_scale(0);
    sleep_ms(5000);
    set_time_scale(1);
    const uint32_t skipped_after = tick_count() - system_tick_count();
    EXPECT_GE(skipped_after - skipped_before, 4950u);
    EXPECT_LE(skipped_after - skipped_before, 5050u);
}

namespace {
std::vector<uint64_t> g_heard;
void hear(uint64_t us) {
    g_heard.push_back(us);
}
} // namespace

// The simulator's virtual clock hears every wait at its full length, whatever
// the scale; a wait of nothing is no wait.
TEST(Clock, ListenerHearsEveryWaitAtItsFullLength) {
    g_heard.clear();
    set_wait_listener(hear);
    set_time_scale(0);
    sleep_ms(3000);
    sleep_ms(0);
    busy_wait_us(8000);
    set_time_scale(0.001);
    sleep_ms(10);
    set_wait_listener(nullptr);
    sleep_ms(5);
    set_time_scale(1);
    EXPECT_EQ(g_heard, (std::vector<uint64_t>{3000000, 8000, 10000}));
}

// A start-up sleep comes before the simulator's clock listens: it is kept
// for whoever asks, once, and an idle wait (another program) never counts.
TEST(Clock, WaitsWithoutAListenerAreKeptForTheNextOne) {
    set_time_scale(0);
    set_wait_listener(nullptr);
    (void)take_unheard_wait_us();
    sleep_ms(100);
    busy_wait_us(30);
    idle_ms(500);
    EXPECT_EQ(take_unheard_wait_us(), 100030u);
    EXPECT_EQ(take_unheard_wait_us(), 0u);
    g_heard.clear();
    set_wait_listener(hear);
    sleep_ms(7);
    set_wait_listener(nullptr);
    EXPECT_EQ(take_unheard_wait_us(), 0u) << "a heard wait is not kept";
    set_time_scale(1);
}

// Between two operations the listener hears the time that passed, but not
// again what a wait already told it; a window timer counts like an idle wait.
TEST(Clock, TimeBetweenOperationsIsToldOnceWithoutTheWaitsInIt) {
    set_time_scale(0);
    g_heard.clear();
    set_wait_listener(hear);
    const TimeMark mark = time_mark();
    sleep_ms(300);
    idle_ms(2000);
    EXPECT_EQ(timer_ms(1000), 0u);
    tell_time_since(mark);
    set_wait_listener(nullptr);
    set_time_scale(1);
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0], 300000u);
    EXPECT_GE(g_heard[1], 3000000u);
    EXPECT_LT(g_heard[1], 3500000u); // the real part: this test's own run time
}
