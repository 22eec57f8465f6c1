// Driver set-up around the Billboard and SPB operations: the driver packages
// in Drivers\ beside the program, the hardware ids they list, and the
// installer program run once per id. Also the connector status log.
//
// The device object delegates its driver operations here; results follow the
// device operations (1 success, 0 failure).
#pragma once

#include "platform/process.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvix {

// The system services the driver set-up uses; tests put their own in place.
class DriverHost {
  public:
    virtual ~DriverHost() = default;
    // False where the hub paths need no driver package (every system but Windows).
    virtual bool DriversNeeded() = 0;
    // IsWow64Process for this process; 0 where it is unavailable.
    virtual int IsWow64() = 0;
    virtual bool Is64BitProcess() = 0;
    // Directory of the running program, with its trailing separator.
    virtual std::string ProgramDir() = 0;
    virtual platform::ProcessRun Run(const std::vector<std::string>& args) = 0;
};

// The running system.
DriverHost& system_driver_host();

// One column of the Drivers layout.
struct DriverPaths {
    std::string installer;
    std::string dummy_inf; // Billboard dummy driver
    std::string spb_inf;
};

DriverPaths driver_paths(const std::string& program_dir, bool system64);

// A hardware id the installer may be started with: no quotes, no control
// characters, shorter than the installer's 260-character buffer. An empty id
// passes (the installer treats it as missing).
bool hardware_id_acceptable(const std::string& id);

// Ids of the device lines ("%USB\VID_") of the Billboard dummy INF.
std::vector<std::string> billboard_ids_from_inf(const std::string& text);

// Field `field` of every line of `section` in INF text, %strings% substituted;
// lines without that field are left out. found tells whether the section has a line.
std::vector<std::string> inf_section_fields(const std::string& text, const std::string& section, int field,
                                            bool* found = nullptr);

// The two lines the connector status log gets for one status read.
std::string connector_status_lines(std::span<const uint8_t, 32> status, std::span<const uint8_t, 32> connect);

class DriverSetup {
  public:
    explicit DriverSetup(DriverHost& host = system_driver_host()) : m_host(host) {}

    // Appends to "ConnectorStatusLog.log" beside the program; always 0.
    int WriteConnectorStatusLog(std::span<const uint8_t, 32> status, std::span<const uint8_t, 32> connect);
    // Append the ids of the package to the list: 1, or 0 when its INF cannot be read.
    int ParseBillBoardDevID(std::vector<std::string>& ids);
    int ParseSPBDevID(std::vector<std::string>& ids);
    int IsWow64();
    // 1 when the installer ran (its exit code is not looked at); 0 when it could
    // not be started or the id was refused.
    int InstallBillBoardDriver(const std::string& id);
    int UnInstallBillBoardDriver(const std::string& id);
    int InstallSPBDriver(const std::string& id);
    int UnInstallSPBDriver(const std::string& id);

    // The column the installer and INFs come from: 64-bit for a 64-bit process
    // and for a 32-bit one under WOW64.
    bool UsesSystem64();
    // The system's error of the last installer that could not be started; 0
    // when it ran, or when the id was refused before.
    uint32_t StartError() const { return m_dwStartError; }

  private:
    enum class Package { BillBoard, Spb };
    int RunInstaller(Package package, bool install, const std::string& id);

    DriverHost& m_host;
    uint32_t m_dwStartError = 0;
};

// CreateProcess of a program whose manifest asks for administrator rights,
// from a process that does not hold them.
inline constexpr uint32_t kErrorElevationRequired = 740;

} // namespace korvix
