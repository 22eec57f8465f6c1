// The SM-bus host paths: one row per SmbusHostType (0 to 18) saying how the
// vendor commands reach the controller on it. The flows ask the row of their
// device; a new host path is one more row here (and its exports in
// hub_exports.h), nothing else.
#pragma once

#include "hubaccess/bus_types.h"
#include "hubaccess/hub_exports.h"

#include <array>
#include <cstdint>

namespace korvix {

struct HubAccessTable;

// What carries the vendor block transfers.
enum class HostBlocks : uint8_t {
    None,      // nothing: every transfer fails
    Hub,       // the hub library's SM-bus block exports, time-out as a delay
    Hid,       // the HID-to-I2C bridge, no time-out
    Spb,       // the SPB I2C driver, no time-out
    Ite,       // the ITE PCH mailbox, after the ITE delay of the device
    Ec,        // an EC block export pair
    EcVariant, // an EC block export pair taking the EC variant first
    EcT907,    // the T907 pair: EC variant first, the idle times last
};

// What the open step opens (and the close step closes) on this path.
enum class HostOpen : uint8_t {
    None, // the path needs no handle
    Hub,  // the hub (super speed first), vendor commands on
    Hid,  // the HID-to-I2C bridge
    Spb,  // the SPB driver
};

// The status and connect status reads, where the path has them.
enum class HostStatusRead : uint8_t { None, Spb, T907 };

// The embedded-controller preparation before and release after the transfers.
enum class HostBridge : uint8_t {
    None,
    CcAssist,   // only with a CC device behind the QSK assist: wake it, no release
    EcRegister, // set, later clear, the forwarding bit of an EC register
    T907Ports,  // index/data port writes
    IteMailbox, // PD flash mode of the ITE mailbox, entered and left
    SioPorts,   // super I/O port writes, no release
    Kx220Ports, // EC command port writes
    QskEc,      // QSK EC command, then its own block write
    PchPad,     // the PCH bridge pad at its fixed address, when the device has a bridge
    SpbPad,     // the bridge pad at the device's bridge address
};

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

using HostEcBlockOut = PFN_MvHub_ECSmbusBlockOut2;
using HostEcBlockIn = PFN_MvHub_ECSmbusBlockIn2;
using HostEcVariantBlockOut = PFN_MvHub_ECSmbusBlockOut9;
using HostEcVariantBlockIn = PFN_MvHub_ECSmbusBlockIn9;

struct HostPath {
    const char* name;
    HostBlocks blocks = HostBlocks::None;
    // The block exports of the Ec and EcVariant kinds.
    HostEcBlockOut HubAccessTable::*ecOut = nullptr;
    HostEcBlockIn HubAccessTable::*ecIn = nullptr;
    HostEcVariantBlockOut HubAccessTable::*ecVariantOut = nullptr;
    HostEcVariantBlockIn HubAccessTable::*ecVariantIn = nullptr;
    // Every vendor command goes as a block transfer (all but the SM-bus cable,
    // whose hub library has an export per command).
    bool vendorBlocks = true;
    HostOpen open = HostOpen::None;
    HostTimeouts timeouts{};
    // Flash units carry the write / read delay setting as their time-out.
    bool unitDelays = true;
    // The download mode command has no data: these paths only pass it as a read.
    bool dlModeAsRead = false;
    // Sub-blocks of a flash unit.
    uint32_t writeBlock = 29;
    uint32_t readBlock = 31;
    HostStatusRead statusRead = HostStatusRead::None;
    HostBridge bridge = HostBridge::CcAssist;
    HostEcRegister ecRegister{};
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
