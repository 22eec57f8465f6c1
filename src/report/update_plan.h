// What an update costs on a host path, from the path's own rules alone: the
// units the image makes it send, the waits the flows must make, and the time
// of each unit on the wire at the rates the path runs at. The progress model
// estimates the time left from it; the benchmark checks the waits against the
// simulator's clock with it.
#pragma once

#include "report/messages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

enum class PathKind : uint8_t { Usb, Cc, SmBus };

// The host path of an update as the device object knows it.
struct UpdatePath {
    PathKind kind = PathKind::SmBus;
    uint32_t host = 0;       // SM-bus host type (SmBus only)
    bool t907Ec = false;     // the first billboard flag: the T907 EC is prepared before the open
    bool secondBb = false;   // the second billboard flag: QSK Billboard mode, or CC with the EC's assist
    bool pd30 = false;       // the CC tool's PD 3.0 firmware update
    uint32_t flashType = 0;  // 0 embedded, 1 SPI NOR
    uint32_t iteDelayMs = 0; // the ITE pre-command delay
    uint32_t delayAfterSetDlMs = 3000;
    uint32_t waitTimeMs = 5000; // the USB device's "Wait Time" after a reset
    bool checkVersion = false;  // the version check after the reset to flash
    // What the chip's status left of the plan: the read-back with the tag
    // step, and the erase (with the reset to ROM).
    bool verify = true, erase = true;
};

// What an update of image moves on the path, from the image and the path's
// units alone: the SM-bus family writes 256-byte units (29-byte blocks, read
// back in 31-byte blocks) with the tag block blanked and written last, the
// USB device 4096-byte chunks with the two tag bytes last; CC blanks the two
// tag bytes too. With skipBlank a unit of 0xFF only is not written.
struct UpdatePlan {
    uint64_t writtenBytes = 0, readBytes = 0;
    uint64_t writeUnits = 0, readUnits = 0;   // the image's units or chunks, without the tag's
    uint64_t writeBlocks = 0, readBlocks = 0; // SM-bus blocks of them, the tag's included
    uint64_t units = 0;                       // the image's units, sent or left out
};
UpdatePlan plan_update(const UpdatePath& path, const std::vector<uint8_t>& image, bool skipBlank);

// The waits an update must make, from the flows' own rules, the plan of its
// image and the chip's erase time (eraseMs), for a device that is back at the
// first look after a reset. how lists the parts; perStep splits ms by the
// step (Phase) that makes them, Phase::None being the preparation before the
// ROM open.
inline constexpr size_t kPlanSteps = static_cast<size_t>(Phase::ReadVersion) + 1;
struct PartWaits {
    uint64_t ms = 0;
    std::string how;
    std::array<uint64_t, kPlanSteps> perStep{};
};
// startUp adds the 100 ms sleep of the start-up, made before any step.
PartWaits part_waits(const UpdatePath& path, const std::vector<uint8_t>& image, bool skipBlank,
                     uint32_t eraseMs, bool startUp = true);

// The extra waits of the ITE mailbox's status polls when the chip is still
// busy for busyMs after a command reached it: an exchange samples the status
// 5 ms in and ends 13 ms later, a 0 is asked again after 40 ms, a poll that
// still reads busy sleeps 10 ms before the next.
uint64_t ite_busy_poll_ms(uint64_t busyMs);

// The rates a path is assumed to run at: the SM bus at 100 kHz, the hub at
// high speed, the Billboard device and the HID bridge at full speed (832
// bytes of control transfers a 1 ms frame), CC at 300 kbit/s; the chip's
// flash as the datasheets of comparable parts give it (docs/simulator.md).
struct PathRates {
    uint32_t busKHz = 100;
    uint32_t pdKbps = 300;
    uint32_t usbHighBytesPerMs = 40000;
    uint32_t embeddedEraseMs = 20, embeddedHalfWordNs = 53500;
    uint32_t spiEraseMs = 600, spiPage = 256, spiFirstNs = 20000, spiByteNs = 2500; // a 256 KiB SPI NOR
};

// One step of the time plan: fixed time (of it chipUs the chip's, wireUs
// the wire's), and per unit a part on the wire, a part the chip takes and
// the rest (waits, the USB leg). Measured rates correct the wire's and the
// chip's parts by their factors.
struct StepTime {
    uint64_t fixedUs = 0, chipUs = 0, wireUs = 0;
    uint64_t units = 0;
    uint64_t unitWireUs = 0, unitChipUs = 0, unitOtherUs = 0;
    uint64_t Us(double wireScale = 1.0, double chipScale = 1.0) const {
        const double fixed = static_cast<double>(fixedUs) + static_cast<double>(chipUs) * (chipScale - 1) +
                             static_cast<double>(wireUs) * (wireScale - 1);
        const double unit = static_cast<double>(unitWireUs) * wireScale +
                            static_cast<double>(unitChipUs) * chipScale + static_cast<double>(unitOtherUs);
        return static_cast<uint64_t>(std::max(0.0, fixed + static_cast<double>(units) * unit));
    }
};
struct TimePlan {
    std::array<StepTime, kPlanSteps> steps{}; // by Phase, Phase::None the preparation
    uint64_t TotalUs(double wireScale = 1.0, double chipScale = 1.0) const {
        uint64_t us = 0;
        for (const StepTime& s : steps)
            us += s.Us(wireScale, chipScale);
        return us;
    }
};
// The time of each step of an update of image on the path, at rates.
TimePlan plan_time(const UpdatePath& path, const std::vector<uint8_t>& image, bool skipBlank,
                   const PathRates& rates = {});

} // namespace korvix
