// The SM-bus download protocol of the ROM loader: status, vendor command mode,
// reset to ROM and back, erase, flash units, CRC check, chip memory and pins.
#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"
#include "flow/mpflow.h"
#include "report/operation_watch.h"
#include "flow/scoped_steps.h"
#include "flow/transport.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "report/progress_model.h"
#include "settings/ictypeini.h"

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace korvix {
namespace {

constexpr uint32_t kReopenTries = 20;
constexpr uint32_t kReopenPauseMs = 500;
constexpr uint32_t kStatusPolls = 20;
constexpr uint32_t kStatusPollPauseMs = 500;
// The address-window registers in chip memory: the window's start (twice)
// and the tag block's address.
constexpr uint32_t kWindowStart = 0xABDA;
constexpr uint32_t kWindowStartCopy = 0xABDE;
constexpr uint32_t kWindowTag = 0xABE8;
// The PHY registers of the pins: enable, output and level, one bit a pin.
constexpr uint16_t kGpioEnable = 0x13A;
constexpr uint16_t kGpioOutput = 0x13B;
constexpr uint16_t kGpioLevel = 0x13C;
// The reset flag that tells the ROM loader a flash type is set.
constexpr uint8_t kResetWithFlashType = 0x80;

void trace_ic_status(const uint8_t* b, uint32_t length) {
    // The copy goes into a zeroed block of full size, so a shorter reply prints zeros for the
    // missing bytes instead of reading past the caller's buffer.
    uint8_t s[ic_status::kSize] = {};
    std::copy_n(b, std::min<uint32_t>(length, ic_status::kSize), s);
    debug_trace("GetICStatus Values:\n");
    debug_trace("%02x %02x %02x %02x %02x %02x %02x %02x\n", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    debug_trace("%02x %02x %02x %02x %02x %02x %02x %02x\n", s[8], s[9], s[10], s[11], s[12], s[13], s[14],
                s[15]);
    debug_trace("%02x %02x %02x %02x \n", s[16], s[17], s[18], s[19]);
}

} // namespace

void CMpFlow::ShowFlashProgress(UnitSpan span, uint64_t doneBytes, uint64_t totalBytes, bool sent) {
    char text[64];
    const uint32_t percent = PostUnit(span, doneBytes, totalBytes, sent);
    std::snprintf(text, sizeof text, "Update flash code complete %u%%.", percent);
    const std::string left = TimeLeftSuffix();
    console_print(left.empty() ? std::string(text) : std::string(text, std::strlen(text) - 1) + left + ".",
                  true);
    debug_trace("%s\n", text);
}

// Returns 1 without touching the chip when the pull-up is off, so callers can put it before a
// transfer without asking first. It goes by the cached member and does not read the setting
// itself.
int CMpFlow::PullUpIfEnabled() {
    if (!m_dwEECSPullupEn) return 1;
    if (MP_EE_CS_PullUp()) return 1;
    debug_trace("MP_EE_CS_PullUp failed\n");
    return 0;
}

int CMpFlow::MP_GetICStatus(uint8_t* buffer, uint32_t length) {
    if (!buffer) return 0;
    const int result = Link().Status(*this, buffer, length);
    debug_trace("MP_GetICStatus return %d\n", result);
    if (result) trace_ic_status(buffer, length);
    return result;
}

// m_chip is cleared before the read, so a failed status leaves the default state and not that of a
// chip seen earlier. status must hold ic_status::kSize bytes.
int CMpFlow::ReadChip(uint8_t* status) {
    m_chip = {};
    if (!MP_GetICStatus(status, ic_status::kSize)) return 0;
    m_chip = chip_state(status);
    return 1;
}

// A nonzero setting wins and no status is read. Otherwise, where the transport allows it, the
// chip's quirks may turn the pull-up on, and m_chip is refreshed on the way. If that read fails
// the result is 0 and the pull-up stays off.
int CMpFlow::MP_GetEECSPullUpEn() {
    m_dwEECSPullupEn = IcKey<Key::EecsPullUp>();
    int result = 1;
    if (!m_dwEECSPullupEn && Link().PullUpFromStatus()) {
        uint8_t s[ic_status::kSize] = {};
        result = ReadChip(s);
        debug_trace("MP_GetEECSPullUpEn - GetICStatus return:\n");
        hex_dump(s, sizeof s);
        if (result && Chip().quirks.eecsPullUpInRom) m_dwEECSPullupEn = 1;
    }
    debug_trace("EE CS Pull is %d\n", m_dwEECSPullupEn);
    return result;
}

int CMpFlow::MP_EE_CS_PullUp() {
    const int result = Link().PullUp(*this);
    debug_trace("MP_EE_CS_PullUp return %d\n", result);
    return result;
}

int CMpFlow::MP_SM_Enable_VDCMD(uint8_t mode) {
    return Link().VendorMode(*this, mode);
}

int CMpFlow::MP_SetDLSlaveAddr(uint8_t mode, uint8_t address) {
    const int result = Link().SetDLSlaveAddr(*this, mode, address);
    debug_trace("MP_SetDLSlaveAddr return %d\n", result);
    return result;
}

int CMpFlow::MP_SetDLMode(uint8_t mode, uint8_t romSlaveAddr) {
    return Link().SetDLMode(*this, mode, romSlaveAddr);
}

// The transport's SelectFlash gives no result, so the 1 says only that the request was made.
int CMpFlow::MP_SM_SelectFlash() {
    debug_trace("m_dwFlashType = %d\n", m_dwFlashType);
    Link().SelectFlash(*this, static_cast<uint8_t>(m_dwFlashType));
    return 1;
}

int CMpFlow::MP_SM_FlashErase() {
    const uint32_t timeout = IcKey<Key::EraseTimeout>();
    const uint32_t clkEnable = IcKey<Key::ChangeMcuClkEnable>(m_dwChangeMCUClkEnable);
    debug_trace("Change MCU Clock En = %d\n", clkEnable);
    const Transport& link = Link();
    // Where the transport has a clock change, it must succeed before the erase is sent. The base
    // flag alone does not stop an erase on a transport without one.
    if (!link.PrepareErase(*this, clkEnable != 0)) return 0;
    const int result = link.Erase(*this, static_cast<uint8_t>(m_dwFlashType), timeout);
    if (!result) debug_trace("MP_SM_FlashErase failed\n");
    return result;
}

int CMpFlow::FlashUnits(LogScope& scope, const char* unitFailFormat, uint32_t length, bool bShowProgress,
                        UnitSpan span, const std::function<int(uint32_t, uint32_t)>& unit,
                        const uint8_t* blankSource) {
    const uint32_t size = m_dwWriteUnit;
    if (size == 0) return 0;
    if (Link().WholeUnitsOnly() && length % size) {
        scope.Log("Invalid data length %#x\n", length);
        return 0;
    }
    uint32_t skipped = 0;
    auto blank = [&](uint32_t offset, uint32_t n) {
        if (!blankSource || !all_erased(blankSource + offset, n)) return false;
        ++skipped;
        return true;
    };
    const uint32_t units = length / size;
    for (uint32_t i = 0; i < units; ++i) {
        // The dialog's Stop ends a long transfer at the next unit.
        if (IsStopRequested()) return 0;
        const bool sent = !blank(i * size, size);
        if (sent) {
            if (!PullUpIfEnabled()) return 0;
            if (!unit(i * size, size)) {
                scope.Log(unitFailFormat, i);
                return 0;
            }
        }
        // The bar lags a unit behind: it shows the units before this one.
        if (bShowProgress) ShowFlashProgress(span, uint64_t{i} * size, length, sent);
    }
    const uint32_t rest = length % size;
    const int result = !rest || blank(units * size, rest) || unit(units * size, rest);
    if (skipped) scope.Log("%u blank units of 0xFF not sent: the erased flash holds them\n", skipped);
    return result;
}

int CMpFlow::MP_SM_FlashWrite(uint32_t address, const uint8_t* data, uint32_t length, bool bShowProgress) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashWrite");
    if (!data) return 0;
    return FlashUnits(
        scope, "MP_SM_FlashWrite Write Unit %#x failed\n", length, bShowProgress, UnitSpan::Write,
        [&](uint32_t offset, uint32_t n) { return MP_SM_FlashWriteUnit(address + offset, data + offset, n); },
        m_bSkipBlankUnits ? data : nullptr);
}

int CMpFlow::MP_SM_FlashRead(uint32_t address, uint8_t* buffer, uint32_t length, bool bShowProgress) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashRead");
    if (!buffer) return 0;
    return FlashUnits(scope, "MP_SM_FlashRead Read Unit %#x failed\n", length, bShowProgress,
                      UnitSpan::ReadBack, [&](uint32_t offset, uint32_t n) {
                          return MP_SM_FlashReadUnit(address + offset, buffer + offset, n);
                      });
}

