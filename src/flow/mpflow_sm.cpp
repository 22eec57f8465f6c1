// The SM-bus download protocol of the ROM loader: status, vendor command mode,
// reset to ROM and back, erase, flash units, CRC check, chip memory and pins.
#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"
#include "flow/mpflow.h"
#include "report/operation_watch.h"
#include "flow/scoped_steps.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "settings/ictypeini.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace korvix {
namespace {

constexpr uint16_t kVdCmdValue = 0x3A27;
constexpr uint32_t kReopenTries = 20;
constexpr uint32_t kReopenPauseMs = 500;
constexpr uint32_t kStatusPolls = 20;
constexpr uint32_t kStatusPollPauseMs = 500;
constexpr uint32_t kPullUpAddress = 0xDF36;

// Vendor commands of the ROM loader on the legacy hosts.
enum LegacyCommand : uint8_t {
    CMD_VDCMD = 0x01, // also select flash, told apart by its value
    CMD_RESET2ROM = 0x02,
    CMD_ERASE = 0x03,
    CMD_RESET2FLASH = 0x05,
    CMD_DLMODE = 0x10,
    CMD_WRITE_MEM = 0x18,
    CMD_CRC = 0x35,
    CMD_READ_MEM = 0x38,
    CMD_IC_STATUS = 0x3A,
};

// The bank command is chosen once from the unit's start address.
uint8_t write_bank_command(uint32_t address) {
    if (address < 0x10000) return 0x04;
    if (address < 0x20000) return 0x06;
    if (address < 0x30000) return 0x13;
    return 0x14;
}

uint8_t read_bank_command(uint32_t address) {
    if (address < 0x10000) return 0x24;
    if (address < 0x20000) return 0x26;
    if (address < 0x30000) return 0x33;
    return 0x34;
}

void trace_ic_status(const uint8_t* b, uint32_t length) {
    uint8_t s[ic_status::kSize] = {};
    std::copy_n(b, std::min<uint32_t>(length, ic_status::kSize), s);
    debug_trace("GetICStatus Values:\n");
    debug_trace("%02x %02x %02x %02x %02x %02x %02x %02x\n", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    debug_trace("%02x %02x %02x %02x %02x %02x %02x %02x\n", s[8], s[9], s[10], s[11], s[12], s[13], s[14],
                s[15]);
    debug_trace("%02x %02x %02x %02x \n", s[16], s[17], s[18], s[19]);
}

} // namespace

void CMpFlow::ShowFlashProgress(uint32_t percent) {
    char text[64];
    std::snprintf(text, sizeof text, "Update flash code complete %u%%.", percent);
    PostToUI(UM_PROGRESS, percent);
    console_print(text, true);
    debug_trace("%s\n", text);
}

int CMpFlow::PullUpIfEnabled() {
    if (!m_dwEECSPullupEn) return 1;
    if (MP_EE_CS_PullUp()) return 1;
    debug_trace("MP_EE_CS_PullUp failed\n");
    return 0;
}

int CMpFlow::MP_GetICStatus(uint8_t* buffer, uint32_t length) {
    if (!buffer) return 0;
    int result = 0;
    switch (BusClass()) {
    case BUS_CLASS_USB:
        result = HH_GetICStatus(buffer, length);
        break;
    case BUS_CLASS_CC:
        result = HH_VDMGetICStatus(buffer, length);
        break;
    case BUS_CLASS_SM:
        if (IsLegacy()) {
            result = VdBlockIn(Slave(), CMD_IC_STATUS, 0, buffer, length, Host().timeouts.status);
            if (result) note_ic_status(buffer, length);
        } else
            result =
                UsePlainHub() ? HH_GetICStatus(buffer, length) : HH_SmbusGetICStatus(buffer, length, Slave());
        break;
    default:
        break;
    }
    debug_trace("MP_GetICStatus return %d\n", result);
    if (result) trace_ic_status(buffer, length);
    return result;
}

int CMpFlow::MP_GetEECSPullUpEn() {
    m_dwEECSPullupEn = IcKey<Key::EecsPullUp>();
    int result = 1;
    if (!m_dwEECSPullupEn && BusClass() == BUS_CLASS_SM && !IsLegacy()) {
        uint8_t s[ic_status::kSize] = {};
        result = MP_GetICStatus(s, ic_status::kSize);
        debug_trace("MP_GetEECSPullUpEn - GetICStatus return:\n");
        hex_dump(s, sizeof s);
        if (result && chip_quirks(s).eecsPullUpInRom) m_dwEECSPullupEn = 1;
    }
    debug_trace("EE CS Pull is %d\n", m_dwEECSPullupEn);
    return result;
}

int CMpFlow::MP_EE_CS_PullUp() {
    const uint8_t value = 0x80;
    int result = 0;
    if (BusClass() == BUS_CLASS_USB)
        result = HH_WriteMem(kPullUpAddress, &value, 1);
    else if (BusClass() == BUS_CLASS_SM && !IsLegacy())
        result = m_bSlaveAddrSwitch ? HH_WriteMem(kPullUpAddress, &value, 1)
                                    : HH_SmbusWriteMemory(kPullUpAddress, &value, 1, Slave());
    debug_trace("MP_EE_CS_PullUp return %d\n", result);
    return result;
}

int CMpFlow::MP_SM_Enable_VDCMD(uint8_t mode) {
    if (IsLegacy()) {
        // The mode is sent as the length; the buffer covers the longest (mode 3).
        const uint8_t data[4] = {0x01, 0x00, 0x00, 0x00};
        return VdBlockOut(Slave(), CMD_VDCMD, kVdCmdValue, data, std::min<uint32_t>(mode, sizeof data),
                          Host().timeouts.vdCmd);
    }
    if (IsCC()) return HH_VDMVdCmdEnable(mode);
    return UsePlainHub() ? HH_VdCmdEnable(mode) : HH_SmbusVdCmdEnable(mode, Slave());
}

int CMpFlow::MP_SetDLSlaveAddr(uint8_t mode, uint8_t address) {
    int result = 1;
    if (!IsLegacy())
        result = m_bSlaveAddrSwitch ? HH_SetDLSlaveAddr(mode, address)
                                    : HH_SmbusSetDLMode2(mode, address, address, Slave());
    debug_trace("MP_SetDLSlaveAddr return %d\n", result);
    return result;
}

int CMpFlow::MP_SetDLMode(uint8_t mode, uint8_t romSlaveAddr) {
    if (BusClass() == BUS_CLASS_SM) {
        if (!IsLegacy())
            return m_bSlaveAddrSwitch ? HH_SetDLSlaveAddrSub(mode, romSlaveAddr)
                                      : HH_SmbusSetDLMode3(mode, romSlaveAddr, Slave());
        const uint16_t value = static_cast<uint16_t>((romSlaveAddr << 8) | mode);
        const uint32_t timeout = Host().timeouts.dlMode;
        if (Host().dlModeAsRead) return VdBlockIn(Slave(), CMD_DLMODE, value, nullptr, 0, timeout);
        return VdBlockOut(Slave(), CMD_DLMODE, value, nullptr, 0, timeout);
    }
    if (BusClass() == BUS_CLASS_USB) HH_SetDLSlaveAddr(mode, romSlaveAddr);
    return 0;
}

int CMpFlow::MP_SM_SelectFlash() {
    debug_trace("m_dwFlashType = %d\n", m_dwFlashType);
    const uint8_t type = static_cast<uint8_t>(m_dwFlashType);
    if (IsLegacy()) {
        const uint8_t zero = 0;
        VdBlockOut(Slave(), CMD_VDCMD, static_cast<uint16_t>((type << 8) | 0x04), &zero, 1,
                   Host().timeouts.selectFlash);
    } else if (IsCC()) {
        HH_VDMSelectFlash(type);
    } else if (!UsePlainHub()) {
        HH_SmbusSelectFlash(type, Slave());
    }
    return 1;
}

int CMpFlow::MP_SM_FlashErase() {
    const uint32_t timeout = IcKey<Key::EraseTimeout>();
    const uint32_t clkEnable = IcKey<Key::ChangeMcuClkEnable>(m_dwChangeMCUClkEnable);
    debug_trace("Change MCU Clock En = %d\n", clkEnable);
    const uint8_t type = static_cast<uint8_t>(m_dwFlashType);
    int result = 0;
    if (IsLegacy()) {
        debug_trace("Erase Flash\n");
        // The flash type is sent as the length: 0 sends no data byte.
        const uint8_t data[4] = {0x01, 0x00, 0x00, 0x00};
        result = VdBlockOut(Slave(), CMD_ERASE, kVdCmdValue, data, std::min<uint32_t>(type, sizeof data),
                            Host().timeouts.erase);
    } else if (IsCC()) {
        if (clkEnable) {
            if (!HH_VDMChangeMCUClk(static_cast<uint8_t>(m_dwChangeMCUClkValue))) {
                debug_trace("HH_VDMChangeMCUClk failed\n");
                return 0;
            }
            platform::sleep_ms(256);
        }
        result = HH_VDMEraseFlash(timeout, type);
    } else {
        result = UsePlainHub() ? HH_EraseFlash(type, timeout) : HH_SmbusEraseFlash(type, timeout, Slave());
    }
    if (!result) debug_trace("MP_SM_FlashErase failed\n");
    return result;
}

int CMpFlow::FlashUnits(LogScope& scope, const char* unitFailFormat, uint32_t length, bool bShowProgress,
                        uint32_t progressBase, const std::function<int(uint32_t, uint32_t)>& unit,
                        const uint8_t* blankSource) {
    const uint32_t size = m_dwWriteUnit;
    if (size == 0) return 0;
    if (BusClass() == BUS_CLASS_SM && !m_bSlaveAddrSwitch && length % size) {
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
        if (!blank(i * size, size)) {
            if (!PullUpIfEnabled()) return 0;
            if (!unit(i * size, size)) {
                scope.Log(unitFailFormat, i);
                return 0;
            }
        }
        if (bShowProgress)
            ShowFlashProgress(static_cast<uint32_t>(uint64_t{i} * 35 * size / length + progressBase));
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
        scope, "MP_SM_FlashWrite Write Unit %#x failed\n", length, bShowProgress, 20,
        [&](uint32_t offset, uint32_t n) { return MP_SM_FlashWriteUnit(address + offset, data + offset, n); },
        m_bSkipBlankUnits ? data : nullptr);
}

int CMpFlow::MP_SM_FlashRead(uint32_t address, uint8_t* buffer, uint32_t length, bool bShowProgress) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashRead");
    if (!buffer) return 0;
    return FlashUnits(scope, "MP_SM_FlashRead Read Unit %#x failed\n", length, bShowProgress, 55,
                      [&](uint32_t offset, uint32_t n) {
                          return MP_SM_FlashReadUnit(address + offset, buffer + offset, n);
                      });
}

