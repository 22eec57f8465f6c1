// A hub, or a controller's own USB Billboard device, over USB.
#include "device/flashinfo.h"
#include "device/flashinfo_internal.h"
#include "device/installed_drivers.h"
#include "flow/scoped_steps.h"

#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"
#include "platform/clock.h"
#include "hubaccess/ic_status.h"

#include <cstring>

namespace korvix {

CFlashInfo_USB::CFlashInfo_USB(const DeviceSettings& settings) : CFlashInfo(settings) {
    if (const CIcTypeIni* ini = IcSettings()) {
        ini->GetIcPid(&m_dwIcPid);
        ini->GetCheckIcPid(&m_dwCheckIcPid);
    }
}

void CFlashInfo_USB::QskBillboardPrelude() {
    if (!m_hub.Billboard2()) return;
    // The path the EC selects follows the product family.
    const bool second = qsk_second_path(m_dwIcPid);
    ec_bridge::qsk_select_path(m_hub, Slave(), second ? 0 : 1, second ? 1 : 0);
}

int CFlashInfo_USB::DEV_Download() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_USB::DEV_Download");
    // Refused before the EC switches the path or a driver is installed.
    if (!CheckDownloadRequest()) return 0;
    WriterHold hold(Locks());
    if (!hold) return 0;
    QskBillboardPrelude();
    InstalledDrivers drivers(*this, InstalledDrivers::Package::Billboard);
    std::vector<std::string> ids;
    ParseBillBoardDevID(ids);
    if (!drivers.Install(std::move(ids))) return 0;
    // The installer's own lookup; nothing to undo.
    if (!drivers.InstallOne(std::string())) return 0;
    return FFU_Download();
}

int CFlashInfo_USB::DEV_ReadFWVersion() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_USB::DEV_ReadFWVersion");
    HostPathHold hold(Locks());
    if (!hold) return 0;
    m_Failure.SetReadFailure(FailureReport::ReadFailure::None);
    InstalledDrivers drivers(*this, InstalledDrivers::Package::Billboard);
    // Inside an update the path is switched and the drivers are in place.
    if (!m_bDriversHeld) {
        std::vector<std::string> ids;
        ParseBillBoardDevID(ids);
        QskBillboardPrelude();
        if (!drivers.Install(std::move(ids), true)) return 0;
    }
    if (!OpenDeviceTraced()) {
        m_Failure.SetReadFailure(FailureReport::ReadFailure::Open);
        return 0;
    }
    ScopeExit close([this] { MP_CloseDevice(); });
    uint8_t status[ic_status::kSize] = {};
    if (!m_hub.HH_GetICStatus(status, ic_status::kSize)) {
        debug_trace("m_hub.HH_VDMGetICStatus() failed\n");
        m_Failure.SetReadFailure(FailureReport::ReadFailure::Read);
        return 0;
    }
    m_dwFWVersion = ic_status::fw_version(status);
    return 1;
}

int CFlashInfo_USB::DEV_Read() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_USB::DEV_Read");
    return FFU_Read();
}

int CFlashInfo_USB::DEV_Erase() {
    LogScope scope(LOG_DEVICE, "CFlashInfo_USB::DEV_Erase");
    return FFU_Erase();
}

int CFlashInfo_USB::ParseUpData(ImageBuffer& image) {
    return parse_up_data(*this, image);
}

int CFlashInfo_USB::Arg_Download(const std::string& path) {
    LogScope scope(LOG_DEVICE, "CFlashInfo_USB::Arg_Download");
    if (!LoadForArgDownload(path)) return 0;
    int result = FFU_Download();
    if (!result) console_print("Update firmware failed\r\n", false, ConsoleColor::Red);
    return result;
}

int CFlashInfo_USB::Arg_Read(const std::string& path) {
    LogScope scope(LOG_DEVICE, "CFlashInfo_USB::Arg_Read");
    if (!FFU_Read()) return 0;
    return SaveSecondary(path);
}

