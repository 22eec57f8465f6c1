#include "platform/clock.h"

#include <gtest/gtest.h>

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
