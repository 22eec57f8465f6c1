#include "model/wire.h"

#include <algorithm>
#include <cstdio>

namespace korvix::sim::wire {

namespace {
uint64_t per_rate(uint64_t bytes, uint32_t bytesPerMs) {
    if (bytesPerMs == 0) return 0;
    return (bytes * 1000000 + bytesPerMs - 1) / bytesPerMs;
}

uint64_t pd_bits_ns(uint64_t bits, const WireRates& rates) {
    if (rates.pdKbps == 0) return 0;
    return (bits * 1000000 + rates.pdKbps - 1) / rates.pdKbps;
}

uint64_t data_objects(size_t bytes) {
    return (bytes + 3) / 4;
}
} // namespace

uint64_t smbus_ns(uint64_t bits, const WireRates& rates) {
    if (rates.busKHz == 0) return 0;
    const uint64_t clocked = (bits * 1000000 + rates.busKHz - 1) / rates.busKHz;
    return clocked + bits / 9 * uint64_t{rates.stretchUs} * 1000;
}

uint64_t usb_ns(size_t bytes, uint8_t speed, const WireRates& rates) {
    switch (speed) {
    case 2:
        return kHighSpeedFrameNs + per_rate(bytes, rates.usbHighKBps);
    case 3:
        return kHighSpeedFrameNs + per_rate(bytes, rates.usbSuperKBps);
    default: {
        const uint64_t frames = std::max<uint64_t>(1, (uint64_t{bytes} + kFullSpeedControlBytesPerFrame - 1) /
                                                          kFullSpeedControlBytesPerFrame);
        return frames * kFullSpeedFrameNs;
    }
    }
}

uint64_t pd_message_ns(size_t dataObjects, const WireRates& rates) {
    return kPdInterFrameGapNs + pd_bits_ns(pd_message_bits(dataObjects), rates) + kPdInterFrameGapNs +
           pd_bits_ns(kPdGoodCrcBits, rates);
}

uint64_t cc_ns(size_t out, size_t in, const WireRates& rates) {
    const size_t messages = std::max<size_t>(
        {1, (out + kVdmRequestBytes - 1) / kVdmRequestBytes, (in + kVdmPayloadBytes - 1) / kVdmPayloadBytes});
    uint64_t ns = 0;
    for (size_t m = 0; m < messages; ++m) {
        const size_t o = std::min(out, kVdmRequestBytes), i = std::min(in, kVdmPayloadBytes);
        out -= o;
        in -= i;
        ns += pd_message_ns(2 + data_objects(o), rates); // VDM header, address VDO, data
        ns += pd_message_ns(1 + data_objects(i), rates); // VDM header, data
    }
    return ns;
}

} // namespace korvix::sim::wire

namespace korvix::sim {

std::string format_totals(const ClockTotals& t) {
    char text[320];
    std::snprintf(
        text, sizeof text,
        "wire_us=%llu data_us=%llu wait_us=%llu transfers=%llu waits=%llu library_us=%llu chip_us=%llu "
        "before_us=%llu polls=%llu",
        static_cast<unsigned long long>(t.wireNs / 1000), static_cast<unsigned long long>(t.dataNs / 1000),
        static_cast<unsigned long long>(t.waitNs / 1000), static_cast<unsigned long long>(t.transfers),
        static_cast<unsigned long long>(t.waits), static_cast<unsigned long long>(t.libraryNs / 1000),
        static_cast<unsigned long long>(t.chipNs / 1000), static_cast<unsigned long long>(t.beforeNs / 1000),
        static_cast<unsigned long long>(t.polls));
    return text;
}

} // namespace korvix::sim
