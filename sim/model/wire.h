// The simulator's virtual clock: what each transfer costs on its wire, the
// waits the tool and the library make, and the time the host spends waiting
// on a busy chip, so that a run says how long it would take on real hardware
// even when no wait is slept.
//
// SM-bus / I2C transactions cost their bits at the bus clock (plus the clock
// stretching of the slave, when set); USB transfers their frames; CC messages
// their USB PD frames at the BMC bit rate, each with its GoodCRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvix::sim {

struct WireRates {
    uint32_t busKHz = 100;
    // Microseconds the slave holds the clock low after each byte (clock stretching).
    uint32_t stretchUs = 0;
    // Bytes per millisecond at high and super speed; full speed is frame-bound.
    uint32_t usbHighKBps = 40000;
    uint32_t usbSuperKBps = 400000;
    // BMC bit rate of the CC line, kbit/s.
    uint32_t pdKbps = 300;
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
// A full-speed frame carries at most 13 control transactions of 64 bytes
// (USB 2.0, 5.5.4, table 5-4: full-speed control transaction limits).
constexpr uint64_t kFullSpeedControlBytesPerFrame = 13 * 64;

// USB PD frame bits on the CC line: preamble 64, SOP 4 K-codes of 5, the
// 16-bit header, 32-bit data objects and the 32-bit CRC in 4b5b (5 bits per 4),
// EOP 5.
constexpr uint64_t kPdPreambleBits = 64;
constexpr uint64_t kPdSopBits = 4 * 5;
constexpr uint64_t kPdEopBits = 5;
constexpr uint64_t pd_message_bits(size_t dataObjects) {
    return kPdPreambleBits + kPdSopBits + (16 + 32 * uint64_t{dataObjects} + 32) * 5 / 4 + kPdEopBits;
}
// The receiver's GoodCRC: a header alone.
constexpr uint64_t kPdGoodCrcBits = pd_message_bits(0);
// Least idle time between two frames (tInterFrameGap).
constexpr uint64_t kPdInterFrameGapNs = 25000;
// A VDM carries its VDM header and at most six VDOs.
constexpr size_t kVdmPayloadBytes = 24;

// Each byte of a transaction is 9 of its bits; the slave stretches the clock after each.
uint64_t smbus_ns(uint64_t bits, const WireRates& rates);
// speed: 1 full, 2 high, 3 super (anything else counts as full speed).
uint64_t usb_ns(size_t bytes, uint8_t speed, const WireRates& rates);
// One PD message of dataObjects and the GoodCRC that answers it, with the gaps before each.
uint64_t pd_message_ns(size_t dataObjects, const WireRates& rates);
// A vendor request over CC as VDMs, each answered by a VDM: a request carries
// its VDM header, one VDO (address and length) and up to 20 bytes of out data;
// an answer its VDM header and up to 24 bytes of in data.
constexpr size_t kVdmRequestBytes = 20;
uint64_t cc_ns(size_t out, size_t in, const WireRates& rates);
// One I/O port or physical memory access over the platform bus.
constexpr uint64_t kPortAccessNs = 1000;
} // namespace wire

// Totals of one run, in nanoseconds.
struct ClockTotals {
    uint64_t wireNs = 0;    // every transfer
    uint64_t dataNs = 0;    // the part of wireNs that moved flash data (writes, read-back)
    uint64_t waitNs = 0;    // waits the tool asked for while the model lived
    uint64_t libraryNs = 0; // waits the library makes itself (delay arguments)
    uint64_t chipNs = 0;    // the host waiting on a busy chip beyond what its polls cost
    uint64_t beforeNs = 0;  // waits the tool made before it loaded the library
    uint64_t transfers = 0;
    uint64_t waits = 0;
    uint64_t polls = 0; // status polls after a command's own: the chip was still busy
    uint64_t NowNs() const { return wireNs + waitNs + libraryNs + chipNs + beforeNs; }
};

class VirtualClock {
  public:
    explicit VirtualClock(WireRates rates = {}) : m_rates(rates) {}
    const WireRates& Rates() const { return m_rates; }
    const ClockTotals& Totals() const { return m_totals; }

    void SmBus(uint64_t bits, bool data) { Transfer(wire::smbus_ns(bits, m_rates), data); }
    void Usb(size_t bytes, uint8_t speed, bool data) { Transfer(wire::usb_ns(bytes, speed, m_rates), data); }
    void Cc(size_t out, size_t in, bool data) { Transfer(wire::cc_ns(out, in, m_rates), data); }
    void Port() { Transfer(wire::kPortAccessNs, false); }
    void Wait(uint64_t us) {
        m_totals.waitNs += us * 1000;
        ++m_totals.waits;
    }
    void LibraryWait(uint64_t us) { m_totals.libraryNs += us * 1000; }
    void WaitBefore(uint64_t us) { m_totals.beforeNs += us * 1000; }
    // Status polls of a busy chip, each ns on the wire.
    void BusyPolls(uint64_t polls, uint64_t ns, bool data) {
        m_totals.wireNs += polls * ns;
        if (data) m_totals.dataNs += polls * ns;
        m_totals.transfers += polls;
        m_totals.polls += polls;
    }
    // The host waits for the chip with nothing on the wire.
    void ChipWait(uint64_t ns) { m_totals.chipNs += ns; }

  private:
    void Transfer(uint64_t ns, bool data) {
        m_totals.wireNs += ns;
        if (data) m_totals.dataNs += ns;
        ++m_totals.transfers;
    }

    WireRates m_rates;
    ClockTotals m_totals;
};

// "wire_us=... data_us=... wait_us=... transfers=... waits=... library_us=...
// chip_us=... before_us=... polls=..." : one line of the summary file.
std::string format_totals(const ClockTotals& t);

} // namespace korvix::sim