int CMpFlow::MP_SM_FlashReadGrowing(uint32_t address, GrowingBuffer& out, uint32_t length,
                                    bool bShowProgress) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashRead");
    return FlashUnits(scope, "MP_SM_FlashRead Read Unit %#x failed\n", length, bShowProgress,
                      UnitSpan::ReadBack, [&](uint32_t offset, uint32_t n) {
                          uint8_t* at = out.At(offset, n);
                          return at ? MP_SM_FlashReadUnit(address + offset, at, n) : 0;
                      });
}

int CMpFlow::MP_SM_FlashWriteUnit(uint32_t address, const uint8_t* data, uint32_t length) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashWriteUnit");
    if (!data) return 0;
    return Link().WriteUnit(*this, scope, address, data, length);
}

int CMpFlow::MP_SM_FlashReadUnit(uint32_t address, uint8_t* buffer, uint32_t length) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashReadUnit");
    if (!buffer) return 0;
    return Link().ReadUnit(*this, scope, address, buffer, length);
}

// Has the chip check one whole bank, so address is 0 or kCodeBankSize and length is exactly
// kCodeBankSize. None means there was no answer: bad arguments, a transport without the check, or
// a failed call. NotValid means the chip did answer.
CMpFlow::CrcAnswer CMpFlow::MP_CheckCodeCRCValid(uint8_t kind, uint32_t address, uint32_t length,
                                                 uint8_t slave) {
    if (address != 0 && address != kCodeBankSize) {
        debug_trace("MP_CheckCodeCRCValid invalid address %#x\n", address);
        return CrcAnswer::None;
    }
    if (length != kCodeBankSize) {
        debug_trace("MP_CheckCodeCRCValid invalid data length %#x\n", length);
        return CrcAnswer::None;
    }
    const Transport& link = Link();
    if (!link.ChecksCodeCrc()) return CrcAnswer::None;
    // The bank goes into bit 8 and kind into the low byte, so kind 0x02 for the second bank gives
    // 0x0102. The legacy path sends this value; the hub exports take kind and address separately.
    const uint16_t value = static_cast<uint16_t>(((address != 0) << 8) | kind);
    uint8_t reply = 0;
    const int called = link.CodeCrc(*this, kind, address, length, slave, value, &reply);
    CrcAnswer answer = CrcAnswer::None;
    if (called) {
        debug_trace("CheckCodeCRCValid return %d\n", reply);
        // Once the call has succeeded, a reply of 2 is the one value taken as valid; the initial 0
        // counts as NotValid.
        answer = reply == 2 ? CrcAnswer::Valid : CrcAnswer::NotValid;
    }
    debug_trace("MP_CheckCodeCRCValid return %d\n", answer == CrcAnswer::Valid ? 1 : 0);
    return answer;
}

