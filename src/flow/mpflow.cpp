// Device discovery, open, close and the USB resets.
#include "flow/mpflow.h"
#include "flow/transport.h"

#include "report/logger.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"

namespace korvix {
namespace {

// The library numbers its devices from 0; nothing past this index is tried.
constexpr uint32_t kMaxOpenIndex = 20;
constexpr uint32_t kReconnectRounds = 20;
constexpr uint32_t kResetTries = 3;
constexpr uint32_t kRetryPauseMs = 128;
constexpr uint16_t kCcBridgeHubVersion = 0x8888;
constexpr uint8_t kSpeedFull = 1;
constexpr uint8_t kSpeedHigh = 2;
constexpr uint8_t kSpeedSuper = 3;

} // namespace

int CMpFlow::MP_CloseDevice() {
    m_chip = {};
    m_hub.HH_VdCmdEnable(0);
    m_hub.HH_Close();
    m_hub.HH_HidClose();
    return 1;
}

int CMpFlow::MP_OpenDevice() {
    return Link().Open(*this);
}

int CMpFlow::OpenWithSpeed(uint32_t index, uint8_t* speed) {
    uint32_t open = index;
    if (!m_hub.HH_Open(&open)) return 0;
    if (m_hub.HH_Speed(speed)) return 1;
    m_hub.HH_Close();
    return 0;
}

int CMpFlow::MP_OpenDevice_USB3() {
    debug_trace("---->CMpFlow::MP_OpenDevice_USB3\n");
    const bool smbusCable = Link().OnSmBus() && Host().handle->hub;
    uint32_t index = 0;
    for (; index < kMaxOpenIndex; ++index) {
        uint8_t speed = 0;
        if (!OpenWithSpeed(index, &speed)) return 0;
        if (speed != kSpeedSuper) {
            m_hub.HH_Close();
            continue;
        }
        if (!smbusCable) break;
        const int enabled = m_hub.HH_VdCmdEnable(1);
        if (m_hub.HH_SmbusVdCmdEnable(1, Slave()) && enabled) {
            debug_trace("Find Super speed hub and support smbus vdcmdenable, return directly\n");
            break;
        }
        m_hub.HH_VdCmdEnable(0);
        m_hub.HH_Close();
    }
    if (index >= kMaxOpenIndex) return 0;
    m_hub.HH_VdCmdEnable(1);
    if (Link().OnSmBus()) m_hub.HH_SmbusVdCmdEnable(1, Slave());
    return 1;
}

int CMpFlow::MP_OpenDevice_USB2() {
    debug_trace("---->CMpFlow::MP_OpenDevice_USB2\n");
    if (!Link().OnSmBus()) {
        // The chip or the CC tool answers its IC status on the hub found.
        m_hub.HH_Close();
        if (int r = MP_OpenDevice_USB2_by_speed(kSpeedFull, true, false)) {
            debug_trace("Find FullSpeed hub and support ICStatus, return\n");
            return r;
        }
        if (int r = MP_OpenDevice_USB2_by_speed(kSpeedHigh, true, false)) {
            debug_trace("Find HighSpeed hub and support ICStatus, return\n");
            return r;
        }
        return 0;
    }
    if (int r = MP_OpenDevice_USB2_by_speed(kSpeedHigh, false, true)) {
        debug_trace("Find HighSpeed hub, return\n");
        return r;
    }
    if (int r = MP_OpenDevice_USB2_by_speed(kSpeedFull, true, false)) {
        debug_trace("Find FullSpeed hub, return\n");
        return r;
    }
    return 0;
}

int CMpFlow::MP_OpenDevice_USB2_by_speed(uint8_t speed, bool bCheckICStatus, bool bCheckSmbusEnable) {
    debug_trace("---->CMpFlow::MP_OpenDevice_USB2_by_speed, match_usb_speed = %d\n", speed);
    const uint8_t count = GetHlvHubCountWithSpeed(speed);
    debug_trace("---->CMpFlow::MP_OpenDevice_USB2_by_speed hub cnt = %d\n", count);
    uint32_t index = 0;
    for (; index < kMaxOpenIndex; ++index) {
        uint8_t found = 0;
        if (!OpenWithSpeed(index, &found)) return 0;
        if (found != speed) {
            m_hub.HH_Close();
            continue;
        }
        if (Link().ChipIsUsbDevice()) {
            uint8_t status[32] = {};
            m_hub.HH_VdCmdEnable(1);
            const int read = m_hub.HH_HubStatus(status, sizeof status);
            m_hub.HH_VdCmdEnable(0);
            const unsigned version = (unsigned{status[10]} << 8) | status[11];
            if (!read || version == kCcBridgeHubVersion) {
                debug_trace("---->CMpFlow::MP_OpenDevice_USB2_by_speed FW version = %#x\n", version);
                m_hub.HH_Close();
                continue;
            }
        }
        debug_trace("---->CMpFlow::MP_OpenDevice_USB2_by_speed usb_speed = %d\n", found);
        int ok = 0;
        if (bCheckICStatus) {
            m_hub.HH_VdCmdEnable(1);
            if (m_hub.SlaveAddrSwitch()) {
                (void)MP_SetDLSlaveAddr(0, 0); // the status read below decides
                m_hub.HH_VdCmdEnable(1);
            }
            uint8_t icStatus[ic_status::kSize] = {};
            ok = m_hub.HH_GetICStatus(icStatus, ic_status::kSize);
            debug_trace("---->CMpFlow::MP_OpenDevice_USB2_by_speed HH_GetICStatus return %d\n", ok);
        } else if (!bCheckSmbusEnable) {
            debug_trace("---->CMpFlow::MP_OpenDevice_USB2 find match HUB, donot need check ICStatus, return "
                        "directly\n");
            ok = 1;
        } else {
            m_hub.HH_VdCmdEnable(1);
            ok = m_hub.HH_SmbusVdCmdEnable(1, Slave());
            debug_trace("---->CMpFlow::MP_OpenDevice_USB2_by_speed HH_SmbusVdCmdEnable return %d\n", ok);
        }
        if (ok) break;
        m_hub.HH_Close();
    }
    if (index >= kMaxOpenIndex) return 0;
    return m_hub.HH_VdCmdEnable(1);
}

int CMpFlow::MP_OpenDevice_BB() {
    debug_trace("---->CMpFlow::MP_OpenDevice_BB\n");
    const bool usb = Link().ChipIsUsbDevice();
    if (!usb && !Link().OnSmBus()) {
        debug_trace("=><= SM Bus Mode, donot need open BillBoard Device\n");
        return 0;
    }
    for (uint32_t index = 0; index < kMaxOpenIndex; ++index) {
        uint32_t open = index;
        if (!m_hub.HH_Open(&open, true)) break;
        uint8_t speed = 0;
        bool taken = false;
        if (m_hub.HH_Speed(&speed) && speed == kSpeedFull) {
            if (usb) {
                taken = true;
            } else {
                uint8_t status[32] = {};
                m_hub.HH_VdCmdEnable(1);
                m_hub.HH_HubStatus(status, sizeof status);
                if (status[14] != 0) {
                    // The Billboard device carries the download commands itself.
                    const bool switched = m_hub.HH_SetDLSlaveAddr(1, Slave()) && m_hub.HH_VdCmdEnable(1);
                    m_hub.HH_SetDLSlaveAddr(0, Slave());
                    taken = switched;
                } else {
                    taken = m_hub.HH_SmbusVdCmdEnable(1, Slave()) != 0;
                }
            }
        }
        if (taken) return m_hub.HH_VdCmdEnable(1);
        m_hub.HH_Close();
    }
    debug_trace("=><= Cannot find BillBoard Device\n");
    return 0;
}

int CMpFlow::MP_OpenDevice_Hid() {
    return host_handle::kHid.open(m_hub, Slave());
}

int CMpFlow::MP_OpenDevice_Spb() {
    return host_handle::kSpb.open(m_hub, Slave());
}

uint8_t CMpFlow::CountHubs(const char* name, const std::function<bool(uint8_t speed)>& wanted,
                           bool keepHandles) {
    uint8_t count = 0;
    for (uint32_t index = 0; index < kMaxOpenIndex; ++index) {
        debug_trace("%s index %d\n", name, index);
        uint32_t open = index;
        if (!m_hub.HH_Open(&open)) break;
        // The dummy driver opens without a hub handle: nothing to count.
        if (m_hub.HubHandle() != 0) {
            uint8_t found = 0;
            if (!m_hub.HH_Speed(&found)) {
                m_hub.HH_Close();
                break;
            }
            if (wanted(found)) {
                if (count < kHubTableSize) {
                    uint32_t checksum = 0;
                    m_hub.HH_GetAddrCheckSum(&checksum);
                    m_dwHubAddrCheckSum[count] = checksum;
                    m_dwHubIndex[count] = index;
                }
                if (keepHandles) m_HubHandleList.push_back(m_hub.HubHandle());
                ++count;
            }
        }
        m_hub.HH_Close();
    }
    return count;
}

uint8_t CMpFlow::GetHlvHubCountWithSpeed(uint8_t speed) {
    return CountHubs(
        "CMpFlow::GetHlvHubCountWithSpeed", [speed](uint8_t found) { return found == speed; }, false);
}

uint8_t CMpFlow::GetHlvHubCount() {
    debug_trace("-> GetHlvHubCount()\n");
    if (Link().ChipIsUsbDevice()) return GetHlvHubCount_USB2();
    debug_trace("<- GetHlvHubCount()\n");
    return 0;
}

uint8_t CMpFlow::GetHlvHubCount_USB2() {
    debug_trace("CMpFlow::GetHlvHubCount_USB2\n");
    m_HubHandleList.clear();
    return CountHubs(
        "CMpFlow::GetHlvHubCount_USB2",
        [](uint8_t found) { return found == kSpeedFull || found == kSpeedHigh; }, true);
}

int CMpFlow::MP_ResetDevEx(uint32_t type) {
    MP_GetEECSPullUpEn();
    if (!PullUpIfEnabled()) return 0;
    const uint32_t gpio = IcKey<Key::GpioControl>(m_dwGpioControl);
    const uint8_t flag = gpio ? 8 : 0;
    debug_trace("ResetDevEx type=%d, dwFlag=%d\n", type, flag);
    int result = 0;
    switch (type) {
    case kResetSoftware:
        result = m_hub.HH_SWReset();
        break;
    case kResetFirmware:
        result = m_hub.HH_FWReset(flag);
        break;
    case kResetToFlash:
        result = m_hub.HH_ResetCode();
        break;
    case kResetHubToFlash:
        result = m_hub.HH_HubResetCode(0, 0);
        break;
    default:
        break;
    }
    MP_CloseDevice();
    return result;
}

int CMpFlow::MP_ResetDev(uint32_t type) {
    const uint32_t checkAfter = IcKey<Key::CheckDeviceAfterDl>();
    const uint32_t waitMs = IcKey<Key::WaitTime>();
    int result = 0;
    for (uint32_t attempt = 0; attempt < kResetTries && !result; ++attempt) {
        if (attempt) platform::sleep_ms(kRetryPauseMs);
        if (IsStopRequested()) return 0;
        result = MP_ResetDevEx(type);
    }
    if (!result) return 0;
    if (type == kResetToFlash && !checkAfter) {
        debug_trace("Donot need wait Device reconnect after Reset2Flash, return directly\n");
        return 1;
    }
    platform::sleep_ms(5000);
    for (uint32_t round = 0; round < kReconnectRounds; ++round) {
        if (IsStopRequested()) return 0;
        platform::sleep_ms(waitMs);
        if (MP_OpenDevice()) return 1;
    }
    return 0;
}

int CMpFlow::MP_Reset2Rom() {
    const uint8_t disable = IcKey<Key::DisableReset2Rom>();
    debug_trace("byDisableReset2Rom=%d\n", disable);
    if (disable) {
        debug_trace("Donot need to reset to ROM, return directly\n");
        return 1;
    }
    uint8_t status[ic_status::kSize] = {};
    if (!MP_GetICStatus(status, ic_status::kSize)) {
        debug_trace("MP_GetICStatus failed, return directly\n");
        return 0;
    }
    int result = 1;
    if (!ic_status::in_rom_loader(status) && (!ic_status::says_no_reset2rom(status) || m_bErasing)) {
        uint8_t again[ic_status::kSize] = {};
        result = MP_GetICStatus(again, 16);
        debug_trace("byStatus: %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x\n", again[0], again[1],
                    again[2], again[3], again[4], again[5], again[6], again[7]);
        if (!result || !ic_status::in_rom_loader(again)) result = MP_ResetDev(kResetFirmware);
    }
    return result;
}

} // namespace korvix
