// The device object: one virtual interface for every chip operation, with the
// leaves that answer what they support; everything else is "Not Support!".
#pragma once

#include "device/device_choice.h"
#include "device/driver_setup.h"
#include "device/station_policy.h"
#include "flow/memory_and_rom_open.h"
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
// One writer per machine: two host paths can reach one controller (the SM-bus
// cable and the PCH SM bus, HID-to-I2C and the PCH SM bus, CC and an EC path),
// so an erase or a write also holds this lock, taken after the host path's
// (always in that order: two programs cannot hold one each and wait for the
// other). It waits and gives up as the host path does: 43076 after the wait,
// 43077 when it cannot be made.
std::string writer_lock_name(const std::string& scope);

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

    // Held for an operation that erases or writes a chip: the host path, then
    // the machine's writer lock; released in the other order. False when
    // either was not had (its failure posted): the operation must end without
    // a library call.
    class WriterHold {
      public:
        explicit WriterHold(CDevFlow& device)
            : m_path(device), m_device(device), m_bHeld(m_path && device.TakeWriter()) {}
        ~WriterHold() {
            if (m_bHeld) m_device.ReleaseWriter();
        }
        WriterHold(const WriterHold&) = delete;
        WriterHold& operator=(const WriterHold&) = delete;
        explicit operator bool() const { return m_bHeld; }

      private:
        HostPathHold m_path;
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
    // What a held lock says while it waits and when it gives up.
    struct LockRoad {
        const char* logScope;
        const char* waitingLine; // console, once, when it has to wait
        Phase waitPhase;
        uint32_t busyId;  // still held by another after the wait
        uint32_t errorId; // the lock could not be made
    };
    static const LockRoad kHostPathRoad, kWriterRoad;
    // The lock of name, waiting up to kHostPathWaitMs for another holder;
    // null with the failure posted when it was not had. quietWhenFree: a lock
    // taken at once writes no log lines.
    std::unique_ptr<platform::HostPathLock> TakeNamedLock(const std::string& name, const LockRoad& road,
                                                          bool quietWhenFree);
    [[nodiscard]] bool TakeHostPath();
    void ReleaseHostPath();
    [[nodiscard]] bool TakeWriter();
    void ReleaseWriter();
    DriverHost* m_pDriverHost = &system_driver_host();
    StationPolicy m_Policy;
    int m_iHostPathHolds = 0;
    std::unique_ptr<platform::HostPathLock> m_pHostPathLock;
    int m_iWriterHolds = 0;
    std::unique_ptr<platform::HostPathLock> m_pWriterLock;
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
