// Embedded-controller bridges: switching the EC of a notebook into and out of
// the mode in which it forwards SM-bus transfers to the PD controller. One
// enter/leave pair per kind; the host path rows name theirs.
#include "hubaccess/hlvfun.h"
#include "hubaccess/host_paths.h"
#include "platform/clock.h"
#include "report/logger.h"

#include <initializer_list>
#include <utility>

namespace korvix {
namespace {

// An EC answers within microseconds; a flag stuck this long means it never will.
constexpr uint64_t kEcBufferTimeoutUs = 100000;
// Bits 1 and 0 of the status port, as the ACPI embedded-controller interface defines them. While
// bit 1 is set the EC has not yet taken the last byte written; bit 0 means a byte waits to be
// read.
constexpr uint8_t kEcStatusIbf = 0x02;
constexpr uint8_t kEcStatusObf = 0x01;
// The ACPI read and write commands. The register number follows on the data port, and for a write
// the value after it.
constexpr uint8_t kEcCmdRead = 0x80;
constexpr uint8_t kEcCmdWrite = 0x81;
constexpr uint32_t kEcSettleMs = 1000;
constexpr uint32_t kPchPadAddress = 0xFDAF0538;

constexpr uint16_t kQskCommandPort = 0x66;
constexpr uint8_t kQskWake = 0xE1;
constexpr uint8_t kQskRelease = 0xE0;
constexpr uint8_t kQskBlockCommand = 0x08;
constexpr uint32_t kQskTimeoutMs = 100;

// Both waits read the status port with 1 microsecond between reads, up to the bound.
int ec_wait(CHlvFun& hlv, uint16_t cmdPort, uint8_t mask, bool wantSet, const char* what) {
    const uint64_t start = platform::tick_count_us();
    uint8_t status = 0;
    for (;;) {
        // A failed port read ends the wait at once. An unbound port export therefore fails here
        // instead of spinning until the bound.
        if (!hlv.HH_ReadPortUCHAR(cmdPort, &status)) {
            debug_trace("EC wait %s could not read port %#x\n", what, cmdPort);
            return 0;
        }
        // The flag is compared as a yes or no. With mask 0x02 and wantSet false, status 0x03 keeps
        // waiting and status 0x01 returns 1.
        if (((status & mask) != 0) == wantSet) return 1;
        // The time is checked after the status, so even a thread that was held up for longer than
        // the bound has looked at the flag once.
        if (platform::tick_count_us() - start >= kEcBufferTimeoutUs) {
            debug_trace("EC wait %s timed out on port %#x, status %#x\n", what, cmdPort, status);
            return 0;
        }
        platform::busy_wait_us(1);
    }
}

int wait_input_empty(CHlvFun& hlv, uint16_t cmdPort) {
    return ec_wait(hlv, cmdPort, kEcStatusIbf, false, "input empty");
}

int wait_output_full(CHlvFun& hlv, uint16_t cmdPort) {
    return ec_wait(hlv, cmdPort, kEcStatusObf, true, "output full");
}

// The bridge function bit of a PCH pad.
int pch_bridge_pad(CHlvFun& hlv, uint32_t address, bool bSet) {
    // The whole four-byte pad register is read, though only the low byte is ever written back.
    uint8_t b[4] = {};
    auto readAndTrace = [&] {
        const int ok = hlv.HH_ReadMemoryUCHAR(address, b, 4);
        debug_trace("HH_ReadMemoryUCHAR from %#x return %#02x %#02x %#02x %#02x\n", address, b[0], b[1], b[2],
                    b[3]);
        return ok;
    };
    if (!readAndTrace()) return 0;
    // Only a pad configured for the bridge function (2) is switched.
    if ((b[1] & 0x0F) != 2) return 1;
    // Only bit 0 changes: 0x44 becomes 0x45 when set and 0x44 again when cleared.
    b[0] = static_cast<uint8_t>(bSet ? (b[0] | 0x01) : (b[0] & ~0x01));
    // One byte goes out, which leaves the configuration bits tested in b[1] untouched.
    const int written = hlv.HH_WriteMemoryUCHAR(address, b, 1);
    // This read only puts the new state in the trace. The result returned is that of the write.
    readAndTrace();
    return written;
}

// Writes go out in list order and their results are dropped. The pause follows the last write too,
// so four writes at 10 ms take at least 40 ms.
void write_ports(CHlvFun& hlv, std::initializer_list<std::pair<uint16_t, uint8_t>> writes, uint32_t pauseMs) {
    for (const auto& [port, value] : writes) {
        hlv.HH_WritePortUCHAR(port, value);
        if (pauseMs) platform::sleep_ms(pauseMs);
    }
}

void qsk_wake(CHlvFun& hlv) {
    hlv.HH_WritePortUCHAR(kQskCommandPort, kQskWake);
}

// The QSK EC's block write with its two selector bytes.
int qsk_block_write(CHlvFun& hlv, uint8_t slave, uint8_t first, uint8_t second) {
    // The vendor id 0x3A27 goes low byte first.
    const uint8_t block[] = {0x19, 0x00, 0x0F, 0x00, 0x27, 0x3A, first, second, 0x00, 0x00};
    return hlv.HH_QSKECSmbusBlockWrite(slave, kQskBlockCommand, block, sizeof block, kQskTimeoutMs);
}

// Reports success so that a path without a bridge continues like one whose bridge was entered.
int enter_nothing(CHlvFun&, const HostPath&, uint8_t, LogScope&) {
    return 1;
}

void leave_nothing(CHlvFun&, const HostPath&, LogScope&) {}

int enter_cc_assist(CHlvFun& hlv, const HostPath&, uint8_t slave, LogScope&) {
    if (hlv.BusClass() != BUS_CLASS_CC || !hlv.Billboard2()) return 1;
    return ec_bridge::qsk_select_path(hlv, slave, 0x00, 0x03);
}

// Sets the row's bit by read, change and write, which keeps the register's other bits: 0x10 with
// bit 0x04 becomes 0x14.
int enter_ec_register(CHlvFun& hlv, const HostPath& row, uint8_t, LogScope& scope) {
    const HostEcRegister& r = row.ecRegister;
    uint8_t value = 0;
    // Without the old value there is nothing to merge the bit into, so a failed read stops before
    // the write.
    if (!hlv.MP_EC_ReadReg(r.cmdPort, r.dataPort, r.reg, &value)) return 0;
    scope.Log("EC_INIT Read from %s EC 0x%X is %#x\n", r.name, r.reg, value);
    value = static_cast<uint8_t>(value | r.bit);
    const int result = hlv.MP_EC_WriteReg(r.cmdPort, r.dataPort, r.reg, value);
    scope.Log("EC_INIT Write to %s EC 0x%X is %#x\n", r.name, r.reg, value);
    if (result) platform::sleep_ms(kEcSettleMs);
    return result;
}

// Undoes enter_ec_register by clearing the same bit. If the read fails, nothing is written and the
// settling wait is skipped.
void leave_ec_register(CHlvFun& hlv, const HostPath& row, LogScope& scope) {
    const HostEcRegister& r = row.ecRegister;
    uint8_t value = 0;
    if (!hlv.MP_EC_ReadReg(r.cmdPort, r.dataPort, r.reg, &value)) return;
    scope.Log("EC_UNINIT Read from EC %#x is %#x\n", r.reg, value);
    value = static_cast<uint8_t>(value & ~r.bit);
    hlv.MP_EC_WriteReg(r.cmdPort, r.dataPort, r.reg, value);
    scope.Log("EC_UNINIT Write to EC %#x is %#x\n", r.reg, value);
    platform::sleep_ms(kEcSettleMs);
}

// The same sequence as leave_t907_ports up to the last byte, which is 0x02 here and 0x00 there. A
// change to one list usually needs the same change in the other.
int enter_t907_ports(CHlvFun& hlv, const HostPath&, uint8_t, LogScope&) {
    write_ports(hlv, {{0x25D, 0x9E}, {0x25C, 0x3B}, {0x25C, 0x02}, {0x25C, 0x02}}, 10);
    return 1;
}

void leave_t907_ports(CHlvFun& hlv, const HostPath&, LogScope&) {
    write_ports(hlv, {{0x25D, 0x9E}, {0x25C, 0x3B}, {0x25C, 0x02}, {0x25C, 0x00}}, 10);
}

int enter_ite_mailbox(CHlvFun& hlv, const HostPath&, uint8_t, LogScope& scope) {
    platform::sleep_ms(hlv.IteDelayMs());
    scope.Log("EC_INIT HH_ITEPCHSmbusEntryPDFlashMode\n");
    // Comes on top of IteDelayMs, so the mailbox call starts at least 150 ms after entry even when
    // that delay is 0.
    platform::sleep_ms(150);
    hlv.HH_ITEPCHSmbusEntryPDFlashMode(0);
    return 1;
}

void leave_ite_mailbox(CHlvFun& hlv, const HostPath&, LogScope&) {
    platform::sleep_ms(hlv.IteDelayMs());
    hlv.HH_ITEPCHSmbusExitPDFlashMode(0, 1);
}

// Ports 0x4E and 0x4F work as an index and data pair: each 0x4F byte goes to what the 0x4E byte
// before it selected, so the order must stay. Nothing is undone on leaving, as kSioPorts pairs
// this with leave_nothing.
int enter_sio_ports(CHlvFun& hlv, const HostPath&, uint8_t, LogScope&) {
    write_ports(hlv,
                {{0x4E, 0x2E},
                 {0x4F, 0x11},
                 {0x4E, 0x2F},
                 {0x4F, 0x01},
                 {0x4E, 0x2E},
                 {0x4F, 0x10},
                 {0x4E, 0x2F},
                 {0x4F, 0x51},
                 {0x4E, 0x2E},
                 {0x4F, 0x12},
                 {0x4E, 0x2F},
                 {0x4F, 0x01}},
                0);
    return 1;
}

// Differs from leave_kx220_ports only in the data byte, 0x22 to enter and 0x23 to leave.
int enter_kx220_ports(CHlvFun& hlv, const HostPath&, uint8_t, LogScope&) {
    write_ports(hlv, {{0x66, 0x45}, {0x62, 0x22}}, 0);
    return 1;
}

void leave_kx220_ports(CHlvFun& hlv, const HostPath&, LogScope&) {
    write_ports(hlv, {{0x66, 0x45}, {0x62, 0x23}}, 0);
}

int enter_qsk_ec(CHlvFun& hlv, const HostPath&, uint8_t slave, LogScope& scope) {
    scope.Log("SMBUS_HOST_QSK_EC Init\n");
    qsk_wake(hlv);
    platform::sleep_ms(kEcSettleMs);
    scope.Log("SMBUS_HOST_QSK_EC Block Write ... \n");
    const int result = qsk_block_write(hlv, slave, 0x01, 0x00);
    scope.Log("SMBUS_HOST_QSK_EC Block Write return %d\n", result);
    return result;
}

void leave_qsk_ec(CHlvFun& hlv, const HostPath&, LogScope&) {
    hlv.HH_WritePortUCHAR(kQskCommandPort, kQskRelease);
}

// The PCH pad only when the device has a bridge; the SPB pad also needs its address.
int enter_pch_pad(CHlvFun& hlv, const HostPath&, uint8_t, LogScope&) {
    // The pad's result is not passed on: a failed read or write still lets the path continue.
    if (hlv.PchBridge()) pch_bridge_pad(hlv, kPchPadAddress, true);
    return 1;
}

void leave_pch_pad(CHlvFun& hlv, const HostPath&, LogScope&) {
    if (hlv.PchBridge()) pch_bridge_pad(hlv, kPchPadAddress, false);
}

int enter_spb_pad(CHlvFun& hlv, const HostPath&, uint8_t, LogScope&) {
    if (hlv.PchBridge() && hlv.BridgeAddr()) pch_bridge_pad(hlv, hlv.BridgeAddr(), true);
    return 1;
}

void leave_spb_pad(CHlvFun& hlv, const HostPath&, LogScope&) {
    if (hlv.PchBridge() && hlv.BridgeAddr()) pch_bridge_pad(hlv, hlv.BridgeAddr(), false);
}

} // namespace

// The chain stops at the first step that fails. Each outgoing byte waits for an empty input
// buffer, and the data port is read only once the EC has filled its output buffer. The four waits
// have their own time bounds, so a slow EC can take longer than one bound in total.
int CHlvFun::MP_EC_ReadReg(uint16_t cmdPort, uint16_t dataPort, uint8_t reg, uint8_t* value) {
    if (!value) return 0;
    return wait_input_empty(*this, cmdPort) && HH_WritePortUCHAR(cmdPort, kEcCmdRead) &&
           wait_input_empty(*this, cmdPort) && HH_WritePortUCHAR(dataPort, reg) &&
           wait_input_empty(*this, cmdPort) && wait_output_full(*this, cmdPort) &&
           HH_ReadPortUCHAR(dataPort, value);
}

// Sends command, register and value, each after an empty input buffer. The last wait makes a
// result of 1 mean that the EC has also taken the value byte.
int CHlvFun::MP_EC_WriteReg(uint16_t cmdPort, uint16_t dataPort, uint8_t reg, uint8_t value) {
    return wait_input_empty(*this, cmdPort) && HH_WritePortUCHAR(cmdPort, kEcCmdWrite) &&
           wait_input_empty(*this, cmdPort) && HH_WritePortUCHAR(dataPort, reg) &&
           wait_input_empty(*this, cmdPort) && HH_WritePortUCHAR(dataPort, value) &&
           wait_input_empty(*this, cmdPort);
}

namespace ec_bridge {

int qsk_select_path(CHlvFun& hlv, uint8_t slave, uint8_t first, uint8_t second) {
    qsk_wake(hlv);
    platform::sleep_ms(100);
    const int result = qsk_block_write(hlv, slave, first, second);
    platform::sleep_ms(3000);
    return result;
}

int qsk_reset2rom(CHlvFun& hlv, uint8_t slave, uint8_t command) {
    const uint8_t block[] = {0x27, 0x3A, 0x04, 0x01};
    return hlv.HH_QSKECSmbusBlockWrite(slave, command, block, sizeof block, kQskTimeoutMs);
}

void t907_prepare(CHlvFun& hlv, uint8_t ecSlave) {
    debug_trace("Need update ARDO EC before open Devcie\n");
    const uint8_t pairs[][2] = {{0x00, 0x08}, {0x01, ecSlave}, {0x02, 0x03}, {0x10, 0x08},
                                {0x11, 0x01}, {0x12, 0xC2},    {0x04, 0x01}};
    for (const auto& p : pairs)
        write_ports(hlv, {{0x25D, 0xAB}, {0x25C, p[0]}, {0x25C, p[1]}}, 10);
    platform::sleep_ms(kEcSettleMs);
}

} // namespace ec_bridge

// Constant-initialised: ready before any start-up code asks a row.
namespace ec_bridge {
// The enter function comes first, the leave function second; swapping them would still need
// matching signatures to compile.
constinit const HostBridge kNone{enter_nothing, leave_nothing};
constinit const HostBridge kCcAssist{enter_cc_assist, leave_nothing};
constinit const HostBridge kEcRegister{enter_ec_register, leave_ec_register};
constinit const HostBridge kT907Ports{enter_t907_ports, leave_t907_ports};
constinit const HostBridge kIteMailbox{enter_ite_mailbox, leave_ite_mailbox};
constinit const HostBridge kSioPorts{enter_sio_ports, leave_nothing};
constinit const HostBridge kKx220Ports{enter_kx220_ports, leave_kx220_ports};
constinit const HostBridge kQskEc{enter_qsk_ec, leave_qsk_ec};
constinit const HostBridge kPchPad{enter_pch_pad, leave_pch_pad};
constinit const HostBridge kSpbPad{enter_spb_pad, leave_spb_pad};
} // namespace ec_bridge

} // namespace korvix
