#include "report/update_plan.h"

#include <algorithm>
#include <optional>

namespace korvix {

namespace {

// The tag block as the tool finds it: the last 256-byte block, counted back
// from the end, that begins 0x55 0xAA or 0xAA 0x55.
std::optional<size_t> tag_of(const std::vector<uint8_t>& image) {
    for (size_t p = image.size(); p >= 256;) {
        p -= 256;
        if ((image[p] == 0x55 && image[p + 1] == 0xAA) || (image[p] == 0xAA && image[p + 1] == 0x55))
            return p;
    }
    return std::nullopt;
}

uint64_t blocks(uint64_t bytes, uint64_t block) {
    return (bytes + block - 1) / block;
}

constexpr uint64_t kWriteBlock = 29, kReadBlock = 31, kTagBlock = 256;
constexpr uint64_t kUsbChunk = 4096, kSmUnit = 256, kCcChunk = 16;

size_t step_index(Phase p) {
    return static_cast<size_t>(p);
}

class WaitList {
  public:
    void add(Phase step, const char* what, uint64_t ms, uint64_t times = 1) {
        if (!times) return;
        m_w.ms += ms * times;
        m_w.perStep[step_index(step)] += ms * times;
        if (!m_w.how.empty()) m_w.how += " + ";
        m_w.how += times == 1 ? std::to_string(ms) : std::to_string(times) + " x " + std::to_string(ms);
        m_w.how += std::string(" ") + what;
    }
    PartWaits done() const { return m_w; }

  private:
    PartWaits m_w;
};

// Vendor commands the ITE path sends around the data, by step: status and
// enable before the reset, the enables around the erase, the enables around
// the write and the read-back, the tag's, the reset to flash.
struct IteCommands {
    Phase step;
    uint64_t commands, reads;
};
constexpr IteCommands kIteCommands[] = {
    {Phase::EnterRom, 6, 2}, {Phase::Erase, 3, 0},    {Phase::Write, 2, 0},
    {Phase::Verify, 1, 1},   {Phase::WriteTag, 2, 0}, {Phase::Restart, 2, 0},
};

} // namespace

UpdatePlan plan_update(const UpdatePath& path, const std::vector<uint8_t>& source, bool skipBlank) {
    UpdatePlan plan;
    if (source.empty()) return plan;
    std::vector<uint8_t> image = source;
    const std::optional<size_t> tag = tag_of(image);
    const uint64_t tagBytes = path.kind == PathKind::SmBus ? kTagBlock : 2;
    if (tag) std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(*tag), tagBytes, 0xFF);
    const size_t unit = path.kind == PathKind::Usb ? kUsbChunk : kSmUnit;
    for (size_t at = 0; at < image.size(); at += unit) {
        const size_t n = std::min(unit, image.size() - at);
        const bool blank = std::all_of(image.begin() + static_cast<std::ptrdiff_t>(at),
                                       image.begin() + static_cast<std::ptrdiff_t>(at + n),
                                       [](uint8_t b) { return b == 0xFF; });
        ++plan.units;
        ++plan.readUnits;
        plan.readBytes += n;
        plan.readBlocks += blocks(n, kReadBlock);
        if (skipBlank && blank) continue;
        ++plan.writeUnits;
        plan.writtenBytes += n;
        plan.writeBlocks += blocks(n, kWriteBlock);
    }
    if (tag) {
        // Written last and read back.
        plan.writtenBytes += tagBytes;
        plan.writeBlocks += blocks(tagBytes, kWriteBlock);
        plan.readBytes += tagBytes;
        plan.readBlocks += blocks(tagBytes, kReadBlock);
    }
    return plan;
}

uint64_t ite_busy_poll_ms(uint64_t busyMs) {
    uint64_t t = 8; // the completion read of the command's block write
    uint64_t waits = 0;
    for (int poll = 0;; ++poll) {
        if (poll > 0) {
            t += 10;
            waits += 10;
        }
        for (int again = 0; again < 2; ++again) {
            if (again) t += 40;
            if (poll > 0 || again > 0) waits += (again ? 40 : 0) + 18;
            const bool busy = t + 5 < busyMs;
            t += 18;
            if (!busy) return waits;
        }
    }
}

