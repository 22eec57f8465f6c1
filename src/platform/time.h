#pragma once

#include <cstdint>
#include <string>

namespace korvix::platform {

struct LocalTime {
    int year, month, day, hour, minute, second;
};

LocalTime local_time();

struct UtcTime {
    int year, month, day, hour, minute, second, millisecond;
};
UtcTime utc_time();
// ISO 8601 with milliseconds: "2026-12-14T05:01:02.123Z".
std::string iso8601(const UtcTime& t);
uint32_t current_thread_id();

} // namespace korvix::platform
