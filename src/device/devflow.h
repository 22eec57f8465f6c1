// The device object: one virtual interface for every chip operation, with the
// leaves that answer what they support; everything else is "Not Support!".
#pragma once

#include "flow/mpflow2.h"

#include <memory>
#include <string>

namespace korvix {

class CDevFlow : public CMpFlow4 {
  public:
    virtual int DEV_Read();
    virtual int DEV_Erase();
    virtual int DEV_Download();
    virtual int DEV_ReadFWVersion();
    virtual int DEV_ReadStatus();
    virtual int WriteConnectorStatusLog();
    virtual int ParseBillBoardDevID();
    virtual int ParseSPBDevID();
    virtual int IsWow64();
    virtual int InstallBillBoardDriver();
    virtual int UnInstallBillBoardDriver();
    virtual int InstallSPBDriver();
    virtual int UnInstallSPBDriver();
    virtual int ParseUpData(ImageBuffer& image);
    virtual int Arg_Download(const std::string& path);
    virtual int Arg_Read(const std::string& path);
    virtual int Arg_ReadFWVersion();
    virtual int Arg_ReadStatus();

    // The command line's one operation: load the hub libraries, run the
    // operation for the command code, unload. Returns its success flag.
    int DevCommandDispatch(char command, const std::string& path);

  protected:
    int NotSupport();
    int ArgNotSupport();
};

// Flash devices: the hub family (FFU_) and the SM-bus family (FFS_).
class CFlashInfo : public CDevFlow {};

class CFlashInfo_USB : public CFlashInfo {};
class CFlashInfo_PCIE : public CFlashInfo {};
class CFlashInfo_SM : public CFlashInfo {};

class CEfuseInfo_USB : public CDevFlow {};
class CEfuseInfo_PCIE : public CDevFlow {};
class CEepromInfo_USB : public CDevFlow {};
class CEepromInfo_PCIE : public CDevFlow {};
class CSerialFlashInfo_USB : public CDevFlow {};
class CSerialFlashInfo_PCIE : public CDevFlow {};

// The leaf for (project type, bus class); null for a pair without one.
std::unique_ptr<CDevFlow> create_device(uint8_t project_type, uint8_t bus_class);

} // namespace korvix