PartWaits part_waits(const UpdatePath& path, const std::vector<uint8_t>& image, bool skipBlank,
                     uint32_t eraseMs, bool startUp) {
    WaitList w;
    const UpdatePlan plan = plan_update(path, image, skipBlank);
    if (startUp) w.add(Phase::None, "start-up", 100);
    if (path.kind == PathKind::Usb) {
        // T907 Billboard: the EC is prepared before the open.
        if (path.t907Ec) {
            w.add(Phase::EnterRom, "EC port writes", 10, 21);
            w.add(Phase::EnterRom, "EC settle", 1000);
        }
        // Reset to ROM, and back to flash except in QSK Billboard mode: 5000 ms, then
        // "Wait Time" before the open that finds the device.
        w.add(Phase::EnterRom, "reset to ROM", 5000 + path.waitTimeMs);
        if (!path.secondBb) w.add(Phase::Restart, "reset to flash", 5000 + path.waitTimeMs);
        // After every flash call: the erase, each chunk written and read, the
        // tag bytes written and read back.
        w.add(Phase::Erase, "flash call pause", 128);
        w.add(Phase::Write, "flash call pause", 128, plan.writeUnits);
        w.add(Phase::Verify, "flash call pause", 128, plan.readUnits);
        w.add(Phase::WriteTag, "flash call pause", 128, 2);
        return w.done();
    }
    if (path.kind == PathKind::Cc) {
        if (path.secondBb) w.add(Phase::None, "CC assist through the EC", 100 + 3000);
        if (path.pd30) return w.done();
        w.add(Phase::Erase, "after the erase", 1000);
        w.add(Phase::EnterRom, "CC reset to ROM", 10000);
        return w.done();
    }
    w.add(Phase::Erase, "after the erase", 1000);
    if (path.host == 0) {
        w.add(Phase::EnterRom, "reset to ROM",
              3000 + path.delayAfterSetDlMs); // 3000, then "Delay After SetDL"
        return w.done();
    }
    w.add(Phase::EnterRom, "legacy reset to ROM", 5000);
    switch (path.host) {
    case 5:
        w.add(Phase::None, "EC init", 1000);
        break;
    case 7:
    case 10:
    case 13:
    case 16:
        w.add(Phase::None, "EC init", 1000);
        w.add(Phase::Restart, "EC release", 1000);
        break;
    case 6:
        w.add(Phase::None, "EC port writes", 10, 4);
        w.add(Phase::Restart, "EC port writes", 10, 4);
        break;
    case 9: {
        w.add(Phase::None, "ITE flash mode", path.iteDelayMs + 150);
        w.add(Phase::Restart, "ITE flash mode off", path.iteDelayMs);
        // Mailbox: a block write waits 8 ms before its request and 8 ms before
        // the completion read; a receive byte 5 + 8 + 5; a block read 8 + 8,
        // then 8 before the result slots and 5 after them. The flow sends 16
        // vendor commands around the data (3 of them read an answer), then a
        // request per block written and per block read back.
        const bool tagged = tag_of(image).has_value();
        const uint64_t tagWrite = tagged ? blocks(kTagBlock, kWriteBlock) : 0;
        const uint64_t tagRead = tagged ? blocks(kTagBlock, kReadBlock) : 0;
        // The ITE delay (the dialog's "Delay for ITE") goes before every vendor command.
        for (const IteCommands& c : kIteCommands) {
            w.add(c.step, "ITE delay", path.iteDelayMs, c.commands);
            w.add(c.step, "ITE block write", 16, c.commands);
            w.add(c.step, "ITE receive byte", 18, c.commands);
            w.add(c.step, "ITE block read", 29, c.reads);
        }
        w.add(Phase::Write, "ITE delay", path.iteDelayMs, plan.writeBlocks - tagWrite);
        w.add(Phase::Verify, "ITE delay", path.iteDelayMs, plan.readBlocks - tagRead);
        w.add(Phase::WriteTag, "ITE delay", path.iteDelayMs, tagWrite + tagRead);
        w.add(Phase::Write, "ITE block write", 16, plan.writeBlocks - tagWrite);
        w.add(Phase::Write, "ITE receive byte", 18, plan.writeBlocks - tagWrite);
        w.add(Phase::Verify, "ITE block write", 16, plan.readBlocks - tagRead);
        w.add(Phase::Verify, "ITE receive byte", 18, plan.readBlocks - tagRead);
        w.add(Phase::Verify, "ITE block read", 29, plan.readBlocks - tagRead);
        w.add(Phase::WriteTag, "ITE block write", 16, tagWrite + tagRead);
        w.add(Phase::WriteTag, "ITE receive byte", 18, tagWrite + tagRead);
        w.add(Phase::WriteTag, "ITE block read", 29, tagRead);
        w.add(Phase::Erase, "ITE polls of the erase", ite_busy_poll_ms(eraseMs));
        break;
    }
    default:
        break;
    }
    return w.done();
}

