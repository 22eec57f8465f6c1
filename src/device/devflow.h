// The device object: one virtual interface for every chip operation, with the
// leaves that answer what they support; everything else is "Not Support!".
#pragma once

#include "device/device_choice.h"
#include "device/driver_setup.h"
#include "flow/mpflow2.h"
#include "platform/host_path_lock.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

// What a command-line operation letter does: one table for the dispatch and
// the update history.
enum class CliOperation { None, Update, Read, Version, Status };
CliOperation cli_operation(char command);

// One writer per host path: the lock an operation holds from before its first
// library call to its close, so that two programs never drive one chip at
// once. Every path through the maker's hub (the USB Billboard and hub paths,
// CC, the SM-bus cable) shares "Hub"; the HID-to-I2C bridge has "HidI2c";
// every path over the machine's own buses (PCH SM bus, SPB, the ITE mailbox,
// the embedded controllers) shares "Platform", since they reach the same
// controllers through the same EC and SM bus. scope: HostPathLockScope().
std::string host_path_lock_name(uint8_t busClass, const HostPath& host, const std::string& scope);
// How long a second program waits for the path before it gives up (41518),
// and how often it tries meanwhile; scaled like every wait.
constexpr uint32_t kHostPathWaitMs = 30000;
constexpr uint32_t kHostPathPollMs = 250;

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

    // Held for an operation that reaches the chip; nested holds of one device
    // object take the lock once. False when the lock was not had: the
    // failure (41518 after the wait, 41519 when the lock cannot be made) is
    // posted and the operation must end without a library call.
    class HostPathHold {
      public:
        explicit HostPathHold(CDevFlow& device) : m_device(device), m_bHeld(device.TakeHostPath()) {}
        ~HostPathHold() {
            if (m_bHeld) m_device.ReleaseHostPath();
        }
        HostPathHold(const HostPathHold&) = delete;
        HostPathHold& operator=(const HostPathHold&) = delete;
        explicit operator bool() const { return m_bHeld; }

      private:
        CDevFlow& m_device;
        bool m_bHeld;
    };

  protected:
    // The "Check CRC" box of the update dialog: with verification disabled,
    // ask the chip to check the code CRC instead.
    bool m_bCheckCRC = true;

    int InstallerRan(int ran, const DriverSetup& setup);
    int NotSupport();
    int ArgNotSupport();

  private:
    [[nodiscard]] bool TakeHostPath();
    void ReleaseHostPath();
    DriverHost* m_pDriverHost = &system_driver_host();
    int m_iHostPathHolds = 0;
    std::unique_ptr<platform::HostPathLock> m_pHostPathLock;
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