int CFlashInfo_USB::Arg_ReadFWVersion() {
    return FFU_ShowFWVersion();
}

const CFlashInfo::UpdateFamily<CFlashInfo_USB> CFlashInfo_USB::kHubFamily = {
    true,
    &CFlashInfo_USB::EraseBeforeWriteHub,
    &CFlashInfo_USB::TakeTagHub,
    &CFlashInfo_USB::WriteImageHub,
    &CFlashInfo_USB::VerifyAndWriteTagHub,
};

int CFlashInfo_USB::EraseBeforeWriteHub(LogScope&) {
    PostPhase(Phase::Erase);
    int erased = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        erased = MP_EraseFlash();
    }
    return ShowEraseResult(erased);
}

int CFlashInfo_USB::WriteImageHub(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                                  InPlaceTag inPlace) {
    PostPhase(Phase::Write);
    int written = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        written = MP_UpdateFlash(start.dwFlashAddr, data, size);
    }
    if (written) return 1;
    return FailWith("Update flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start,
                    [&] { DropInPlaceTag(scope, start, true, inPlace); });
}

int CFlashInfo_USB::VerifyAndWriteTagHub(LogScope& scope, uint8_t* data, uint32_t size,
                                         const UpdateStart& start, std::vector<uint8_t>& readBack,
                                         const SavedTag& saved, uint32_t, InPlaceTag inPlace) {
    if (AddressWindow(start)) MP_SM_SetResetAddr(2, 0, 0);
    PostPhase(Phase::Verify);
    if (!MP_ReadFlash(start.dwFlashAddr, readBack.data(), size)) {
        return FailWith("Read flash fail.\r\n", msg::ReadFlashFail, kReadBackStopped, &start,
                        [&] { DropInPlaceTag(scope, start, true, inPlace); });
    }
    write_compare_files(m_szCompareDir, {data, size}, readBack, m_Image.file);
    if (std::memcmp(data, readBack.data(), size) != 0) {
        return FailWith("Compare flash code with firmware fail.\r\n", msg::CompareDataFail, kReadBackDiffers,
                        &start, [&] { DropInPlaceTag(scope, start, true, inPlace); });
    }
    if (!saved.taken) return 1;
    PostPhase(Phase::WriteTag);
    // The tag goes out from the image: it goes back now.
    RestoreTag({data, size}, saved);
    const uint32_t tagOffset = static_cast<uint32_t>(saved.offset);
    // Into the bank the image went to: at the bare offset it would land in
    // the bank the chip runs from.
    const uint32_t at = start.dwFlashAddr + tagOffset;
    int written = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        written = MP_UpdateFlashEx(at, data + saved.offset, 2);
    }
    if (!written) {
        // One of the two bytes may have reached the flash.
        return FailWith("Write Tag fail.\r\n", msg::WriteTagFail, kTagNotWritten, &start, [&] {
            (void)DropTag(scope, "Write Tag Failed, erase flash return %d\n", start, true, tagOffset);
        });
    }
    // The two bytes the chip starts from are read back, as the SM-bus flows
    // read their tag block back.
    uint8_t readTag[2] = {0xFF, 0xFF};
    const int read = MP_ReadFlash(at, readTag, sizeof readTag);
    if (read && std::memcmp(readTag, data + saved.offset, sizeof readTag) == 0) return 1;
    return FailWith(
        read ? "Tag verify fail.\r\n" : "Read Tag fail.\r\n", msg::WriteTagFail,
        read ? kTagDiffers : kTagNotRead, &start,
        [&] { (void)DropTag(scope, "Read Tag Failed, erase flash return %d\n", start, true, tagOffset); });
}

int CFlashInfo_USB::LeaveToFlashHub(bool bCheckVersion) {
    if (m_hub.Billboard2()) {
        debug_trace("QSK USB BillBoard mode do not need reset to Flash code\n");
        return 1;
    }
    PostPhase(Phase::Restart);
    if (!MP_ResetDev(kResetToFlash)) {
        NoteWhy(kNoRestart);
        m_Failure.Post(msg::ResetDeviceFail);
        return 0;
    }
    if (bCheckVersion) PostPhase(Phase::ReadVersion);
    if (bCheckVersion && !MP_SM_CheckVersion()) {
        return FailWith("Check FW version fail.\r\n", msg::CheckFwVersionFail, nullptr);
    }
    return 1;
}

