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

#include <cstring>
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
    if (m_hub.SlaveAddrSwitch()) {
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
    if (m_hub.SlaveAddrSwitch())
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

int CFlashInfo_SM::WriteTagBlock(uint32_t blockAddr, const SavedTag& saved) {
    for (const TagPiece& piece : tag_block_write_order(saved.AreaPos(), kTagWriteUnit)) {
        if (!PullUpIfEnabled()) return 0;
        if (!MP_SM_FlashWriteUnit(blockAddr + static_cast<uint32_t>(piece.begin),
                                  saved.area.data() + piece.begin, static_cast<uint32_t>(piece.length)))
            return 0;
    }
    return 1;
}

int CFlashInfo_SM::EraseBeforeWriteSM(LogScope& scope) {
    PostPhase(Phase::Erase);
    if (!PullUpIfEnabled()) return 0;
    int erased = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Device, FlashCommandMode::Leave::IfEntered);
        if (!mode.entered()) {
            return FailWith("Enable Vendor CMD fail.\r\n", msg::EraseFlashFail, kEraseNotDone, nullptr,
                            [&] { scope.Log("Enable Vendor CMD fail.\n"); });
        }
        erased = MP_SM_FlashErase();
    }
    if (!erased) debug_trace("Erase flash Flash fail\n");
    return ShowEraseResult(erased);
}

uint32_t CFlashInfo_SM::TakeTagSM(uint8_t* data, uint32_t size, const UpdateStart& start, SavedTag& saved) {
    platform::sleep_ms(1000);
    const uint32_t dwTagAddr = TakeTagForLaterSM(data, size, start, saved);
    if (AddressWindow(start)) MP_SM_SetResetAddr(3, 0, 0);
    return dwTagAddr;
}

uint32_t CFlashInfo_SM::TakeTagForLaterSM(uint8_t* data, uint32_t size, const UpdateStart& start,
                                          SavedTag& saved) {
    const bool bSmBus = Link().OnSmBus();
    std::optional<size_t> tag = FindImageTag(data, size, image_tag_pre_offset(IcSettings()));
    if (bSmBus && start.chip.quirks.tagWithImageInRom) tag.reset();
    if (start.byDisableVerify) tag.reset();
    if (!tag || !tag_mark_at(data + *tag)) return 0;
    const uint32_t dwTagAddr = static_cast<uint32_t>(*tag);
    SaveTag({data, size}, dwTagAddr, Link().TwoByteTag(), saved);
    debug_trace("dwTagAddr=%#x\n", dwTagAddr);
    return dwTagAddr;
}

int CFlashInfo_SM::WriteImageSM(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                                InPlaceTag inPlace) {
    const uint32_t dwFlashAddr = start.dwFlashAddr;
    PostPhase(Phase::Write);
    if (!PullUpIfEnabled()) return 0;
    FlashCommandMode mode(*this, FlashCommandMode::Path::Device, FlashCommandMode::Leave::IfEntered);
    if (!mode.entered()) {
        debug_trace("Enable VDCMD Flash fail\n");
        return FailWith("Enable VDCMD Flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start);
    }
    debug_trace("Enable VDCMD Flash success\n");
    debug_trace("MP_SM_FlashWrite dwFlashAddr=%#x, dwLen=%#x\n", dwFlashAddr, size);
    if (MP_SM_FlashWrite(dwFlashAddr, data, size, true)) return 1;
    // A failed write goes on in mode 3 to the erase of an in-place tag, which
    // leaves the mode itself; no mode 1 in between.
    mode.dismiss();
    debug_trace("Write flash Flash fail\n");
    return FailWith("Write flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start,
                    [&] { DropInPlaceTag(scope, start, false, inPlace); });
}

int CFlashInfo_SM::LeaveToFlashSM(LogScope& scope) {
    PostPhase(Phase::Restart);
    int reset = MP_SM_Reset2Flash();
    debug_trace("MP_SM_Reset2Flash return %d\n", reset);
    scope.Log("MP_SM_Reset2Flash return %d\n", reset);
    if (reset) return 1;
    NoteWhy(kNoRestart);
    m_Failure.Post(msg::ResetDeviceFail);
    return 0;
}

int CFlashInfo_SM::CheckVersionAfterSM() {
    PostPhase(Phase::ReadVersion);
    platform::sleep_ms(kAfterFlashResetMs);
    if (m_hub.SlaveAddrSwitch()) {
        MP_CloseDevice();
        // The version read below shows whether the open worked.
        (void)MP_OpenDevice();
        (void)SelectPlainSlave();
        if (m_dwSMBusDLMode) (void)SelectDownloadSlave(static_cast<uint8_t>(m_dwFlashSlaveAddr), 1);
    }
    (void)MP_SM_Enable_VDCMD(1); // as above
    if (MP_SM_CheckVersion()) return 1;
    return FailWith("Check FW version fail.\r\n", msg::CheckFwVersionFail, nullptr);
}

const CFlashInfo::UpdateFamily<CFlashInfo_SM> CFlashInfo_SM::kSmBusFamily = {
    false,
    &CFlashInfo_SM::EraseBeforeWriteSM,
    &CFlashInfo_SM::TakeTagSM,
    &CFlashInfo_SM::WriteImageSM,
    &CFlashInfo_SM::VerifySM,
};

const CFlashInfo::UpdateFamily<CFlashInfo_SM> CFlashInfo_SM::kTwoFlashFamily = {
    false,
    &CFlashInfo_SM::EraseOneFlash7615,
    &CFlashInfo_SM::TakeTagSM,
    &CFlashInfo_SM::WriteOneFlash7615,
    &CFlashInfo_SM::VerifySM,
};

// The update, then the reset to the flash code and the version check.
int CFlashInfo_SM::FF_UpdateSM(uint8_t* data, uint32_t size) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_UpdateSM");
    const UpdateStart start = FF_UpdateStart(false);
    if (start.byDisableVerify || start.byDisableReset2Rom) ReplanProgress(&start);
    debug_trace("g_checkCRC is %d\n", m_bCheckCRC ? 1 : 0);
    MP_GetEECSPullUpEn();
    {
        UpdatePins pins(*this, m_dwGpioControl != 0);
        std::vector<uint8_t> readBack;
        if (!AllocReadBack(readBack, size)) return 0;
        if (!UpdateImage(*this, kSmBusFamily, scope, start, data, size, readBack)) return 0;
        scope.Log("m_dwEECSPullupEn=%d\n", m_dwEECSPullupEn);
        pins.Done();
    }
    if (!LeaveToFlashSM(scope)) return 0;
    if (start.bCheckVersion && !CheckVersionAfterSM()) return 0;
    return 1;
}

