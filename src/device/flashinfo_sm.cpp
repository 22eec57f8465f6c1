// The Type-C PD controller over an SM-bus host or the CC tool.
#include "device/flashinfo.h"
#include "flow/transport.h"
#include "device/flashinfo_internal.h"
#include "device/installed_drivers.h"
#include "flow/scoped_steps.h"

#include "report/logger.h"
#include "report/messages.h"
#include "report/show_info.h"
#include "report/console_writer.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "hubaccess/ic_status.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace korvix {

namespace {

// The CC tool that tunnels the vendor commands.
constexpr uint16_t kCcToolVid = 0x3A27;
constexpr uint16_t kCcToolPid = 0x0311;
constexpr uint16_t kCcToolFwVersion = 0x8888;
constexpr uint32_t kHubStatusSize = 32;
constexpr size_t kPdModeByte = 14;
constexpr uint8_t kPdModeLargeUnit = 0x41;
constexpr uint8_t kPdModePdfu = 0x81;
constexpr uint32_t kStatusReadSize = 64;

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void log_16_bytes(LogScope& scope, const uint8_t* b) {
    scope.Log("%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x \n", b[0],
              b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

} // namespace

CFlashInfo_SM::CFlashInfo_SM(const DeviceSettings& settings) : CFlashInfo(settings) {
    if (const CIcTypeIni* ini = IcSettings()) {
        ini->GetSmbusHostType(&m_hub.SmbusHostType);
        ini->GetCheckStatusEnable(&m_dwCheckStatusEnable);
        ini->GetChangeMcuClkEnable(&m_dwChangeMCUClkEnable);
        ini->GetChangeMcuClkValue(&m_dwChangeMCUClkValue);
        ini->GetSmBusDlMode(&m_dwSMBusDLMode);
        ini->GetSmBusSlaveAddrRom(&m_dwRomSlaveAddr);
        ini->GetSmBusSlaveAddrFlash(&m_dwFlashSlaveAddr);
        ini->GetSmBusSlaveAddr(&m_dwSlaveAddr);
        ini->GetFlashType(&m_dwFlashType);
        ini->GetPchSmHostBus(&m_hub.m_byPchBus);
        ini->GetPchSmHostDev(&m_hub.m_byPchDev);
        ini->GetPchSmHostFunc(&m_hub.m_byPchFunc);
        ini->GetGpioControl(&m_dwGpioControl);
        ini->GetT907IdleTime(&m_hub.m_dwT907IdleTime);
        ini->GetT907ProtocolIdleTime(&m_hub.m_dwT907ProtocolIdleTime);
        ini->GetIcPid(&m_dwIcPid);
        ini->GetCheckIcPid(&m_dwCheckIcPid);
    }
    m_bRead = false;
    m_bErasing = false;
}

int CFlashInfo_SM::MP_CloseDevice() {
    Host().handle->close(m_hub);
    return 1;
}

// 0 on a failed hub status read; 2 when the controller takes the USB PD
// firmware update (no ROM mode needed), else 1.
int CFlashInfo_SM::ReadPdMode(bool bRomOpen) {
    m_bPD30Mode = false;
    m_hub.m_bSlaveAddrSwitch = false;
    uint8_t hub[kHubStatusSize] = {};
    if (!m_hub.HH_HubStatus(hub, kHubStatusSize)) {
        m_Failure.PostAlways(msg::CcHubStatusFail);
        debug_trace("Download through CC : Get HUB Status failed, return directly\n");
        return 0;
    }
    debug_trace("HH_HubStatus return :\n");
    hex_dump(hub, kHubStatusSize);
    const uint8_t mode = hub[kPdModeByte];
    if (Link().HubTellsPdMode()) {
        if (mode == 0 || (bRomOpen && (m_bErasing || m_bRead))) {
            m_dwReadUnit = 16;
        } else if (mode == kPdModeLargeUnit) {
            m_dwWriteUnit = 4096;
            m_dwReadUnit = 4096;
        } else if (mode == kPdModePdfu) {
            m_dwReadUnit = 4096;
            m_bPD30Mode = true;
            debug_trace("Download through CC : through PD do not need reset and return directly\n");
            return 2;
        }
    } else {
        m_hub.m_bSlaveAddrSwitch = mode != 0;
        m_dwWriteUnit = mode ? 4096 : 256;
    }
    return 1;
}

int CFlashInfo_SM::OpenHostForRom(LogScope& scope) {
    const HostHandle& handle = *Host().handle;
    if (!handle.Opens()) return 1;
    if (handle.open ? handle.open(m_hub, Slave()) : MP_OpenDevice()) return 1;
    scope.Log("%s", handle.openFailLog);
    console_print(handle.openFailConsole);
    m_Failure.Post(msg::DetectDeviceFail);
    return 0;
}

int CFlashInfo_SM::CheckCcTool(LogScope& scope) {
    uint8_t hub[kHubStatusSize] = {};
    if (!m_hub.HH_HubStatus(hub, kHubStatusSize)) {
        scope.Log("MP_OpenRomDevice - HH_HubStatus failed\n");
        return 0;
    }
    uint16_t vid = be16(hub), pid = be16(hub + 2), fw = be16(hub + 10);
    scope.Log("wVID=%04x, wPID=%04x, wFWVer=%04x\n", vid, pid, fw);
    if (vid == kCcToolVid && pid == kCcToolPid && fw == kCcToolFwVersion) return 1;
    scope.Log("FW version mistach for VDM, wVID=%04x, wPID=%04x, wFWVer=%04x\n", vid, pid, fw);
    m_Failure.Post(msg::CheckFwVersionFail);
    return 0;
}

int CFlashInfo_SM::SelectFlashSlave(LogScope& scope) {
    const uint8_t slave = Slave();
    if (m_hub.m_bSlaveAddrSwitch) {
        if (!SelectPlainSlave()) {
            scope.Log("MP_OpenRomDevice -> Set DL SlaveAddr failed\n");
            m_Failure.Post(msg::ResetDeviceFail);
            return 0;
        }
        (void)m_hub.HH_VdCmdEnable(1); // the enable that follows the selection tells
    }
    scope.Log(" -> MP_OpenRomDevice, m_dwSMBusDLMode=%d\n", m_dwSMBusDLMode);
    if (!m_dwSMBusDLMode) return 1;
    const int set =
        SelectDownloadSlave(static_cast<uint8_t>(m_dwFlashSlaveAddr), static_cast<uint8_t>(m_dwSMBusDLMode));
    // As above.
    if (m_hub.m_bSlaveAddrSwitch)
        (void)m_hub.HH_VdCmdEnable(1);
    else
        (void)m_hub.HH_SmbusVdCmdEnable(1, slave);
    if (set) return 1;
    scope.Log("MP_OpenRomDevice -> Set DL Mode failed\n");
    m_Failure.Post(msg::ResetDeviceFail);
    return 0;
}

int CFlashInfo_SM::EnterRom(LogScope& scope) {
    if (MP_SM_Reset2Rom()) return 1;
    scope.Log("MP_OpenRomDevice -> Reset2Rom failed\n");
    console_print("Reset device failed\r\n");
    m_Failure.Post(msg::ResetDeviceFail);
    return 0;
}

int CFlashInfo_SM::SelectRomSlave(LogScope& scope) {
    (void)SelectPlainSlave(); // traced by itself
    if (!m_dwSMBusDLMode) return 1;
    const int set =
        SelectDownloadSlave(static_cast<uint8_t>(m_dwRomSlaveAddr), static_cast<uint8_t>(m_dwSMBusDLMode));
    if (set) return set;
    debug_trace("MP_OpenRomDevice -> Set DL Mode failed\n");
    scope.Log("MP_OpenRomDevice -> Set DL Mode failed\n");
    m_Failure.Post(msg::ResetDeviceFail);
    return 0;
}

// Open the host, check the CC tool, read the PD mode, select the flash slave,
// vendor commands on, check the IC, reset to ROM, select the ROM slave.
int CFlashInfo_SM::MP_OpenRomDevice() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_SM::MP_OpenRomDevice");
    const Transport& link = Link();

    PostPhase(Phase::EnterRom);
    if (!OpenHostForRom(scope)) return 0;
    PostMark(ProgressMark::HostOpen);
    if (link.ThroughCcTool() && !CheckCcTool(scope)) return 0;

    m_dwWriteUnit = kSmBusWriteUnit;
    if (link.ThroughHub()) {
        int pd = ReadPdMode(true);
        if (pd == 0) return 0;
        if (pd == 2) return 1;
    }
    // The write unit is chosen and nothing has reached the chip yet.
    if (m_bCheckImage && !CheckImageForPath()) return 0;

    if (!SelectFlashSlave(scope)) return 0;
    if (!MP_SM_Enable_VDCMD(1)) {
        debug_trace("MP_SM_Enable_VDCMD fail!");
        return 0;
    }
    if (m_dwCheckIcPid && !CheckICPid(scope, !ui_sink())) return 0;
    if (!EnterRom(scope)) return 0;
    return SelectRomSlave(scope);
}

template <class Start, class Body>
int CFlashInfo_SM::OnHostPath(LogScope& scope, bool spbDriver, Start start, Body body) {
    // Released last: after the close, the drivers and the EC.
    HostPathHold hold(Locks());
    if (!hold) return 0;
    start();
    m_Failure.SetReadFailure(FailureReport::ReadFailure::None);
    const bool bOpens = Link().OpensHost(*this);

    // The EC is entered here (the drivers' object acts only at Install and at
    // its end); undone in this order on every way out: close, drivers, EC.
    EcBridge bridge(*this);
    std::optional<InstalledDrivers> drivers;
    if (spbDriver && Host().spbDriver && !m_bDriversHeld) {
        drivers.emplace(*this, InstalledDrivers::Package::Spb);
        drivers->WaitAfterUninstall(3000);
    }
    ScopeExit close([&] {
        if (bOpens) MP_CloseDevice();
    });

    if (!ECEnteredLogged(bridge, scope)) {
        m_Failure.SetReadFailure(FailureReport::ReadFailure::Open);
        return 0;
    }
    if (drivers) {
        std::vector<std::string> spbIds;
        ParseSPBDevID(spbIds);
        platform::sleep_ms(3000);
        if (!drivers->Install(std::move(spbIds))) return 0;
    }
    if (bOpens && !OpenDeviceTraced()) {
        m_Failure.SetReadFailure(FailureReport::ReadFailure::Open);
        return 0;
    }
    return body();
}

int CFlashInfo_SM::DEV_ReadFWVersion() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_SM::DEV_ReadFWVersion");
    const bool bHub = Link().ThroughHub();
    auto start = [this] {
        debug_trace("->DEV_ReadFWVersion\n");
        m_iRetryCnt = 0;
    };
    return OnHostPath(scope, true, start, [&]() -> int {
        if (bHub) {
            if (!ReadPdMode(false)) {
                m_Failure.SetReadFailure(FailureReport::ReadFailure::Read);
                return 0;
            }
            if (!SelectPlainSlave()) {
                debug_trace("DEV_ReadFWVersion -> Set DL SlaveAddr failed\n");
                m_Failure.Post(msg::ResetDeviceFail);
                return 0;
            }
            debug_trace(" -> DEV_ReadFWVersion, m_dwSMBusDLMode=%d\n", m_dwSMBusDLMode);
            if (m_dwSMBusDLMode) {
                if (!SelectDownloadSlave(static_cast<uint8_t>(m_dwFlashSlaveAddr),
                                         static_cast<uint8_t>(m_dwSMBusDLMode))) {
                    debug_trace("DEV_ReadFWVersion -> Set DL Mode failed\n");
                    m_Failure.Post(msg::ResetDeviceFail);
                    return 0;
                }
            }
        }
        (void)MP_SM_Enable_VDCMD(1); // the status read below tells
        uint8_t status[ic_status::kSize] = {};
        int read = MP_GetICStatus(status, ic_status::kSize);
        TraceICStatus(read, status);
        if (!read) {
            m_Failure.SetReadFailure(FailureReport::ReadFailure::Read);
            MP_CloseDevice();
            return 0;
        }
        m_dwFWVersion = ic_status::fw_version(status);
        const int last = bHub ? LeaveDownloadSlave("DEV_ReadFWVersion") : 1;
        if (!last) m_Failure.SetReadFailure(FailureReport::ReadFailure::Read);
        return last;
    });
}