// The tag's two bytes, held back for the write after the verify.
uint32_t CFlashInfo_USB::TakeTagHub(uint8_t* data, uint32_t size, const UpdateStart& start, SavedTag& saved) {
    std::optional<size_t> tag = FindImageTag(data, size, image_tag_pre_offset(IcSettings()));
    if (start.byDisableVerify) tag.reset();
    if (!tag || !tag_mark_at(data + *tag)) return 0;
    SaveTag({data, size}, *tag, true, saved);
    return static_cast<uint32_t>(*tag);
}

// The update, then the reset to the flash code and the version check.
int CFlashInfo_USB::FF_UpdateEx(uint8_t* data, uint32_t size) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_UpdateEx");
    const UpdateStart start = FF_UpdateStart(true);
    if (start.byDisableVerify || start.byDisableReset2Rom) ReplanProgress(&start);
    {
        UpdatePins pins(*this, m_dwGpioControl != 0);
        debug_trace("g_checkCRC is %d\n", m_bCheckCRC ? 1 : 0);
        std::vector<uint8_t> readBack;
        if (!AllocReadBack(readBack, size)) return 0;
        if (!UpdateImage(*this, kHubFamily, scope, start, data, size, readBack)) return 0;
        pins.Done();
    }
    return LeaveToFlashHub(start.bCheckVersion);
}

int CFlashInfo_USB::DownloadAttemptHub(int& written) {
    {
        DeferStop defer(*this); // as in DownloadAttemptSM
        if (!MP_OpenRomDevice()) return 0;
    }
    console_print("Begin to download firmware to hub.\r\n", false, ConsoleColor::Cyan);
    uint8_t status[ic_status::kSize] = {};
    const int read = MP_GetICStatus(status, ic_status::kSize);
    TraceICStatus(read, status);
    if (!read) {
        MP_CloseDevice();
        return 0;
    }
    written = FF_UpdateEx(m_Image.data.data(), static_cast<uint32_t>(m_Image.size()));
    return 1;
}

int CFlashInfo_USB::FFU_Download() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_Download");
    return OnDownload(scope, "FFU_Download", [this] {
        static const DownloadLines kLines{"Open hub to ROM code mode fail.\r\n",
                                          "Download firmware to hub fail.\r\n", ConsoleColor::Red,
                                          msg::FirmwareUpdateSucceed};
        const int result =
            DownloadWithRetries(kLines, [this](int& written) { return DownloadAttemptHub(written); });
        MP_CloseDevice();
        return result;
    });
}

int CFlashInfo_USB::FFU_Erase() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_Erase");
    return OnRomDevice({.writes = true}, m_bErasing, [this] {
        PostPhase(Phase::Erase);
        int result = 0;
        {
            // Mode 1 follows whether mode 3 was taken or not.
            FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
            result = MP_EraseFlash();
        }
        if (result) {
            PostMark(ProgressMark::Done);
            PostToUI(UM_SUCCESS, msg::EraseFlashSucceed);
        } else {
            m_Failure.PostAlways(msg::EraseFlashFail);
        }
        return result;
    });
}

int CFlashInfo_USB::FFU_Read() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_Read");
    // The hub read takes any flash type.
    return OnRomDevice({.checksFlashType = false, .countsHubs = true}, m_bRead, [this] {
        return ReadIntoSecondary(
            [this](GrowingBuffer& buffer, uint32_t size) { return MP_ReadFlashGrowing(0, buffer, size); });
    });
}

int CFlashInfo_USB::FFU_ShowFWVersion() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_ShowFWVersion");
    return ShowFWVersion([this] { return DEV_ReadFWVersion(); });
}

} // namespace korvix