int CFlashInfo_SM::VerifySM(LogScope&, uint8_t* data, uint32_t size, const UpdateStart& start,
                            std::vector<uint8_t>& readBack, const SavedTag& saved, uint32_t tagAddr,
                            InPlaceTag inPlace) {
    const TagTarget target{tagAddr, Link().TwoByteTag(), AddressWindow(start), inPlace};
    return VerifyAndWriteTag(data, size, start, readBack, saved, target);
}

// Read back, compare, write the tag and read it back. The tag is back in the
// image on every way out; a tag that could not be verified erases the flash.
int CFlashInfo_SM::VerifyAndWriteTag(uint8_t* data, uint32_t size, const UpdateStart& start,
                                     std::vector<uint8_t>& readBack, const SavedTag& saved,
                                     const TagTarget& target) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::VerifyAndWriteTag");
    const uint32_t dwFlashAddr = start.dwFlashAddr;
    ScopedTagRestore restore({data, size}, saved);
    PostPhase(Phase::Verify);
    if (!PullUpIfEnabled()) return 0;
    if (!MP_SM_FlashRead(dwFlashAddr, readBack.data(), size, true)) {
        return FailWith("Read flash fail.\r\n", msg::ReadFlashFail, kReadBackStopped, &start,
                        [&] { DropInPlaceTag(scope, start, false, target.inPlace); });
    }
    write_compare_files(m_szCompareDir, {data, size}, readBack, m_Image.file);
    if (std::memcmp(data, readBack.data(), size) != 0) {
        return FailWith("Compare flash code with firmware fail.\r\n", msg::CompareDataFail, kReadBackDiffers,
                        &start, [&] { DropInPlaceTag(scope, start, false, target.inPlace); });
    }
    if (!saved.taken || !saved.Present()) return 1;

    PostPhase(Phase::WriteTag);
    const uint32_t block = target.offset - target.offset % kTagBlockSize;
    // The two-byte write takes the tag from the image: it goes back now.
    RestoreTag({data, size}, saved);
    if (target.window) MP_SM_SetResetAddr(1, block, 0);
    const uint32_t blockAddr = (target.offset + dwFlashAddr) & ~uint32_t{kTagBlockSize - 1};

    int written = PullUpIfEnabled();
    if (written) {
        FlashCommandMode mode(*this);
        written = target.twoBytes ? MP_SM_FlashWrite(target.offset, data + target.offset, 2, false)
                                  : WriteTagBlock(blockAddr, saved);
    }
    if (!written) {
        // Part of the tag may have reached the flash; it must not start from it.
        return FailWith("Write Tag fail.\r\n", msg::WriteTagFail, kTagNotWritten, &start, [&] {
            (void)DropTag(scope, "Write Tag Failed, erase flash return %d\n", start, false, target.offset);
        });
    }

    SavedTag readTag;
    if (target.window) MP_SM_SetResetAddr(2, 0, block);
    int read = PullUpIfEnabled();
    if (read) {
        read = target.twoBytes ? MP_SM_FlashRead(target.offset, readTag.area.data(), 2, false)
                               : MP_SM_FlashRead(blockAddr, readTag.area.data(), kTagBlockSize, false);
    }
    if (read && readTag.area == saved.area) return 1;
    return FailWith(read ? "Tag verify fail.\r\n" : "Read Tag fail.\r\n", msg::WriteTagFail,
                    read ? kTagDiffers : kTagNotRead, &start, [&] {
                        (void)DropTag(scope, "Read Tag Failed, erase flash return %d\n", start, false,
                                      target.offset);
                    });
}