int CFlashInfo_SM::DEV_ReadStatus() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_SM::DEV_ReadStatus");
    return OnHostPath(
        scope, false, [] {},
        [&]() -> int {
            if (!(Link().OnSmBus() && Host().statusRead.Reads())) {
                // Only the SPB driver and the T907 EC carry the status commands.
                m_Failure.SetReadFailure(FailureReport::ReadFailure::NoPath);
            }
            // The records hold 32 bytes; a longer answer is cut there.
            uint8_t status[kStatusReadSize] = {};
            uint8_t connect[kStatusReadSize] = {};
            uint32_t length = kStatusReadSize;
            int read = MP_SM_GetStatus(status, &length);
            scope.Log("MP_SM_GetStatus return value %d, data length %d \n", read, static_cast<int>(length));
            if (read) {
                scope.Log("MP_SM_GetStatus return data: \n");
                log_16_bytes(scope, status);
                m_Status.fill(0);
                std::copy_n(status, std::min<size_t>(length, m_Status.size()), m_Status.begin());
            }
            uint32_t connectLength = kStatusReadSize;
            int readConnect = MP_SM_GetConnectStatus(connect, &connectLength);
            scope.Log("MP_SM_GetConnectStatus return value %d, data length %d \n", readConnect,
                      static_cast<int>(connectLength));
            if (readConnect) {
                scope.Log("MP_SM_GetConnectStatus return data: \n");
                log_16_bytes(scope, connect);
                m_ConnectStatus.fill(0);
                std::copy_n(connect, std::min<size_t>(connectLength, m_ConnectStatus.size()),
                            m_ConnectStatus.begin());
            }
            // A status that was not read is not reported as read.
            int result = read && readConnect ? 1 : 0;
            if (!result) m_Failure.SetReadFailureIfNone(FailureReport::ReadFailure::Read);
            return result;
        });
}

