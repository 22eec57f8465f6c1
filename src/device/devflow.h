// The device object: one virtual interface for every chip operation, with the
// leaves that answer what they support; everything else is "Not Support!".
#pragma once

#include "device/device_choice.h"
#include "device/device_locks.h"
#include "device/driver_setup.h"
#include "device/station_policy.h"
#include "flow/memory_and_rom_open.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

// What a command-line operation letter does: one table for the dispatch and
// the update history.
enum class CliOperation { None, Update, Read, Version, Status };
CliOperation cli_operation(char command);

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
    // The worker's buffers. The file to write: loads it (from file, else
    // from the path it had), 0 when it cannot. The read-back buffer: takes
    // the default image, or all 0xFF without one. Each Parse finds the tag of
    // its buffer.
    int LoadImageFile(const std::optional<std::string>& file);
    // What can be known of the loaded image without the chip (not empty, a
    // tag block, within the flash): a file that cannot be flashed is refused
    // when it is chosen, its failure posted. 1 where this device has no check.
    virtual int CheckLoadedImage();
    void ResetReadBack(std::optional<std::vector<uint8_t>> defaultImage);
    int ParseImage() { return ParseUpData(m_Image); }
    int ParseReadBack() { return ParseUpData(m_Image2); }
    // Before a version or status read, so a failed read shows no old version.
    void ClearFwVersion() { m_dwFWVersion = 0; }
    virtual int Arg_Download(const std::string& path);
    // What the command line's update refuses without the hub libraries (the
    // image, the flash type), checked before they are loaded: binding the ITE
    // library already calls the EC's ITI2C_WMIInit. 1 when nothing is refused.
    virtual int Arg_CheckDownload(const std::string& path);
    virtual int Arg_Read(const std::string& path);
    virtual int Arg_ReadFWVersion();
    virtual int Arg_ReadStatus();

    // The command line's one operation: load the hub libraries, run the
    // operation for the command code, unload. Returns its success flag.
    int DevCommandDispatch(char command, const std::string& path);

    // Stores the dialog's or the command line's choice; what it leaves absent
    // stays as it is.
    void Choose(const DeviceChoice& choice);
    // The platform's flag in the extended CMOS registers (index port 0x72,
    // data port 0x73): set, or cleared, in the low nibble of register reg.
    void WritePlatformFlag(uint8_t reg, bool set);

    // The system the driver installer runs on; tests put their own in place.
    void UseDriverHost(DriverHost& host) { m_pDriverHost = &host; }
    // What the station lets an update do ([Station Policy] of config.ini):
    // given by the shell when it builds the device object.
    void UseStationPolicy(StationPolicy policy) { m_Policy = std::move(policy); }
    const StationPolicy& Policy() const { return m_Policy; }

    // Held for an operation that reaches the chip (the host path's lock), or
    // that erases or writes one (that and the machine's writer lock).
    using HostPathHold = DeviceLocks::HostPathHold;
    using WriterHold = DeviceLocks::WriterHold;
    DeviceLocks& Locks() { return m_Locks; }

  protected:
    // The "Check CRC" box of the update dialog: with verification disabled,
    // ask the chip to check the code CRC instead.
    bool m_bCheckCRC = true;

    int InstallerRan(int ran, const DriverSetup& setup);
    int NotSupport();
    int ArgNotSupport();

  private:
    DriverHost* m_pDriverHost = &system_driver_host();
    StationPolicy m_Policy;
    DeviceLocks m_Locks{*this};
};

// The leaves of the memories this tool does not work on add nothing: every
// operation answers "Not Support!", as CDevFlow does.
using CEfuseInfo_USB = CDevFlow;
using CEfuseInfo_PCIE = CDevFlow;
using CEepromInfo_USB = CDevFlow;
using CEepromInfo_PCIE = CDevFlow;
using CSerialFlashInfo_USB = CDevFlow;
using CSerialFlashInfo_PCIE = CDevFlow;

} // namespace korvix