namespace {

// Wire time of the paths, as docs/benchmark.md models it.
struct Wire {
    const PathRates& r;
    // SM-bus bits: a block write 29 + 9 n, a receive byte 20, a block read 39 + 9 n.
    uint64_t SmUs(uint64_t bits) const { return r.busKHz ? bits * 1000 / r.busKHz : 0; }
    uint64_t SmWriteUs(uint64_t n) const { return SmUs(29 + 9 * n) + SmUs(20); }
    // A vendor block out {value16, length, data} and its status poll.
    uint64_t BlockOutUs(uint64_t n) const { return SmWriteUs(3 + n); }
    // A vendor block in: the request, its poll, the block read.
    uint64_t BlockInUs(uint64_t n) const { return SmWriteUs(3) + SmUs(39 + 9 * n); }
    uint64_t PollUs() const { return SmUs(20); }
    // A control transfer at high speed: a microframe and the data.
    uint64_t HighSpeedUs(uint64_t bytes) const {
        return 125 + (r.usbHighBytesPerMs ? bytes * 1000 / r.usbHighBytesPerMs : 0);
    }
    // Full speed: whole frames of 832 bytes.
    static uint64_t FullSpeedUs(uint64_t bytes) { return std::max<uint64_t>(1, (bytes + 831) / 832) * 1000; }
    // A PD message of k data objects and its GoodCRC, each after the 25 us gap.
    uint64_t PdUs(uint64_t objects) const {
        if (!r.pdKbps) return 0;
        return 25 + (149 + 40 * objects) * 1000 / r.pdKbps + 25 + 149 * 1000 / r.pdKbps;
    }
    // A request over CC: VDMs of 20 bytes out, answers of 24 bytes in.
    uint64_t CcUs(uint64_t out, uint64_t in) const {
        const uint64_t messages = std::max<uint64_t>({1, (out + 19) / 20, (in + 23) / 24});
        uint64_t us = 0;
        for (uint64_t m = 0; m < messages; ++m) {
            const uint64_t o = std::min<uint64_t>(out, 20), i = std::min<uint64_t>(in, 24);
            out -= o;
            in -= i;
            us += PdUs(2 + (o + 3) / 4) + PdUs(1 + (i + 3) / 4);
        }
        return us;
    }
};

// The chip's programming of one write of n bytes at offset.
uint64_t program_us(const UpdatePath& path, const PathRates& r, uint64_t offset, uint64_t n) {
    if (!n) return 0;
    const uint64_t page = path.flashType == 1 ? r.spiPage : 2;
    const uint64_t pages = (offset + n - 1) / page - offset / page + 1;
    if (path.flashType == 1) return (pages * r.spiFirstNs + (n - pages) * r.spiByteNs) / 1000;
    return pages * r.embeddedHalfWordNs / 1000;
}

uint64_t erase_ms(const UpdatePath& path, const PathRates& r) {
    return path.flashType == 1 ? r.spiEraseMs : r.embeddedEraseMs;
}

// A library that polls the chip inside its call: the polls after the
// command's own, until the programming is done.
uint64_t polled_us(uint64_t busyUs, uint64_t pollUs) {
    if (!pollUs || busyUs <= pollUs) return 0;
    return (busyUs - pollUs + pollUs - 1) / pollUs * pollUs;
}

// Per-unit time of a write unit of n bytes at offset and of a read unit.
struct UnitTime {
    uint64_t wireUs = 0, chipUs = 0, otherUs = 0;
};

UnitTime sm_write_unit(const UpdatePath& path, const PathRates& r, uint64_t offset, uint64_t n) {
    const Wire w{r};
    UnitTime t;
    for (uint64_t at = 0; at < n; at += kWriteBlock) {
        const uint64_t part = std::min(kWriteBlock, n - at);
        const uint64_t program = program_us(path, r, offset + at, part);
        t.wireUs += w.BlockOutUs(part);
        if (path.host == 0) t.otherUs += w.HighSpeedUs(part); // the hub's USB leg
        if (path.host == 2) t.otherUs += Wire::FullSpeedUs(3 + part) + Wire::FullSpeedUs(1); // HID reports
        if (path.host == 9) {
            // The mailbox's waits cover the programming: they count in the flows' waits.
            continue;
        }
        // The chip's programming, polled: the chip's time, not the wire's.
        t.chipUs += polled_us(program, w.PollUs());
    }
    return t;
}

UnitTime sm_read_unit(const UpdatePath& path, const PathRates& r, uint64_t n) {
    const Wire w{r};
    UnitTime t;
    for (uint64_t at = 0; at < n; at += kReadBlock) {
        const uint64_t part = std::min(kReadBlock, n - at);
        t.wireUs += w.BlockInUs(part);
        if (path.host == 0) t.otherUs += w.HighSpeedUs(part);
        if (path.host == 2) t.otherUs += Wire::FullSpeedUs(3) + Wire::FullSpeedUs(part);
    }
    return t;
}

UnitTime cc_write_unit(const UpdatePath& path, const PathRates& r, uint64_t offset, uint64_t n) {
    const Wire w{r};
    UnitTime t;
    for (uint64_t at = 0; at < n; at += kCcChunk) {
        const uint64_t part = std::min(kCcChunk, n - at);
        t.wireUs += w.CcUs(part, 0);
        t.otherUs += w.HighSpeedUs(part);
        t.chipUs += program_us(path, r, offset + at, part);
    }
    return t;
}

UnitTime cc_read_unit(const PathRates& r, uint64_t n) {
    const Wire w{r};
    UnitTime t;
    for (uint64_t at = 0; at < n; at += kCcChunk) {
        const uint64_t part = std::min(kCcChunk, n - at);
        t.wireUs += w.CcUs(0, part);
        t.otherUs += w.HighSpeedUs(part);
    }
    return t;
}

UnitTime usb_write_unit(const UpdatePath& path, const PathRates& r, uint64_t offset, uint64_t n) {
    return {Wire::FullSpeedUs(n), program_us(path, r, offset, n), 0};
}

UnitTime usb_read_unit(uint64_t n) {
    return {Wire::FullSpeedUs(n), 0, 0};
}

// Averages the units of a step into its per-unit times.
struct UnitSum {
    uint64_t units = 0, wireUs = 0, chipUs = 0, otherUs = 0;
    void add(const UnitTime& t) {
        ++units;
        wireUs += t.wireUs;
        chipUs += t.chipUs;
        otherUs += t.otherUs;
    }
    void into(StepTime& s) const {
        s.units = units;
        if (!units) return;
        s.unitWireUs = wireUs / units;
        s.unitChipUs = chipUs / units;
        s.unitOtherUs = otherUs / units;
    }
};

// One vendor command without data, as the erase step sends three (the
// enables around the erase): its wire, and what else its path adds.
UnitTime command_time(const UpdatePath& path, const PathRates& r) {
    const Wire w{r};
    switch (path.kind) {
    case PathKind::Usb:
        return {Wire::FullSpeedUs(8), 0, 0};
    case PathKind::Cc:
        return {w.CcUs(1, 0), 0, w.HighSpeedUs(1)};
    case PathKind::SmBus:
        break;
    }
    UnitTime t{w.BlockOutUs(1), 0, 0};
    if (path.host == 0) t.otherUs = w.HighSpeedUs(1);
    if (path.host == 2) t.otherUs = Wire::FullSpeedUs(4) + Wire::FullSpeedUs(1);
    return t;
}

bool all_blank(const std::vector<uint8_t>& image, size_t at, size_t n) {
    return std::all_of(image.begin() + static_cast<std::ptrdiff_t>(at),
                       image.begin() + static_cast<std::ptrdiff_t>(at + n),
                       [](uint8_t b) { return b == 0xFF; });
}

} // namespace