int CFlashInfo_SM::DEV_Download() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_SM::DEV_Download");
    debug_trace("->DEV_Download\n");
    if (!Host().spbDriver) return FFS_Download();
    // Refused before the drivers are touched.
    if (!CheckDownloadRequest()) return 0;
    // Another program's uninstall must not pull the driver from under this one.
    WriterHold hold(Locks());
    if (!hold) return 0;
    auto readIds = [this](std::vector<std::string>& ids) {
        ParseSPBDevID(ids);
        debug_trace("SPB Dev List size=%d\n", static_cast<int>(ids.size()));
    };
    InstalledDrivers drivers(*this, InstalledDrivers::Package::Spb);
    // The list may change with the install: the uninstall reads it again.
    drivers.ReadIdsAgainBeforeUninstall(readIds);
    drivers.WaitAfterUninstall(3000);
    std::vector<std::string> ids;
    readIds(ids);
    platform::sleep_ms(3000);
    if (!drivers.Install(std::move(ids))) return 0;
    return FFS_Download();
}

int CFlashInfo_SM::DEV_Erase() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_SM::DEV_Erase");
    return FFS_Erase();
}

int CFlashInfo_SM::DEV_Read() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_SM::DEV_Read");
    return FFS_Read();
}

int CFlashInfo_SM::ParseUpData(ImageBuffer& image) {
    return parse_up_data(*this, image);
}

int CFlashInfo_SM::Arg_Download(const std::string& path) {
    return FFS_ArgDownload(path);
}
int CFlashInfo_SM::Arg_Read(const std::string& path) {
    return FFS_ArgRead(path);
}
int CFlashInfo_SM::Arg_ReadFWVersion() {
    return FFS_ShowFWVersion();
}
int CFlashInfo_SM::Arg_ReadStatus() {
    return FFS_ShowStatus();
}

namespace detail {
void print_fw_version(uint32_t version) {
    console_print(ic_status::current_fw_version_line(version).c_str(), false, ConsoleColor::Red);
}
} // namespace detail

} // namespace korvix
