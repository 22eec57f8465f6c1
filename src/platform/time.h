#pragma once

#include <cstdint>

namespace korvix::platform {

struct LocalTime {
    int year, month, day, hour, minute, second;
};

LocalTime local_time();
uint32_t current_thread_id();

} // namespace korvix::platform
