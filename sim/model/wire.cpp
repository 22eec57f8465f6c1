#include "model/wire.h"

#include <cstdio>

namespace korvix::sim::wire {

namespace {
uint64_t per_rate(uint64_t bytes, uint32_t bytesPerMs) {
    if (bytesPerMs == 0) return 0;
    return (bytes * 1000000 + bytesPerMs - 1) / bytesPerMs;
}
} // namespace

uint64_t smbus_ns(uint64_t bits, const WireRates& rates) {
    if (rates.busKHz == 0) return 0;
    return (bits * 1000000 + rates.busKHz - 1) / rates.busKHz;
}

uint64_t usb_ns(size_t bytes, uint8_t speed, const WireRates& rates) {
    switch (speed) {
    case 2:
        return kHighSpeedFrameNs + per_rate(bytes, rates.usbHighKBps);
    case 3:
        return kHighSpeedFrameNs + per_rate(bytes, rates.usbSuperKBps);
    default:
        return kFullSpeedFrameNs + per_rate(bytes, rates.usbFullKBps);
    }
}

uint64_t cc_ns(size_t bytes, const WireRates& rates) {
    return per_rate(bytes, rates.ccKBps);
}

} // namespace korvix::sim::wire

namespace korvix::sim {

std::string format_totals(const ClockTotals& t) {
    char text[200];
    std::snprintf(text, sizeof text, "wire_us=%llu data_us=%llu wait_us=%llu transfers=%llu waits=%llu",
                  static_cast<unsigned long long>(t.wireNs / 1000),
                  static_cast<unsigned long long>(t.dataNs / 1000),
                  static_cast<unsigned long long>(t.waitNs / 1000),
                  static_cast<unsigned long long>(t.transfers), static_cast<unsigned long long>(t.waits));
    return text;
}

} // namespace korvix::sim