int CMpFlow::MP_SM_FlashWriteUnit(uint32_t address, const uint8_t* data, uint32_t length) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashWriteUnit");
    if (!data) return 0;
    if (IsLegacy()) {
        const uint32_t delay = IcKey<Key::WriteDelay>();
        const uint32_t timeout = Host().unitDelays ? delay : 0;
        const uint32_t block = Host().writeBlock;
        const uint8_t command = write_bank_command(address);
        for (uint32_t off = 0, index = 0; off < length; off += block, ++index) {
            const uint32_t n = std::min(block, length - off);
            const uint16_t value = static_cast<uint16_t>((address + off) & 0xFFFF);
            if (!VdBlockOut(Slave(), command, value, data + off, n, timeout)) {
                scope.Log("MP_SM_FlashWriteUnit Write sub unit %#x failed\n", index);
                return 0;
            }
        }
        return 1;
    }
    if (IsCC()) {
        const uint32_t chunk = m_dwReadUnit ? m_dwReadUnit : length;
        for (uint32_t off = 0, index = 0; off < length; off += chunk, ++index) {
            if (!HH_VDMWriteFlash(address + off, data + off, std::min(chunk, length - off))) {
                scope.Log("MP_SM_FlashWriteUnit Write sub unit %#x failed\n", index);
                return 0;
            }
        }
        return 1;
    }
    if (UsePlainHub()) return HH_WriteFlash(address, data, length);
    const uint32_t block = Host().writeBlock;
    for (uint32_t off = 0, index = 0; off < length; off += block, ++index) {
        if (!HH_SmbusWriteFlash(address + off, data + off, std::min(block, length - off), Slave())) {
            scope.Log("MP_SM_FlashWriteUnit Write sub unit %#x failed\n", index);
            return 0;
        }
    }
    return 1;
}