int CMpFlow::MP_SM_Reset2Flash() {
    // The result is dropped: after a failed status read the pull-up is off and the reset is still
    // tried.
    MP_GetEECSPullUpEn();
    debug_trace("-> MP_SM_Reset2Flash\n");
    if (!PullUpIfEnabled()) return 0;
    const int result = Link().Reset2Flash(*this);
    debug_trace("MP_SM_Reset2Flash Result = %d\n", result);
    if (!result) debug_trace("MP_SM_Reset2Flash failed\n");
    return result;
}

uint16_t CMpFlow::MP_GetFWVersionFromFWBin() {
    const uint16_t version = image_fw_version(m_Image.data);
    debug_trace("MP_GetFWVersionFromFWBin return %#04x\n", version);
    return version;
}

// Compares the version the chip reports three seconds from now with the one in the loaded image. A
// failed status read gives 0 just as a mismatch does; the trace tells them apart.
int CMpFlow::MP_SM_CheckVersion() {
    platform::sleep_ms(3000);
    uint8_t s[ic_status::kSize] = {};
    if (!MP_GetICStatus(s, ic_status::kSize)) {
        debug_trace("MP_SM_CheckVersion MP_GetICStatus failed\n");
        return 0;
    }
    const uint16_t running = static_cast<uint16_t>((s[ic_status::kFwHigh] << 8) | s[ic_status::kFwLow]);
    return running == MP_GetFWVersionFromFWBin() ? 1 : 0;
}

