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

namespace korvix {

CFlashInfo_USB::CFlashInfo_USB(const DeviceSettings& settings) : CFlashInfo(settings) {
    if (const CIcTypeIni* ini = IcSettings()) {
        ini->GetIcPid(&m_dwIcPid);
        ini->GetCheckIcPid(&m_dwCheckIcPid);
    }
}

void CFlashInfo_USB::QskBillboardPrelude() {
    if (!m_hub.m_byBillboard2) return;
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

} // namespace korvix