// Each flash of a two-flash chip in its ROM loader: no pull-up, and the vendor
// mode is not asked whether it took.
int CFlashInfo_SM::EraseOneFlash7615(LogScope&) {
    PostPhase(Phase::Erase);
    int erased = 0;
    {
        FlashCommandMode mode(*this);
        erased = MP_SM_FlashErase();
    }
    return ShowEraseResult(erased);
}

int CFlashInfo_SM::WriteOneFlash7615(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                                     InPlaceTag inPlace) {
    PostPhase(Phase::Write);
    int written = 0;
    {
        FlashCommandMode mode(*this);
        written = MP_SM_FlashWrite(start.dwFlashAddr, data, size, true);
    }
    if (written) return 1;
    return FailWith("Write flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start,
                    [&] { DropInPlaceTag(scope, start, false, inPlace); });
}

// Both flashes in turn (external first), then the reset to the flash code.
int CFlashInfo_SM::FF_UpdateSM_7615(uint8_t* data, uint32_t size) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_UpdateSM_7615");
    debug_trace("FF_UpdateSM_7615\n");
    std::vector<uint8_t> readBack;
    if (!AllocReadBack(readBack, size)) return 0;
    ScopeExit flashType([this, old = m_dwFlashType] { m_dwFlashType = old; });
    // Flash address 0, erase and verify always, the tag never dropped.
    const UpdateStart start{};
    for (uint32_t type : {1u, 0u}) {
        m_dwFlashType = type;
        ReplanProgress(&start, true);
        if (!UpdateImage(*this, kTwoFlashFamily, scope, start, data, size, readBack)) return 0;
    }
    m_dwFlashType = 0;
    PostPhase(Phase::Restart);
    const int result = MP_SM_Reset2Flash();
    debug_trace("MP_SM_Reset2Flash Result = %d\n", result);
    if (!result) m_Failure.Post(msg::ResetDeviceFail);
    return result;
}

int CFlashInfo_SM::FF_EraseSM() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_EraseSM");
    PostPhase(Phase::Erase);
    int result = PullUpIfEnabled();
    if (result) {
        FlashCommandMode mode(*this);
        result = MP_SM_FlashErase();
    }
    if (!result) {
        debug_trace("FF_EraseSM -> FlashErase failed\n");
        scope.Log("FF_EraseSM -> FlashErase failed\n");
    }
    return result;
}

int CFlashInfo_SM::FF_ReadSM() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_ReadSM");
    debug_trace("Change MCU Clock En = %d\n", m_dwChangeMCUClkEnable);
    if (!PullUpIfEnabled()) return 0;
    return ReadIntoSecondary([this](GrowingBuffer& buffer, uint32_t size) {
        if (!MP_SM_SelectFlash()) return 0;
        return MP_SM_FlashReadGrowing(0, buffer, size, true);
    });
}

int CFlashInfo_SM::DownloadAttemptSM(LogScope& scope, int& written) {
    {
        // Entering the ROM loader is not cut in the middle: a cancel meanwhile
        // is seen before the erase, where the chip can go back to its firmware.
        DeferStop defer(*this);
        if (!MP_OpenRomDevice()) return 0;
    }
    // The status read below tells.
    if (m_dwSMBusDLMode) (void)SelectDownloadSlave(static_cast<uint8_t>(m_dwRomSlaveAddr), 1);
    (void)MP_SM_Enable_VDCMD(1); // as above
    uint8_t status[ic_status::kSize] = {};
    const int read = ReadChip(status);
    TraceICStatus(read, status);
    if (!read) {
        MP_CloseDevice();
        return 0;
    }
    uint8_t* data = m_Image.data.data();
    const uint32_t size = static_cast<uint32_t>(m_Image.size());
    if (m_bPD30Mode) {
        scope.Log("DL through PD30\n");
        ReplanProgress(nullptr);
        written = FF_UpdatePD(data, size);
    } else {
        scope.Log("DL through legacy CC or SMBus\n");
        if (Chip().quirks.twoFlashes)
            written = FF_UpdateSM_7615(data, size);
        else
            written = FF_UpdateSM(data, size);
    }
    return 1;
}