int CMpFlow::SelectPlainSlave() {
    return m_hub.SlaveAddrSwitch() ? MP_SetDLSlaveAddr(1, Slave()) : 1;
}

int CMpFlow::SelectDownloadSlave(uint8_t address, uint8_t mode) {
    return m_hub.SlaveAddrSwitch() ? MP_SetDLMode(mode, address) : MP_SetDLSlaveAddr(1, address);
}

int CMpFlow::LeaveDownloadSlave(const char* who, bool reopenFirst) {
    if (reopenFirst && m_hub.SlaveAddrSwitch()) {
        MP_CloseDevice();
        platform::sleep_ms(3000);
        (void)MP_OpenDevice(); // the calls below show whether it opened
    }
    int last = 1;
    if (m_dwSMBusDLMode) {
        last = m_hub.SlaveAddrSwitch() ? MP_SetDLMode(0, 0) : MP_SetDLSlaveAddr(0, 0);
        if (!last && who) debug_trace("%s -> Set DL Mode failed\n", who);
    }
    if (m_hub.SlaveAddrSwitch()) last = MP_SetDLSlaveAddr(0, 0);
    return last;
}

int CMpFlow::MP_EraseFlashTag(uint32_t address, uint32_t length) {
    std::vector<uint8_t> zeros;
    try {
        zeros.assign(length, 0);
    } catch (const std::bad_alloc&) {
        debug_trace("MP_EraseFlashTag Error %#x\n", 0x7A);
        return 0;
    }
    // Mode 1 follows whether mode 3 was taken or not.
    FlashCommandMode mode(*this);
    // The tag is overwritten with zeros, not erased by an erase command. The write finishes before
    // the scope of mode ends, so mode 1 is sent after it.
    return Link().WriteTag(*this, address, zeros.data(), length);
}

namespace {
const uint8_t kStatusRequest[] = {0x00, 0x12, 0x00};
const uint8_t kConnectStatusRequest[] = {0x03, 0x00, 0x00, 0x0F};
} // namespace

// Both status reads: command 0x0E or 0x09 with its request bytes, where the host path has them.
static int status_read(CMpFlow& flow, uint8_t command, const uint8_t* out, uint32_t outLength,
                       uint8_t* buffer, uint32_t* pLength, const char* dataLine) {
    if (!buffer || !pLength) return 0;
    const uint32_t capacity = *pLength;
    const uint8_t slave = flow.Slave();
    const HostStatusRead& read = flow.Host().statusRead;
    if (!read.Reads()) return 0;
    const int result = read.in(flow.Hub(), slave, command, out, outLength, buffer, pLength);
    debug_trace("%s return value %d, data length %d \n", read.name, result, static_cast<int>(*pLength));
    // A reply claiming more than the buffer holds is not believed.
    if (result && *pLength > capacity) {
        *pLength = capacity;
        return 0;
    }
    if (result) {
        debug_trace("%s", dataLine);
        hex_dump(buffer, *pLength);
    }
    return result;
}

int CMpFlow::MP_SM_GetStatus(uint8_t* buffer, uint32_t* pLength) {
    return status_read(*this, 0x0E, kStatusRequest, sizeof kStatusRequest, buffer, pLength,
                       "MP_SM_GetStatus data: \n");
}

int CMpFlow::MP_SM_GetConnectStatus(uint8_t* buffer, uint32_t* pLength) {
    return status_read(*this, 0x09, kConnectStatusRequest, sizeof kConnectStatusRequest, buffer, pLength,
                       "MP_SM_GetConnectStatus data: \n");
}