int CMpFlow::MP_SM_FlashReadUnit(uint32_t address, uint8_t* buffer, uint32_t length) {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_FlashReadUnit");
    if (!buffer) return 0;
    if (IsLegacy()) {
        const uint32_t delay = IcKey<Key::ReadDelay>();
        const uint32_t timeout = Host().unitDelays ? delay : 0;
        const uint32_t block = Host().readBlock;
        const uint8_t command = read_bank_command(address);
        for (uint32_t off = 0, index = 0; off < length; off += block, ++index) {
            const uint32_t n = std::min(block, length - off);
            const uint16_t value = static_cast<uint16_t>((address + off) & 0xFFFF);
            if (!VdBlockIn(Slave(), command, value, buffer + off, n, timeout)) {
                scope.Log("MP_SM_FlashReadUnit Read sub unit %#x failed\n", index);
                return 0;
            }
            if (Host().readNote && n == block) scope.Log("%s", Host().readNote);
            // The T907 EC path verifies while reading back a download; a plain
            // read has nothing to compare with, and bytes past the image neither.
            if (Host().verifiesWhileReading && !m_bRead) {
                const size_t at = size_t{address} + off;
                const size_t size = m_Image.data.size();
                const size_t m = at < size ? std::min<size_t>(n, size - at) : 0;
                if (m && !std::equal(buffer + off, buffer + off + m, m_Image.data.begin() + at)) {
                    scope.Log("Prepare Verify FAILED, return directly\n");
                    return 0;
                }
            }
        }
        return 1;
    }
    if (IsCC()) {
        const uint32_t chunk = m_dwReadUnit ? m_dwReadUnit : length;
        for (uint32_t off = 0, index = 0; off < length; off += chunk, ++index) {
            const uint32_t n = std::min(chunk, length - off);
            if (n == chunk && !PullUpIfEnabled()) return 0;
            if (!HH_VDMReadFlash(address + off, buffer + off, n)) {
                scope.Log("MP_SM_FlashReadUnit Read sub unit %#x failed\n", index);
                return 0;
            }
        }
        return 1;
    }
    if (UsePlainHub()) return HH_ReadFlash(address, buffer, length);
    const uint32_t block = Host().readBlock;
    for (uint32_t off = 0, index = 0; off < length; off += block, ++index) {
        const uint32_t n = std::min(block, length - off);
        if (n == block && !PullUpIfEnabled()) return 0;
        if (!HH_SmbusReadFlash(address + off, buffer + off, n, Slave())) {
            scope.Log("MP_SM_FlashReadUnit Read sub unit %#x failed\n", index);
            return 0;
        }
    }
    return 1;
}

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
    if (IsCC()) return CrcAnswer::None;
    const uint16_t value = static_cast<uint16_t>(((address != 0) << 8) | kind);
    uint8_t reply = 0;
    int called = 0;
    if (BusClass() != BUS_CLASS_SM || (!IsLegacy() && m_bSlaveAddrSwitch))
        called = HH_CheckCodeCRCValid(kind, address, length, &reply);
    else if (!IsLegacy())
        called = HH_SmbusCheckCodeCRCValid(kind, address, length, slave, &reply);
    else
        called = VdBlockIn(slave, CMD_CRC, value, &reply, 1, Host().timeouts.status);
    CrcAnswer answer = CrcAnswer::None;
    if (called) {
        debug_trace("CheckCodeCRCValid return %d\n", reply);
        answer = reply == 2 ? CrcAnswer::Valid : CrcAnswer::NotValid;
    }
    debug_trace("MP_CheckCodeCRCValid return %d\n", answer == CrcAnswer::Valid ? 1 : 0);
    return answer;
}