int CFlashInfo_SM::FFS_Download() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_Download");
    return OnDownload(scope, "FFS_Download", [&] {
        // Left after the close, whatever the download did.
        EcBridge bridge(*this);
        ScopeExit close([this] { MP_CloseDevice(); });
        // Best effort on the way out: the download's result stands either way.
        DownloadSlave slave(*this, nullptr, DownloadSlave::Reopen::First);
        ScopedFlag checkImage(m_bCheckImage);
        // An EC that could not be prepared ends as a failure that posted nothing.
        if (!ECEnteredLogged(bridge, scope)) return 0;
        static const DownloadLines kLines{"Open Device failed\r\n", "Update flash failed\r\n",
                                          ConsoleColor::Default, msg::UpdateFlashSucceed};
        return DownloadWithRetries(kLines, [&](int& written) { return DownloadAttemptSM(scope, written); });
    });
}

int CFlashInfo_SM::FFS_Erase() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_Erase");
    return OnRomDevice({.writes = true}, m_bErasing, [this] {
        int result = 0;
        {
            DownloadSlave slave(*this, "FFS_Erase");
            result = FF_EraseSM();
        }
        if (result) {
            PostMark(ProgressMark::Done);
            PostToUI(UM_SUCCESS, msg::EraseFlashSucceed);
        } else {
            PostMark(ProgressMark::Cleared);
            m_Failure.PostAlways(msg::EraseFlashFail);
        }
        return result;
    });
}

int CFlashInfo_SM::FFS_Read() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_Read");
    // A failed read ends with its own id, after whatever reason a step gave
    // (a cancelled size question, an open that found no device).
    return OnRomDevice({.id = msg::ReadFlashFail, .endsAsLast = true}, m_bRead, [this] {
        // Mode 1 follows whether mode 3 was taken or not.
        FlashCommandMode mode(*this);
        return FF_ReadSM();
    });
}

int CFlashInfo_SM::FFS_ArgDownload(const std::string& path) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ArgDownload");
    m_bDisTPCPDBefRst2Rom = m_dwCheckStatusEnable == 0;
    m_bDisTPC = false;
    m_bDisPD = false;
    if (!LoadForArgDownload(path)) return 0;
    int result = FFS_Download();
    if (!result) console_print("Update firmware failed\r\n", false, ConsoleColor::Red);
    return result;
}

int CFlashInfo_SM::FFS_ArgRead(const std::string& path) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ArgRead");
    if (!FFS_Read()) return 0;
    return SaveSecondary(path);
}

int CFlashInfo_SM::GetICStatus() {
    LogScope scope(LOG_DEVICE, "CMpFlow4::GetICStatus");
    HostPathHold hold(Locks());
    if (!hold) return 0;
    const bool bOpens = Link().OpensHost(*this);
    if (bOpens && !OpenDeviceTraced()) {
        m_Failure.SetReadFailure(FailureReport::ReadFailure::Open);
        return 0;
    }
    int result = MP_SM_Enable_VDCMD(1);
    uint8_t status[ic_status::kSize] = {};
    if (!result) {
        debug_trace("MP_SM_Enable_VDCMD fail!");
    } else {
        result = MP_GetICStatus(status, ic_status::kSize);
        TraceICStatus(result, status);
        if (result) m_dwFWVersion = (uint32_t{status[ic_status::kFwHigh]} << 8) | status[ic_status::kFwLow];
    }
    if (!result) m_Failure.SetReadFailure(FailureReport::ReadFailure::Read);
    if (bOpens) MP_CloseDevice();
    return result;
}

int CFlashInfo_SM::FFS_ShowFWVersion() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ShowFWVersion");
    return ShowFWVersion([this] { return GetICStatus(); });
}

int CFlashInfo_SM::FFS_ShowStatus() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ShowStatus");
    FailureScope failure(m_Failure);
    m_Failure.SetReadFailure(FailureReport::ReadFailure::None);
    if (DEV_ReadStatus()) {
        char line[160];
        std::snprintf(line, sizeof line, "Status is %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x",
                      m_Status[0], m_Status[1], m_Status[2], m_Status[3], m_Status[4], m_Status[5],
                      m_Status[6], m_Status[7], m_Status[8]);
        console_print(line, false, ConsoleColor::Red);
        WriteConnectorStatusLog();
        return 1;
    }
    console_print("Current Status is Unknown!", false, ConsoleColor::Red);
    return failure.EndRead(0);
}

} // namespace korvix