TimePlan plan_time(const UpdatePath& path, const std::vector<uint8_t>& source, bool skipBlank,
                   const PathRates& rates) {
    TimePlan plan;
    if (source.empty()) return plan;
    const Wire w{rates};
    const PartWaits waits =
        part_waits(path, source, skipBlank, static_cast<uint32_t>(erase_ms(path, rates)), false);
    for (size_t i = 0; i < kPlanSteps; ++i)
        plan.steps[i].fixedUs = waits.perStep[i] * 1000;
    StepTime& write = plan.steps[step_index(Phase::Write)];
    StepTime& verify = plan.steps[step_index(Phase::Verify)];
    StepTime& tag = plan.steps[step_index(Phase::WriteTag)];
    StepTime& erase = plan.steps[step_index(Phase::Erase)];
    StepTime& enter = plan.steps[step_index(Phase::EnterRom)];
    StepTime& restart = plan.steps[step_index(Phase::Restart)];

    std::vector<uint8_t> image = source;
    const std::optional<size_t> found = tag_of(image);
    const uint64_t tagBytes = path.kind == PathKind::SmBus ? kTagBlock : 2;
    if (found) std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(*found), tagBytes, 0xFF);

    if (path.kind == PathKind::Cc && path.pd30) {
        // The PD 3.0 update: blocks of 4096 bytes; the validation erases and
        // programs the image while the CC tool holds its answer.
        UnitSum sent;
        uint64_t programUs = 0;
        for (size_t at = 0; at < source.size(); at += kUsbChunk) {
            const uint64_t n = std::min<uint64_t>(kUsbChunk, source.size() - at);
            sent.add({w.CcUs(n, 0), 0, w.HighSpeedUs(n)});
            programUs += program_us(path, rates, at, n);
        }
        sent.into(write);
        verify.chipUs = programUs + erase_ms(path, rates) * 1000;
        verify.fixedUs = verify.chipUs;
        return plan;
    }

    const uint64_t unit = path.kind == PathKind::Usb ? kUsbChunk : kSmUnit;
    UnitSum written, read;
    for (size_t at = 0; at < image.size(); at += unit) {
        const uint64_t n = std::min<uint64_t>(unit, image.size() - at);
        switch (path.kind) {
        case PathKind::SmBus:
            if (!(skipBlank && all_blank(image, at, n))) written.add(sm_write_unit(path, rates, at, n));
            read.add(sm_read_unit(path, rates, n));
            break;
        case PathKind::Cc:
            if (!(skipBlank && all_blank(image, at, n))) written.add(cc_write_unit(path, rates, at, n));
            read.add(cc_read_unit(rates, n));
            break;
        case PathKind::Usb:
            if (!(skipBlank && all_blank(image, at, n))) written.add(usb_write_unit(path, rates, at, n));
            read.add(usb_read_unit(n));
            break;
        }
    }
    written.into(write);
    read.into(verify);
    // The waits made per unit (the pause after each flash call, the
    // mailbox's exchanges) go at the units' pace.
    for (StepTime* s : {&write, &verify}) {
        if (!s->units) continue;
        s->unitOtherUs += s->fixedUs / s->units;
        s->fixedUs %= s->units;
    }

    // The tag written and read back.
    if (found) {
        UnitTime out, in;
        switch (path.kind) {
        case PathKind::SmBus:
            out = sm_write_unit(path, rates, *found, tagBytes);
            in = sm_read_unit(path, rates, tagBytes);
            break;
        case PathKind::Cc:
            out = cc_write_unit(path, rates, *found, tagBytes);
            in = cc_read_unit(rates, tagBytes);
            break;
        case PathKind::Usb:
            out = usb_write_unit(path, rates, *found, tagBytes);
            in = usb_read_unit(tagBytes);
            break;
        }
        tag.fixedUs += out.wireUs + out.chipUs + out.otherUs + in.wireUs + in.otherUs;
        tag.wireUs += out.wireUs + in.wireUs;
        tag.chipUs += out.chipUs;
    }

    // The erase: the chip's time, polled over the SM bus, held by a USB
    // device or the CC tool; over the ITE mailbox the polls count in the waits.
    if (!(path.kind == PathKind::SmBus && path.host == 9)) {
        erase.fixedUs += erase_ms(path, rates) * 1000;
        erase.chipUs += erase_ms(path, rates) * 1000;
    }
    const UnitTime command = command_time(path, rates);
    erase.fixedUs += 3 * (command.wireUs + command.otherUs);
    erase.wireUs += 3 * command.wireUs;
    // The PCH SM bus's library waits 8000 ms with each reset.
    if (path.kind == PathKind::SmBus && path.host == 1) {
        enter.fixedUs += 8000 * 1000;
        restart.fixedUs += 8000 * 1000;
    }
    // What the chip's status took out: the erase (the write then sends every
    // unit, planned so by the caller) and the read-back with the tag.
    if (!path.erase) {
        erase.fixedUs -= std::min(erase.fixedUs, erase.chipUs + erase.wireUs);
        erase.chipUs = erase.wireUs = 0;
    }
    if (!path.verify) {
        verify = StepTime{};
        tag = StepTime{};
    }
    // The version check after the reset to flash.
    if (path.checkVersion) plan.steps[step_index(Phase::ReadVersion)].fixedUs += (5000 + 3000) * 1000;
    return plan;
}

} // namespace korvix
