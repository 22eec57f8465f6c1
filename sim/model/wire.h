// The simulator's virtual clock: what each transfer costs on its wire, and
// the waits the tool asked for, so that a run says how long it would take on
// real hardware even when no wait is slept.
//
// SM-bus / I2C transactions cost their bits at the bus clock; USB transfers a
// frame's latency plus their data at the rate of the link's speed; CC
// transfers their data at the CC rate. The chips' own erase and program time
// is not modelled: they answer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvix::sim {

struct WireRates {
    uint32_t busKHz = 100;
    // Bytes per millisecond by USB speed: full, high, super.
    uint32_t usbFullKBps = 1000;
    uint32_t usbHighKBps = 40000;
    uint32_t usbSuperKBps = 400000;
    // Bytes per millisecond of VDM payload over the CC line.
    uint32_t ccKBps = 12;
};

namespace wire {
// Bits of one SM-bus transaction: start, address and acknowledge, each byte
// with its acknowledge, a repeated start where the direction turns, stop.
// n is the number of data bytes after the byte count.
constexpr uint64_t kBlockWriteBits = 1 + 9 + 9 + 9 + 1;        // S, addr, command, count, P
constexpr uint64_t kReceiveByteBits = 1 + 9 + 9 + 1;           // S, addr, data, P
constexpr uint64_t kBlockReadBits = 1 + 9 + 9 + 1 + 9 + 9 + 1; // S, addr, command, Sr, addr, count, P
constexpr uint64_t block_write_bits(size_t n) {
    return kBlockWriteBits + 9 * uint64_t{n};
}
constexpr uint64_t block_read_bits(size_t n) {
    return kBlockReadBits + 9 * uint64_t{n};
}
// USB frame (full speed) and microframe (high and super speed) in nanoseconds:
// a transfer waits for its frame.
constexpr uint64_t kFullSpeedFrameNs = 1000000;
constexpr uint64_t kHighSpeedFrameNs = 125000;

uint64_t smbus_ns(uint64_t bits, const WireRates& rates);
// speed: 1 full, 2 high, 3 super (anything else counts as full speed).
uint64_t usb_ns(size_t bytes, uint8_t speed, const WireRates& rates);
uint64_t cc_ns(size_t bytes, const WireRates& rates);
// One I/O port or physical memory access over the platform bus.
constexpr uint64_t kPortAccessNs = 1000;
} // namespace wire

// Totals of one run, in nanoseconds.
struct ClockTotals {
    uint64_t wireNs = 0; // every transfer
    uint64_t dataNs = 0; // the part of wireNs that moved flash data (writes, read-back)
    uint64_t waitNs = 0; // waits the tool asked for
    uint64_t transfers = 0;
    uint64_t waits = 0;
    uint64_t NowNs() const { return wireNs + waitNs; }
};

class VirtualClock {
  public:
    explicit VirtualClock(WireRates rates = {}) : m_rates(rates) {}
    const WireRates& Rates() const { return m_rates; }
    const ClockTotals& Totals() const { return m_totals; }

    void SmBus(uint64_t bits, bool data) { Transfer(wire::smbus_ns(bits, m_rates), data); }
    void Usb(size_t bytes, uint8_t speed, bool data) { Transfer(wire::usb_ns(bytes, speed, m_rates), data); }
    void Cc(size_t bytes, bool data) { Transfer(wire::cc_ns(bytes, m_rates), data); }
    void Port() { Transfer(wire::kPortAccessNs, false); }
    void Wait(uint64_t us) {
        m_totals.waitNs += us * 1000;
        ++m_totals.waits;
    }

  private:
    void Transfer(uint64_t ns, bool data) {
        m_totals.wireNs += ns;
        if (data) m_totals.dataNs += ns;
        ++m_totals.transfers;
    }

    WireRates m_rates;
    ClockTotals m_totals;
};

// "wire_us=... data_us=... wait_us=... transfers=... waits=..." : one line of the summary file.
std::string format_totals(const ClockTotals& t);

} // namespace korvix::sim
