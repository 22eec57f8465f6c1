#include "device/devflow.h"
#include "device/create_device.h"
#include "device/flashinfo.h"
#include "device/image.h"

#include "report/messages.h"
#include "report/console_writer.h"
#include "report/logger.h"
#include "device/driver_setup.h"
#include "platform/clock.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace korvix {

void CDevFlow::Choose(const DeviceChoice& choice) {
    if (choice.checkCrc) m_bCheckCRC = *choice.checkCrc;
    apply_bus_selection(m_hub, choice.bus);
    if (choice.bus.slaveAddr) m_dwSlaveAddr = *choice.bus.slaveAddr;
    if (choice.bus.flashType) m_dwFlashType = *choice.bus.flashType;
    if (choice.dlMode) m_dwSMBusDLMode = *choice.dlMode;
    if (choice.romSlaveAddr) m_dwRomSlaveAddr = *choice.romSlaveAddr;
    if (choice.flashSlaveAddr) m_dwFlashSlaveAddr = *choice.flashSlaveAddr;
    if (choice.resetRomOptions) {
        m_bDisTPCPDBefRst2Rom = m_dwCheckStatusEnable == 0;
        m_bDisTPC = false;
        m_bDisPD = false;
    }
}

void CDevFlow::WritePlatformFlag(uint8_t reg, bool set) {
    constexpr uint16_t kIndexPort = 0x72, kDataPort = 0x73;
    m_hub.HH_WritePortUCHAR(kIndexPort, reg);
    platform::sleep_ms(100);
    uint8_t value = 0;
    m_hub.HH_ReadPortUCHAR(kDataPort, &value);
    value = static_cast<uint8_t>((value & 0xF0) | (set ? 0x0A : 0x00));
    m_hub.HH_WritePortUCHAR(kIndexPort, reg);
    platform::sleep_ms(100);
    m_hub.HH_WritePortUCHAR(kDataPort, value);
}

int CDevFlow::NotSupport() {
    PostToUI(UM_FAIL, msg::NotSupport);
    return 0;
}

// The command-line operations post nothing: the command line shows no text.
int CDevFlow::ArgNotSupport() {
    HandBackFailure(msg::NotSupport);
    return 0;
}

int CDevFlow::DEV_Read() {
    return NotSupport();
}
int CDevFlow::DEV_Erase() {
    return NotSupport();
}
int CDevFlow::DEV_Download() {
    return NotSupport();
}
int CDevFlow::DEV_ReadFWVersion() {
    return NotSupport();
}
int CDevFlow::DEV_ReadStatus() {
    return NotSupport();
}
// The driver operations are the driver set-up's; on systems whose hub paths
// need no driver package they report that and change nothing.
int CDevFlow::WriteConnectorStatusLog() {
    return DriverSetup().WriteConnectorStatusLog(std::span<const uint8_t, 32>(m_Status),
                                                 std::span<const uint8_t, 32>(m_ConnectStatus));
}
int CDevFlow::ParseBillBoardDevID(std::vector<std::string>& ids) {
    return DriverSetup().ParseBillBoardDevID(ids);
}
int CDevFlow::ParseSPBDevID(std::vector<std::string>& ids) {
    return DriverSetup().ParseSPBDevID(ids);
}
int CDevFlow::IsWow64() {
    return DriverSetup().IsWow64();
}
int CDevFlow::InstallBillBoardDriver(const std::string& id) {
    DriverSetup setup(*m_pDriverHost);
    return InstallerRan(setup.InstallBillBoardDriver(id), setup);
}
int CDevFlow::UnInstallBillBoardDriver(const std::string& id) {
    return DriverSetup(*m_pDriverHost).UnInstallBillBoardDriver(id);
}
int CDevFlow::InstallSPBDriver(const std::string& id) {
    DriverSetup setup(*m_pDriverHost);
    return InstallerRan(setup.InstallSPBDriver(id), setup);
}
int CDevFlow::UnInstallSPBDriver(const std::string& id) {
    return DriverSetup(*m_pDriverHost).UnInstallSPBDriver(id);
}
int CDevFlow::InstallerRan(int ran, const DriverSetup& setup) {
    if (ran || setup.StartError() != kErrorElevationRequired) return 1;
    m_Failure.PostAlways(msg::DriverNeedsAdmin);
    return 0;
}
int CDevFlow::ParseUpData(ImageBuffer&) {
    return 0;
}
int CDevFlow::CheckLoadedImage() {
    return 1;
}
int CDevFlow::LoadImageFile(const std::optional<std::string>& file) {
    if (file) m_Image.file = *file;
    return load_image(m_Image, m_Image.file);
}
void CDevFlow::ResetReadBack(std::optional<std::vector<uint8_t>> defaultImage) {
    if (defaultImage)
        m_Image2.data = std::move(*defaultImage);
    else
        std::fill(m_Image2.data.begin(), m_Image2.data.end(), uint8_t{0xFF});
}
CliOperation cli_operation(char command) {
    switch (command) {
    case 'C':
    case 'E':
    case 'I':
    case 'S':
    case 'U':
    case 'X':
        return CliOperation::Update;
    case 'R':
        return CliOperation::Read;
    case 'V':
        return CliOperation::Version;
    case 'P':
        return CliOperation::Status;
    default:
        return CliOperation::None;
    }
}