// Bit 0 of flags writes first to the window start and its copy, bit 1 writes second to the tag
// address, and 3 does both. Other transports and chips without the quirk are left alone. The
// result is 1 on every path, so a failed status read or memory write does not stop the caller.
int CMpFlow::MP_SM_SetResetAddr(uint8_t flags, uint32_t first, uint32_t second) {
    const Transport& link = Link();
    if (!link.OnSmBus()) return 1;
    uint8_t s[ic_status::kSize] = {};
    // Read again: the reset between two calls may have changed the mode.
    if (!ReadChip(s)) return 1;
    if (!Chip().quirks.resetAddressWindow) return 1;
    debug_trace("Reset Addr to 0\n");

    auto write4 = [&](uint32_t address, uint32_t value) {
        // The high byte goes first: 0x00012345 is sent as 00 01 23 45.
        const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return link.WriteMem(*this, address, b, 4);
    };
    auto read4 = [&](uint32_t address, uint8_t* b) { return link.ReadMem(*this, address, b, 4); };

    uint8_t b[4] = {};
    if (flags & 0x01) {
        write4(kWindowStart, first);
        // The bytes read back serve the trace and are not compared with what was written.
        read4(kWindowStart, b);
        debug_trace("memory at 0xABDA is %#02x %#02x %#02x %#02x\n", b[0], b[1], b[2], b[3]);
        write4(kWindowStartCopy, first);
        read4(kWindowStartCopy, b);
        debug_trace("memory at 0xABDE is %#02x %#02x %#02x %#02x\n", b[0], b[1], b[2], b[3]);
    }
    if (flags & 0x02) {
        write4(kWindowTag, second);
        read4(kWindowTag, b);
    }
    return 1;
}

// Sets the pin's bit in the enable, output and level registers, in that order, by read, change and
// write back. The result is 1 even when the path has no PHY access, the pin number is out of range
// or a register access fails.
int CMpFlow::MP_SetGpio(uint8_t pin, uint8_t level) {
    const Transport& link = Link();
    if (!link.ReachesPhy()) return 1;
    // One bit per pin in 16-bit registers: pins 0-7 at bits 8-15, pins 8-23 at bits 0-15.
    if (pin >= 24) return 1;
    // Pin 3 gives bit 11 and mask 0x0800; pin 10 gives bit 2 and mask 0x0004.
    const unsigned bit = pin < 8 ? pin + 8u : pin - 8u;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    auto update = [&](uint16_t reg, auto change) {
        uint8_t two[2] = {};
        // After a failed read the register is not written, since the zeros in two would clear the
        // bits of the other pins.
        if (!link.PhyRead(*this, reg, two)) return;
        // The register travels low byte first: bytes 0x34 and 0x12 make 0x1234.
        uint16_t value = static_cast<uint16_t>(two[0] | (two[1] << 8));
        value = change(value);
        two[0] = static_cast<uint8_t>(value);
        two[1] = static_cast<uint8_t>(value >> 8);
        link.PhyWrite(*this, reg, two);
    };
    auto set = [&](uint16_t v) { return static_cast<uint16_t>(v | mask); };
    update(kGpioEnable, set);
    update(kGpioOutput, set);
    // Bit 0 of level alone decides, so a level of 2 clears the pin's bit.
    update(kGpioLevel,
           [&](uint16_t v) { return static_cast<uint16_t>((v & ~mask) | ((level & 1u) << bit)); });
    return 1;
}

int CMpFlow::CheckICPid(LogScope& scope, bool bConsole) {
    uint8_t s[ic_status::kSize] = {};
    // A failed read leaves zeros, which match no product id.
    (void)MP_GetICStatus(s, ic_status::kSize);
    // Either byte order may come back; the low four bits are the revision.
    const uint32_t a = ((uint32_t{s[ic_status::kPidLow]} << 8) | s[ic_status::kPidHigh]) & 0xFFF0;
    // With 0x13 in kPidLow and 0x52 in kPidHigh, a is 0x1350 and b is 0x5210. m_dwIcPid needs its
    // own low four bits clear to equal either of them.
    const uint32_t b = ((uint32_t{s[ic_status::kPidHigh]} << 8) | s[ic_status::kPidLow]) & 0xFFF0;
    scope.Log("The IC PID for Check is %#x\n", m_dwIcPid);
    scope.Log("Get IC PID from IC is %0x\n", a);
    scope.Log("Get IC PID from IC is %0x\n", b);
    if (a == m_dwIcPid || b == m_dwIcPid) {
        scope.Log("Value of IC Version is match\n");
        return 1;
    }
    if (bConsole)
        console_print("IC version is Wrong!\n", false, ConsoleColor::Red);
    else
        platform::message_box("IC version is Wrong!\n", "IC version\n", platform::BoxIcon::None);
    scope.Log("If IC Version is Wrong, Value of IC Version is %0x\n", m_dwFWVersion);
    return 0;
}

