#include "device/devflow.h"

#include "app/messages.h"

namespace korvix {

int CDevFlow::NotSupport() {
    PostToUI(UM_FAIL, msg::NotSupport);
    return 0;
}

// The command-line operations only leave the code; the command line shows no text.
int CDevFlow::ArgNotSupport() {
    g_dwErrorCode = msg::NotSupport;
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
int CDevFlow::WriteConnectorStatusLog() {
    return 0;
}
int CDevFlow::ParseBillBoardDevID() {
    return 0;
}
int CDevFlow::ParseSPBDevID() {
    return 0;
}
int CDevFlow::IsWow64() {
    return 0;
}
int CDevFlow::InstallBillBoardDriver() {
    return 0;
}
int CDevFlow::UnInstallBillBoardDriver() {
    return 0;
}
int CDevFlow::InstallSPBDriver() {
    return 0;
}
int CDevFlow::UnInstallSPBDriver() {
    return 0;
}
int CDevFlow::ParseUpData(ImageBuffer&) {
    return 0;
}
int CDevFlow::Arg_Download(const std::string&) {
    return ArgNotSupport();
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
    g_dwErrorCode = 0;
    int result = 0;
    switch (command) {
    case 'C':
    case 'E':
    case 'I':
    case 'S':
    case 'U':
    case 'X':
        result = Arg_Download(path);
        break;
    case 'R':
        result = Arg_Read(path);
        break;
    case 'V':
        result = Arg_ReadFWVersion();
        break;
    case 'P':
        result = Arg_ReadStatus();
        break;
    default:
        g_dwErrorCode = msg::NotSupport;
        break;
    }
    return result;
}

std::unique_ptr<CDevFlow> create_device(uint8_t project_type, uint8_t bus_class) {
    switch ((uint32_t{project_type} << 16) + (uint32_t{bus_class} << 8) + 0xFF) {
    case 0x0000FF:
        return std::make_unique<CEfuseInfo_USB>();
    case 0x0001FF:
        return std::make_unique<CEfuseInfo_PCIE>();
    case 0x0100FF:
        return std::make_unique<CFlashInfo_USB>();
    case 0x0101FF:
        return std::make_unique<CFlashInfo_PCIE>();
    case 0x0102FF:
        return std::make_unique<CFlashInfo_SM>();
    case 0x0103FF: {
        // The CC tool is reached through the hub bridge.
        auto device = std::make_unique<CFlashInfo_SM>();
        device->SmbusHostType = 0;
        return device;
    }
    case 0x0200FF:
        return std::make_unique<CEepromInfo_USB>();
    case 0x0201FF:
        return std::make_unique<CEepromInfo_PCIE>();
    case 0x0300FF:
        return std::make_unique<CSerialFlashInfo_USB>();
    case 0x0301FF:
        return std::make_unique<CSerialFlashInfo_PCIE>();
    default:
        return nullptr;
    }
}

} // namespace korvix