int CDevFlow::Arg_Download(const std::string&) {
    return ArgNotSupport();
}
int CDevFlow::Arg_CheckDownload(const std::string&) {
    return 1;
}
int CDevFlow::Arg_Read(const std::string&) {
    return ArgNotSupport();
}
int CDevFlow::Arg_ReadFWVersion() {
    return ArgNotSupport();
}
int CDevFlow::Arg_ReadStatus() {
    return ArgNotSupport();
}

int CDevFlow::DevCommandDispatch(char command, const std::string& path) {
    // The command's exit code starts cleared, as the rebuild before it left it.
    g_dwErrorCode = 0;
    // A request that cannot run is refused before anything outside hears of it.
    if (cli_operation(command) == CliOperation::Update && !Arg_CheckDownload(path)) return 0;
    if (!m_hub.LoadHlvHubLib()) {
        PostToUI(UM_LOAD_LIB_FAIL, msg::LoadHlvLibFail);
        return 0;
    }
    // Said before anything else: a station must never take it for hardware.
    if (CHlvFun::SimulatedLibraries()) {
        std::fputs("Korvix: simulated hub libraries: no hardware is reached\n", stderr);
        std::fflush(stderr);
    }
    int result = 0;
    switch (cli_operation(command)) {
    case CliOperation::Update:
        result = Arg_Download(path);
        break;
    case CliOperation::Read:
        result = Arg_Read(path);
        break;
    case CliOperation::Version:
        result = Arg_ReadFWVersion();
        break;
    case CliOperation::Status:
        result = Arg_ReadStatus();
        break;
    case CliOperation::None:
        result = ArgNotSupport();
        break;
    }
    m_hub.UnloadHlvHubLib();
    return result;
}

std::unique_ptr<CDevFlow> create_device(uint8_t project_type, const DeviceSettings& settings) {
    switch ((uint32_t{project_type} << 16) + (uint32_t{settings.busClass} << 8) + 0xFF) {
    case 0x0000FF:
        return std::make_unique<CEfuseInfo_USB>(settings);
    case 0x0001FF:
        return std::make_unique<CEfuseInfo_PCIE>(settings);
    case 0x0100FF:
        return std::make_unique<CFlashInfo_USB>(settings);
    case 0x0101FF:
        return std::make_unique<CFlashInfo_PCIE>(settings);
    case 0x0102FF:
        return std::make_unique<CFlashInfo_SM>(settings);
    case 0x0103FF: {
        // The CC tool is reached through the hub bridge.
        auto device = std::make_unique<CFlashInfo_SM>(settings);
        apply_bus_selection(device->Hub(), BusSelection{.smbusHostType = kHubCableHost});
        return device;
    }
    case 0x0200FF:
        return std::make_unique<CEepromInfo_USB>(settings);
    case 0x0201FF:
        return std::make_unique<CEepromInfo_PCIE>(settings);
    case 0x0300FF:
        return std::make_unique<CSerialFlashInfo_USB>(settings);
    case 0x0301FF:
        return std::make_unique<CSerialFlashInfo_PCIE>(settings);
    default:
        return nullptr;
    }
}

} // namespace korvix
