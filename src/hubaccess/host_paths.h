// The SM-bus host paths: one row per SmbusHostType (0 to 18) saying how the
// vendor commands reach the controller on it. A row names its operations
// itself: the block transfers (VdBlockOut / VdBlockIn call them) and the EC
// bridge entered before and left after them (MP_EC_Init / MP_EC_Uninit).
// The flows ask the row of their device; a new host path is one more row of
// kHostPaths (host_paths.cpp) naming its operations, a new kind of operation
// where no existing one fits, the count kSmbusHostTypeCount (bus_types.h), and
// its exports declared in hub_exports.h and implemented by the simulator.
#pragma once

#include "hubaccess/bus_types.h"

#include <array>
#include <cstdint>

namespace korvix {

class CHlvFun;
class LogScope;
struct HostPath;

// What carries the vendor block transfers: out sends length bytes of buffer,
// in reads them; 1 on success. timeoutMs is the step's, as the path takes it.
struct HostBlocks {
    int (*out)(CHlvFun& hlv, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
               uint32_t length, uint32_t timeoutMs) = nullptr;
    int (*in)(CHlvFun& hlv, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
              uint32_t length, uint32_t timeoutMs) = nullptr;
};

// The handle a path opens for itself (with vendor commands on) and closes
// again; one per kind, in src/hubaccess/host_paths.cpp.
struct HostHandle {
    // 1 on success; null where the path has no handle of its own. slave:
    // where the vendor commands go once the handle is open.
    int (*open)(CHlvFun& hlv, uint8_t slave) = nullptr;
    void (*close)(CHlvFun& hlv) = nullptr;
    // The hub at super speed is tried first (the hub's own walks, in the flow).
    bool hub = false;
    const char* openFailLog = "";        // the ROM open's log line when the open fails
    const char* openFailConsole = "";    // and its console line
    const char* lockFamily = "Platform"; // who else uses the same host path

    bool Opens() const { return open || hub; }
};

namespace host_handle {
extern const HostHandle kNone; // the path needs no handle
extern const HostHandle kHub;  // the hub (super speed first), vendor commands on
extern const HostHandle kHid;  // the HID-to-I2C bridge
extern const HostHandle kSpb;  // the SPB driver
} // namespace host_handle

// The status and connect status reads (a request out, a reply of variable
// length in: *pLength holds the buffer's size, then the reply's), where the
// path has them.
struct HostStatusRead {
    int (*in)(CHlvFun& hlv, uint8_t slave, uint8_t command, const uint8_t* out, uint32_t outLength,
              uint8_t* buffer, uint32_t* pLength) = nullptr;
    const char* name = ""; // the wrapper, in the trace line

    bool Reads() const { return in != nullptr; }
};

// The embedded-controller preparation before (enter, 1 on success) and the
// release after (leave) the transfers; their lines go to the caller's scope.
struct HostBridge {
    int (*enter)(CHlvFun& hlv, const HostPath& row, uint8_t slave, LogScope& scope) = nullptr;
    void (*leave)(CHlvFun& hlv, const HostPath& row, LogScope& scope) = nullptr;
};

// One pair per way a notebook's EC is switched (src/hubaccess/ec_bridges.cpp).
namespace ec_bridge {
extern const HostBridge kNone;       // the EC forwards as it is
extern const HostBridge kCcAssist;   // only with a CC device behind the QSK assist: wake it, no release
extern const HostBridge kEcRegister; // set, later clear, the forwarding bit of the row's EC register
extern const HostBridge kT907Ports;  // index/data port writes
extern const HostBridge kIteMailbox; // PD flash mode of the ITE mailbox, entered and left
extern const HostBridge kSioPorts;   // super I/O port writes, no release
extern const HostBridge kKx220Ports; // EC command port writes
extern const HostBridge kQskEc;      // QSK EC command, then its own block write
extern const HostBridge kPchPad;     // the PCH bridge pad at its fixed address, when the device has a bridge
extern const HostBridge kSpbPad;     // the bridge pad at the device's bridge address

// The sequences other steps send to the same ECs, written beside the bridges.
// The QSK EC selects the path behind it: woken, its block write with the two
// selector bytes, then 3000 ms to settle; the block write's result.
int qsk_select_path(CHlvFun& hlv, uint8_t slave, uint8_t first, uint8_t second);
// The QSK EC's reset to ROM, sent in place of the vendor block command.
int qsk_reset2rom(CHlvFun& hlv, uint8_t slave, uint8_t command);
// The T907 EC's set-up before its Billboard device is opened.
void t907_prepare(CHlvFun& hlv, uint8_t ecSlave);
} // namespace ec_bridge

// The ACPI-style EC register whose bit switches forwarding on.
struct HostEcRegister {
    uint16_t cmdPort = 0, dataPort = 0;
    uint8_t reg = 0, bit = 0;
    const char* name = ""; // in the trace lines
};

// The time-out each vendor step carries (ms).
struct HostTimeouts {
    uint32_t reset2Rom = 0;    // the vendor command mode around the reset
    uint32_t resetCommand = 0; // the reset to ROM itself
    uint32_t vdCmd = 0;
    uint32_t selectFlash = 0;
    uint32_t erase = 0;
    uint32_t status = 0; // also the memory, CRC and status reads
    uint32_t dlMode = 0;
    uint32_t reset2Flash = 0;
};

struct HostPath {
    const char* name;
    HostBlocks blocks{}; // every row names both (host_paths.cpp checks when it compiles)
    // Every vendor command goes as a block transfer (all but the SM-bus cable,
    // whose hub library has an export per command).
    bool vendorBlocks = true;
    const HostHandle* handle = &host_handle::kNone;
    HostTimeouts timeouts{};
    // Flash units carry the write / read delay setting as their time-out.
    bool unitDelays = true;
    // The download mode command has no data: these paths only pass it as a read.
    bool dlModeAsRead = false;
    // Sub-blocks of a flash unit.
    uint32_t writeBlock = 29;
    uint32_t readBlock = 31;
    HostStatusRead statusRead{};
    const HostBridge* bridge = &ec_bridge::kCcAssist;
    HostEcRegister ecRegister{}; // of ec_bridge::kEcRegister
    // The reset to ROM goes as the QSK EC block write, not as a vendor block.
    bool qskReset = false;
    // The read-back of a download compares with the image as it reads.
    bool verifiesWhileReading = false;
    // The ITE library is initialised once per process before the first use.
    bool iteInit = false;
    // SPB driver packages are installed around the operations.
    bool spbDriver = false;
    // The notebook must be powered off after a version read.
    bool powerCycleAfterVersion = false;
    // Traced after each whole read sub-block.
    const char* readNote = nullptr;
};

// The SM-bus cable through the hub, which also carries the CC tool.
constexpr uint32_t kHubCableHost = 0;

// The row of a host type; a row with no transfers for a number past the table.
const HostPath& host_path(uint32_t smbusHostType);

// Every row, indexed by host type.
const std::array<HostPath, kSmbusHostTypeCount>& host_paths();

} // namespace korvix