int CMpFlow::MP_SM_Reset2Flash() {
    MP_GetEECSPullUpEn();
    debug_trace("-> MP_SM_Reset2Flash\n");
    if (!PullUpIfEnabled()) return 0;
    int result = 0;
    if (IsLegacy()) {
        debug_trace("Reset to Flash\n");
        const uint8_t on = 0x01;
        result = VdBlockOut(Slave(), CMD_RESET2FLASH, kVdCmdValue, &on, 1, Host().timeouts.reset2Flash);
    } else if (IsCC()) {
        result = HH_VDMReset2Flash();
    } else {
        result = UsePlainHub() ? HH_ResetCode() : HH_SmbusReset2Flash(Slave());
    }
    debug_trace("MP_SM_Reset2Flash Result = %d\n", result);
    if (!result) debug_trace("MP_SM_Reset2Flash failed\n");
    return result;
}

uint16_t CMpFlow::MP_GetFWVersionFromFWBin() {
    const std::vector<uint8_t>& d = m_Image.data;
    const uint16_t version = d.size() > 0x7F3E ? static_cast<uint16_t>((d[0x7F3E] << 8) | d[0x7F3D]) : 0;
    debug_trace("MP_GetFWVersionFromFWBin return %#04x\n", version);
    return version;
}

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

