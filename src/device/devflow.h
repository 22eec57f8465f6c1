// The device object: one virtual interface for every chip operation, with the
// leaves that answer what they support; everything else is "Not Support!".
#pragma once

#include "device/driver_setup.h"
#include "flow/mpflow2.h"

#include <memory>
#include <string>
#include <vector>

namespace korvix {

class CDevFlow : public CMpFlow4 {
  public:
    using CMpFlow4::CMpFlow4;

    virtual int DEV_Read();
    virtual int DEV_Erase();
    virtual int DEV_Download();
    virtual int DEV_ReadFWVersion();
    virtual int DEV_ReadStatus();
    virtual int WriteConnectorStatusLog();
    // Append the hardware ids of the driver package to ids.
    virtual int ParseBillBoardDevID(std::vector<std::string>& ids);
    virtual int ParseSPBDevID(std::vector<std::string>& ids);
    virtual int IsWow64();
    // Driver installation for one hardware id. The installs answer 0 only
    // when the operation must not go on: the installer was refused the
    // administrator rights it asks for (41517 posted). An installer that did
    // not start for another reason is said on the console and in the log, and
    // the operation goes on: a driver bound before may serve.
    virtual int InstallBillBoardDriver(const std::string& id);
    virtual int UnInstallBillBoardDriver(const std::string& id);
    virtual int InstallSPBDriver(const std::string& id);
    virtual int UnInstallSPBDriver(const std::string& id);
    virtual int ParseUpData(ImageBuffer& image);
    virtual int Arg_Download(const std::string& path);
    virtual int Arg_Read(const std::string& path);
    virtual int Arg_ReadFWVersion();
    virtual int Arg_ReadStatus();

    // The command line's one operation: load the hub libraries, run the
    // operation for the command code, unload. Returns its success flag.
    int DevCommandDispatch(char command, const std::string& path);

    // The "Check CRC" box of the update dialog: with verification disabled,
    // ask the chip to check the code CRC instead.
    bool m_bCheckCRC = true;
    // The system the driver installer runs on; tests put their own in place.
    DriverHost* m_pDriverHost = &system_driver_host();

  protected:
    int InstallerRan(int ran, const DriverSetup& setup);
    int NotSupport();
    int ArgNotSupport();
};

class CEfuseInfo_USB : public CDevFlow {
  public:
    using CDevFlow::CDevFlow;
};
class CEfuseInfo_PCIE : public CDevFlow {
  public:
    using CDevFlow::CDevFlow;
};
class CEepromInfo_USB : public CDevFlow {
  public:
    using CDevFlow::CDevFlow;
};
class CEepromInfo_PCIE : public CDevFlow {
  public:
    using CDevFlow::CDevFlow;
};
class CSerialFlashInfo_USB : public CDevFlow {
  public:
    using CDevFlow::CDevFlow;
};
class CSerialFlashInfo_PCIE : public CDevFlow {
  public:
    using CDevFlow::CDevFlow;
};

} // namespace korvix