// The device is closed before the waits and opened afresh afterwards. Twenty tries with 500 ms
// after each add about 10 s to the two waits, plus the time of the opens, before it gives up with
// 0.
int CMpFlow::ReopenAfterReset(uint32_t firstWaitMs, uint32_t secondWaitMs) {
    MP_CloseDevice();
    platform::sleep_ms(firstWaitMs);
    if (secondWaitMs) platform::sleep_ms(secondWaitMs);
    for (uint32_t attempt = 0; attempt < kReopenTries; ++attempt) {
        if (MP_OpenDevice()) return 1;
        platform::sleep_ms(kReopenPauseMs);
    }
    debug_trace("Reopen device after reset2rom failed!\n");
    return 0;
}

bool CMpFlow::Reset2RomSkipped(LogScope& scope, uint8_t* s) {
    uint8_t byDisableReset2Rom = IcKey<Key::DisableReset2Rom>();
    scope.Log("byDisableReset2Rom=%#x\n", byDisableReset2Rom);
    if (byDisableReset2Rom) {
        scope.Log("Donot need to reset to ROM, return directly\n");
        return true;
    }
    if (!ReadChip(s)) return false;
    if (Chip().noReset2Rom && !m_bErasing) byDisableReset2Rom |= 1;
    scope.Log("byDisableReset2Rom from ICStatus : byDisableReset2Rom=%#x\n", byDisableReset2Rom);
    if (!byDisableReset2Rom) return false;
    scope.Log("Donot need to reset to ROM, return directly\n");
    return true;
}

int CMpFlow::WaitForRomLoader(uint8_t* s) {
    for (uint32_t poll = 0; poll < kStatusPolls; ++poll) {
        std::fill(s, s + ic_status::kSize, uint8_t{0xFF});
        if (MP_GetICStatus(s, ic_status::kSize) && ic_status::in_rom_loader(s)) return 1;
        platform::sleep_ms(kStatusPollPauseMs);
    }
    return 0;
}

// Skip when the settings or the chip say so; else the pull-up, the status
// check and the reset of the host path, which waits for the ROM loader.
int CMpFlow::MP_SM_Reset2Rom() {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_Reset2Rom");
    auto steps = [&]() -> int {
        scope.Log("m_bDisTPCPDBefRst2Rom=%#x\n", m_bDisTPCPDBefRst2Rom ? 1 : 0);
        scope.Log("m_bDisTPC=%#x\n", m_bDisTPC ? 1 : 0);
        scope.Log("m_bDisPD=%#x\n", m_bDisPD ? 1 : 0);
        uint8_t byRstFlag =
            static_cast<uint8_t>((m_bDisTPCPDBefRst2Rom ? 1 : 0) | (m_bDisTPC ? 2 : 0) | (m_bDisPD ? 4 : 0));
        uint8_t s[ic_status::kSize] = {};

        MP_GetEECSPullUpEn();
        const uint32_t dwTimeoutAfterSetDL = IcKey<Key::DelayAfterSetDl>();
        if (Reset2RomSkipped(scope, s)) return 1;
        if (!PullUpIfEnabled()) return 0;
        scope.Log("m_bRead=%#x\n", m_bRead ? 1 : 0);
        if (m_dwFlashType) byRstFlag |= kResetWithFlashType;
        scope.Log("byRstFlag=%#x\n", byRstFlag);

        const bool checkStatus = m_dwCheckStatusEnable != 0;
        if (checkStatus && !MP_GetICStatus(s, ic_status::kSize)) {
            scope.Log("MP_GetICStaus failed, return directly\n");
            return 0;
        }
        return Link().Reset2Rom(*this, {scope, checkStatus, s, byRstFlag, dwTimeoutAfterSetDL});
    };
    const int result = steps();
    if (!result) scope.Log("MP_SM_Reset2Rom failed\n");
    return result;
}

} // namespace korvix