int CMpFlow::MP_EraseFlashTag(uint32_t address, uint32_t length) {
    std::vector<uint8_t> zeros;
    try {
        zeros.assign(length, 0);
    } catch (const std::bad_alloc&) {
        debug_trace("MP_EraseFlashTag Error %#x\n", 0x7A);
        return 0;
    }
    int result = 0;
    // Mode 1 follows whether mode 3 was taken or not.
    if (BusClass() == BUS_CLASS_SM) {
        FlashCommandMode mode(*this);
        result = MP_SM_FlashWriteUnit(address, zeros.data(), length);
    } else if (IsCC()) {
        FlashCommandMode mode(*this);
        result = HH_VDMWriteFlash(address, zeros.data(), length);
    } else {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        result = HH_WriteFlash(address, zeros.data(), length);
    }
    return result;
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
    const uint8_t slave = static_cast<uint8_t>(flow.m_dwSlaveAddr);
    int result = 0;
    switch (flow.Host().statusRead) {
    case HostStatusRead::T907:
        result = flow.HH_T907ARDOECSmbusBlockIn2(slave, command, out, outLength, buffer, pLength, 100);
        debug_trace("HH_T907ARDOECSmbusBlockIn2 return value %d, data length %d \n", result,
                    static_cast<int>(*pLength));
        break;
    case HostStatusRead::Spb:
        result = flow.HH_SpbBlockIn2(slave, command, out, outLength, buffer, pLength);
        debug_trace("HH_SpbBlockIn2 return value %d, data length %d \n", result, static_cast<int>(*pLength));
        break;
    case HostStatusRead::None:
        return 0;
    }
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

int CMpFlow::MP_SM_SetResetAddr(uint8_t flags, uint32_t first, uint32_t second) {
    if (BusClass() != BUS_CLASS_SM) return 1;
    uint8_t s[ic_status::kSize] = {};
    if (!MP_GetICStatus(s, ic_status::kSize)) return 1;
    if (!chip_quirks(s).resetAddressWindow) return 1;
    debug_trace("Reset Addr to 0\n");

    auto write4 = [&](uint32_t address, uint32_t value) {
        const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        if (IsLegacy())
            return VdBlockOut(Slave(), CMD_WRITE_MEM, static_cast<uint16_t>(address), b, 4,
                              Host().timeouts.status);
        if (m_bSlaveAddrSwitch) return HH_WriteMem(address, b, 4);
        return HH_SmbusWriteMemory(address, b, 4, Slave());
    };
    auto read4 = [&](uint32_t address, uint8_t* b) {
        if (IsLegacy())
            return VdBlockIn(Slave(), CMD_READ_MEM, static_cast<uint16_t>(address), b, 4,
                             Host().timeouts.status);
        if (m_bSlaveAddrSwitch) return HH_ReadMem(address, b, 4);
        return HH_SmbusReadMemory(address, b, 4, Slave());
    };

    uint8_t b[4] = {};
    if (flags & 0x01) {
        write4(0xABDA, first);
        read4(0xABDA, b);
        debug_trace("memory at 0xABDA is %#02x %#02x %#02x %#02x\n", b[0], b[1], b[2], b[3]);
        write4(0xABDE, first);
        read4(0xABDE, b);
        debug_trace("memory at 0xABDE is %#02x %#02x %#02x %#02x\n", b[0], b[1], b[2], b[3]);
    }
    if (flags & 0x02) {
        write4(0xABE8, second);
        read4(0xABE8, b);
    }
    return 1;
}

int CMpFlow::MP_SetGpio(uint8_t pin, uint8_t level) {
    const bool usb = BusClass() == BUS_CLASS_USB;
    if (!usb && !IsCC()) return 1;
    // One bit per pin in 16-bit registers: pins 0-7 at bits 8-15, pins 8-23 at bits 0-15.
    if (pin >= 24) return 1;
    const unsigned bit = pin < 8 ? pin + 8u : pin - 8u;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    auto update = [&](uint16_t reg, auto change) {
        uint8_t two[2] = {};
        const int read = usb ? HH_PhyRead(0, 0, reg, two, 2) : HH_VDMReadAPhy(reg, two, 2);
        if (!read) return;
        uint16_t value = static_cast<uint16_t>(two[0] | (two[1] << 8));
        value = change(value);
        two[0] = static_cast<uint8_t>(value);
        two[1] = static_cast<uint8_t>(value >> 8);
        if (usb)
            HH_PhyWrite(0, 0, reg, two, 2);
        else
            HH_VDMWriteAPhy(reg, two, 2);
    };
    auto set = [&](uint16_t v) { return static_cast<uint16_t>(v | mask); };
    update(0x13A, set);
    update(0x13B, set);
    update(0x13C, [&](uint16_t v) { return static_cast<uint16_t>((v & ~mask) | ((level & 1u) << bit)); });
    return 1;
}

int CMpFlow::CheckICPid(LogScope& scope, bool bConsole) {
    uint8_t s[ic_status::kSize] = {};
    // A failed read leaves zeros, which match no product id.
    (void)MP_GetICStatus(s, ic_status::kSize);
    // Either byte order may come back; the low four bits are the revision.
    const uint32_t a = ((uint32_t{s[ic_status::kPidLow]} << 8) | s[ic_status::kPidHigh]) & 0xFFF0;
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

int CMpFlow::LegacyReset2Rom(bool bCheckStatus, const uint8_t* s) {
    debug_trace("Enable VDCMD/Reset to Rom/Enable VDCMD\n");
    bool reset = true;
    if (bCheckStatus && (s[ic_status::kFwMajor] == 0 ||
                         ((s[ic_status::kFlags] & ic_status::kFlagNoReset2Rom) && !m_bErasing)))
        reset = false;
    if (reset) {
        const uint8_t on = 0x01;
        for (int step = 0; step < 3; ++step) {
            // A read only needs the vendor commands, not the reset.
            if (step > 0 && m_bRead) return 1;
            int ok = 0;
            if (step == 1 && Host().qskReset) {
                const uint8_t qsk[] = {0x27, 0x3A, 0x04, 0x01};
                ok = HH_QSKECSmbusBlockWrite(Slave(), CMD_RESET2ROM, qsk, sizeof qsk, 100);
            } else {
                const uint8_t command = step == 1 ? CMD_RESET2ROM : CMD_VDCMD;
                ok = VdBlockOut(Slave(), command, kVdCmdValue, &on, 1,
                                step == 1 ? Host().timeouts.resetCommand : Host().timeouts.reset2Rom);
            }
            if (!ok) {
                debug_trace("MP_SM_Reset2Rom VDCMD %d failed\n", step);
                return 0;
            }
            if (step == 1) {
                debug_trace("sleep 5000 ms after FW reset\n");
                platform::sleep_ms(5000);
            }
            debug_trace("start next cmd\n");
        }
    }
    debug_trace("MP_SM_Reset2Rom return %d\n", 1);
    return 1;
}

bool CMpFlow::Reset2RomSkipped(LogScope& scope, uint8_t* s) {
    uint8_t byDisableReset2Rom = IcKey<Key::DisableReset2Rom>();
    scope.Log("byDisableReset2Rom=%#x\n", byDisableReset2Rom);
    if (byDisableReset2Rom) {
        scope.Log("Donot need to reset to ROM, return directly\n");
        return true;
    }
    if (!MP_GetICStatus(s, ic_status::kSize)) return false;
    if (chip_quirks(s).ignoresNoReset2RomFlag)
        byDisableReset2Rom = 0;
    else if ((s[ic_status::kFlags] & ic_status::kFlagNoReset2Rom) && !m_bErasing)
        byDisableReset2Rom |= 1;
    scope.Log("byDisableReset2Rom from ICStatus : byDisableReset2Rom=%#x\n", byDisableReset2Rom);
    if (!byDisableReset2Rom) return false;
    scope.Log("Donot need to reset to ROM, return directly\n");
    return true;
}

int CMpFlow::CcReset2Rom(bool checkStatus, const uint8_t* s, uint8_t byRstFlag) {
    if (!HH_VDMVdCmdEnable(1)) return 0;
    // A read only needs the vendor commands; a chip in its ROM loader needs no reset.
    if (m_bRead || (checkStatus && s[ic_status::kFwMajor] == 0)) return 1;
    const int reset = m_dwGpioControl ? HH_VDMReset2Rom2(byRstFlag) : HH_VDMReset2Rom(byRstFlag);
    if (!reset) return 0;
    if (!ReopenAfterReset(10000, 0)) return 0;
    return HH_VDMVdCmdEnable(1);
}

int CMpFlow::WaitForRomLoader(uint8_t* s) {
    for (uint32_t poll = 0; poll < kStatusPolls; ++poll) {
        std::fill(s, s + ic_status::kSize, uint8_t{0xFF});
        if (MP_GetICStatus(s, ic_status::kSize) && s[ic_status::kFwMajor] == 0) return 1;
        platform::sleep_ms(kStatusPollPauseMs);
    }
    return 0;
}

int CMpFlow::HubReset2Rom(LogScope& scope, bool checkStatus, uint8_t* s, uint8_t byRstFlag,
                          uint32_t dwTimeoutAfterSetDL) {
    auto enable = [&] { return UsePlainHub() ? HH_VdCmdEnable(1) : HH_SmbusVdCmdEnable(1, Slave()); };
    if (!enable()) return 0;
    // A read only needs the vendor commands.
    if (m_bRead) return 1;
    bool bReset2Rom = true;
    if (checkStatus) {
        scope.Log("bReset2Rom=%d\n", bReset2Rom ? 1 : 0);
        scope.Log("byICStatus[0]=%#x, byICStatus[13]=%#x\n", s[0], s[13]);
        if (s[ic_status::kFwMajor] == 0) bReset2Rom = false;
        scope.Log("bReset2Rom=%d\n", bReset2Rom ? 1 : 0);
    }
    if (bReset2Rom) {
        scope.Log("byRstFlag=%#x\n", byRstFlag);
        const int reset = UsePlainHub() ? HH_FWReset(byRstFlag) : HH_SmbusReset2Rom(byRstFlag, Slave());
        if (!reset) return 0;
        if (!ReopenAfterReset(3000, dwTimeoutAfterSetDL)) return 0;
        scope.Log("send VD cmd enable for lagecy mode\n");
        if (!enable()) return 0;
    }
    // The slave selection is checked by the status polls below.
    if (m_bSlaveAddrSwitch) (void)MP_SetDLSlaveAddr(1, Slave());
    if (m_dwSMBusDLMode) {
        const uint8_t rom = static_cast<uint8_t>(m_dwRomSlaveAddr);
        if (m_bSlaveAddrSwitch)
            (void)MP_SetDLMode(static_cast<uint8_t>(m_dwSMBusDLMode), rom);
        else
            (void)MP_SetDLSlaveAddr(1, rom);
    }
    if (checkStatus && !WaitForRomLoader(s)) return 0;
    scope.Log("ChangeMCUClkEn=%#x, ChangeMCUClkValue=%#x\n", m_dwChangeMCUClkEnable, m_dwChangeMCUClkValue);
    if (m_dwChangeMCUClkEnable)
        return HH_SmbusChangeMCUClk(static_cast<uint8_t>(m_dwChangeMCUClkValue), Slave());
    return 1;
}

// Skip when the settings or the chip say so; else the pull-up, the status
// check and the reset of the host path, which waits for the ROM loader.
int CMpFlow::MP_SM_Reset2Rom() {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_SM_Reset2Rom");
    auto steps = [&]() -> int {
        scope.Log("m_bDisTPCPDBefRst2Rom=%#x\n", m_bDisTPCPDBefRst2Rom);
        scope.Log("m_bDisTPC=%#x\n", m_bDisTPC);
        scope.Log("m_bDisPD=%#x\n", m_bDisPD);
        uint8_t byRstFlag = static_cast<uint8_t>((m_bDisTPCPDBefRst2Rom & 1) | ((m_bDisTPC & 1) << 1) |
                                                 ((m_bDisPD & 1) << 2));
        uint8_t s[ic_status::kSize] = {};

        MP_GetEECSPullUpEn();
        const uint32_t dwTimeoutAfterSetDL = IcKey<Key::DelayAfterSetDl>();
        if (Reset2RomSkipped(scope, s)) return 1;
        if (!PullUpIfEnabled()) return 0;
        scope.Log("m_bRead=%#x\n", m_bRead ? 1 : 0);
        if (m_dwFlashType) byRstFlag |= 0x80;
        scope.Log("byRstFlag=%#x\n", byRstFlag);

        const bool checkStatus = m_dwCheckStatusEnable != 0;
        if (checkStatus && !MP_GetICStatus(s, ic_status::kSize)) {
            scope.Log("MP_GetICStaus failed, return directly\n");
            return 0;
        }
        if (IsLegacy()) return LegacyReset2Rom(checkStatus, s);
        if (IsCC()) return CcReset2Rom(checkStatus, s, byRstFlag);
        return HubReset2Rom(scope, checkStatus, s, byRstFlag, dwTimeoutAfterSetDL);
    };
    const int result = steps();
    if (!result) scope.Log("MP_SM_Reset2Rom failed\n");
    return result;
}

} // namespace korvix
