// Embedded-controller bridges: switching the EC of a notebook into and out of
// the mode in which it forwards SM-bus transfers to the PD controller.
#include "report/logger.h"
#include "flow/mpflow.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"

#include <initializer_list>
#include <utility>

namespace korvix {
namespace {

// An EC answers within microseconds; a flag stuck this long means it never will.
constexpr uint64_t kEcBufferTimeoutUs = 100000;
constexpr uint8_t kEcStatusIbf = 0x02;
constexpr uint8_t kEcStatusObf = 0x01;
constexpr uint8_t kEcCmdRead = 0x80;
constexpr uint8_t kEcCmdWrite = 0x81;
constexpr uint32_t kEcSettleMs = 1000;
constexpr uint32_t kPchPadAddress = 0xFDAF0538;

// The vendor id 0x3A27 goes low byte first.
const uint8_t kQskInit[] = {0x19, 0x00, 0x0F, 0x00, 0x27, 0x3A, 0x01, 0x00, 0x00, 0x00};
const uint8_t kCcAssistInit[] = {0x19, 0x00, 0x0F, 0x00, 0x27, 0x3A, 0x00, 0x03, 0x00, 0x00};

} // namespace

// Both waits read the status port with 1 microsecond between reads, up to the bound.
static int ec_wait(CMpFlow& flow, uint16_t cmdPort, uint8_t mask, bool wantSet, const char* what) {
    const uint64_t start = platform::tick_count_us();
    uint8_t status = 0;
    for (;;) {
        if (!flow.HH_ReadPortUCHAR(cmdPort, &status)) {
            debug_trace("EC wait %s could not read port %#x\n", what, cmdPort);
            return 0;
        }
        if (((status & mask) != 0) == wantSet) return 1;
        if (platform::tick_count_us() - start >= kEcBufferTimeoutUs) {
            debug_trace("EC wait %s timed out on port %#x, status %#x\n", what, cmdPort, status);
            return 0;
        }
        platform::busy_wait_us(1);
    }
}

int CMpFlow::WaitECInputEmpty(uint16_t cmdPort) {
    return ec_wait(*this, cmdPort, kEcStatusIbf, false, "input empty");
}

int CMpFlow::WaitECOutputFull(uint16_t cmdPort) {
    return ec_wait(*this, cmdPort, kEcStatusObf, true, "output full");
}

int CMpFlow::MP_EC_ReadReg(uint16_t cmdPort, uint16_t dataPort, uint8_t reg, uint8_t* value) {
    if (!value) return 0;
    return WaitECInputEmpty(cmdPort) && HH_WritePortUCHAR(cmdPort, kEcCmdRead) && WaitECInputEmpty(cmdPort) &&
           HH_WritePortUCHAR(dataPort, reg) && WaitECInputEmpty(cmdPort) && WaitECOutputFull(cmdPort) &&
           HH_ReadPortUCHAR(dataPort, value);
}

int CMpFlow::MP_EC_WriteReg(uint16_t cmdPort, uint16_t dataPort, uint8_t reg, uint8_t value) {
    return WaitECInputEmpty(cmdPort) && HH_WritePortUCHAR(cmdPort, kEcCmdWrite) &&
           WaitECInputEmpty(cmdPort) && HH_WritePortUCHAR(dataPort, reg) && WaitECInputEmpty(cmdPort) &&
           HH_WritePortUCHAR(dataPort, value) && WaitECInputEmpty(cmdPort);
}

int CMpFlow::PchBridgePad(uint32_t address, bool bSet) {
    uint8_t b[4] = {};
    auto readAndTrace = [&] {
        const int ok = HH_ReadMemoryUCHAR(address, b, 4);
        debug_trace("HH_ReadMemoryUCHAR from %#x return %#02x %#02x %#02x %#02x\n", address, b[0], b[1], b[2],
                    b[3]);
        return ok;
    };
    if (!readAndTrace()) return 0;
    // Only a pad configured for the bridge function (2) is switched.
    if ((b[1] & 0x0F) != 2) return 1;
    b[0] = static_cast<uint8_t>(bSet ? (b[0] | 0x01) : (b[0] & ~0x01));
    const int written = HH_WriteMemoryUCHAR(address, b, 1);
    readAndTrace();
    return written;
}

void CMpFlow::MP_T907ECPrepare() {
    const uint32_t ecSlave = IcKey<Key::T907EcSlaveAddr>(0xD4);
    debug_trace("Need update ARDO EC before open Devcie\n");
    const uint8_t pairs[][2] = {{0x00, 0x08}, {0x01, static_cast<uint8_t>(ecSlave)},
                                {0x02, 0x03}, {0x10, 0x08},
                                {0x11, 0x01}, {0x12, 0xC2},
                                {0x04, 0x01}};
    for (const auto& p : pairs) {
        const std::pair<uint16_t, uint8_t> writes[] = {{0x25D, 0xAB}, {0x25C, p[0]}, {0x25C, p[1]}};
        for (const auto& [port, value] : writes) {
            HH_WritePortUCHAR(port, value);
            platform::sleep_ms(10);
        }
    }
    platform::sleep_ms(kEcSettleMs);
}

int CMpFlow::MP_EC_Init() {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_EC_Init");
    scope.Log("-> MP_EC_Init\n");
    int result = 1;
    auto ports = [&](std::initializer_list<std::pair<uint16_t, uint8_t>> writes, uint32_t pauseMs) {
        for (const auto& [port, value] : writes) {
            HH_WritePortUCHAR(port, value);
            if (pauseMs) platform::sleep_ms(pauseMs);
        }
    };
    const uint8_t slave = Slave();
    const HostPath& host = Host();
    switch (host.bridge) {
    case HostBridge::EcRegister: {
        const HostEcRegister& r = host.ecRegister;
        uint8_t value = 0;
        if (MP_EC_ReadReg(r.cmdPort, r.dataPort, r.reg, &value)) {
            scope.Log("EC_INIT Read from %s EC 0x%X is %#x\n", r.name, r.reg, value);
            value = static_cast<uint8_t>(value | r.bit);
            result = MP_EC_WriteReg(r.cmdPort, r.dataPort, r.reg, value);
            scope.Log("EC_INIT Write to %s EC 0x%X is %#x\n", r.name, r.reg, value);
            if (result) platform::sleep_ms(kEcSettleMs);
        } else {
            result = 0;
        }
        break;
    }
    case HostBridge::T907Ports:
        ports({{0x25D, 0x9E}, {0x25C, 0x3B}, {0x25C, 0x02}, {0x25C, 0x02}}, 10);
        break;
    case HostBridge::IteMailbox:
        platform::sleep_ms(m_dwITEDelay);
        scope.Log("EC_INIT HH_ITEPCHSmbusEntryPDFlashMode\n");
        platform::sleep_ms(150);
        HH_ITEPCHSmbusEntryPDFlashMode(0);
        break;
    case HostBridge::SioPorts:
        ports({{0x4E, 0x2E},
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
        break;
    case HostBridge::Kx220Ports:
        ports({{0x66, 0x45}, {0x62, 0x22}}, 0);
        break;
    case HostBridge::QskEc:
        scope.Log("SMBUS_HOST_QSK_EC Init\n");
        HH_WritePortUCHAR(0x66, 0xE1);
        platform::sleep_ms(kEcSettleMs);
        scope.Log("SMBUS_HOST_QSK_EC Block Write ... \n");
        result = HH_QSKECSmbusBlockWrite(slave, 0x08, kQskInit, sizeof kQskInit, 100);
        scope.Log("SMBUS_HOST_QSK_EC Block Write return %d\n", result);
        break;
    case HostBridge::PchPad:
        if (m_byPchBridge) PchBridgePad(kPchPadAddress, true);
        break;
    case HostBridge::SpbPad:
        if (m_byPchBridge && m_dwBridgeAddr) PchBridgePad(m_dwBridgeAddr, true);
        break;
    case HostBridge::None:
        break;
    case HostBridge::CcAssist:
        if (BusClass() == BUS_CLASS_CC && m_byBillboard2) {
            HH_WritePortUCHAR(0x66, 0xE1);
            platform::sleep_ms(100);
            result = HH_QSKECSmbusBlockWrite(slave, 0x08, kCcAssistInit, sizeof kCcAssistInit, 100);
            platform::sleep_ms(3000);
        }
        break;
    }
    scope.Log("<- MP_EC_Init return %d\n", result);
    return result;
}

int CMpFlow::MP_EC_Uninit() {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_EC_Uninit");
    scope.Log("-> MP_EC_Uninit\n");
    switch (Host().bridge) {
    case HostBridge::EcRegister: {
        const HostEcRegister& r = Host().ecRegister;
        uint8_t value = 0;
        if (MP_EC_ReadReg(r.cmdPort, r.dataPort, r.reg, &value)) {
            scope.Log("EC_UNINIT Read from EC %#x is %#x\n", r.reg, value);
            value = static_cast<uint8_t>(value & ~r.bit);
            MP_EC_WriteReg(r.cmdPort, r.dataPort, r.reg, value);
            scope.Log("EC_UNINIT Write to EC %#x is %#x\n", r.reg, value);
            platform::sleep_ms(kEcSettleMs);
        }
        break;
    }
    case HostBridge::T907Ports: {
        const std::pair<uint16_t, uint8_t> writes[] = {
            {0x25D, 0x9E}, {0x25C, 0x3B}, {0x25C, 0x02}, {0x25C, 0x00}};
        for (const auto& [port, value] : writes) {
            HH_WritePortUCHAR(port, value);
            platform::sleep_ms(10);
        }
        break;
    }
    case HostBridge::IteMailbox:
        platform::sleep_ms(m_dwITEDelay);
        HH_ITEPCHSmbusExitPDFlashMode(0, 1);
        break;
    case HostBridge::QskEc:
        HH_WritePortUCHAR(0x66, 0xE0);
        break;
    case HostBridge::Kx220Ports:
        HH_WritePortUCHAR(0x66, 0x45);
        HH_WritePortUCHAR(0x62, 0x23);
        break;
    case HostBridge::PchPad:
        if (m_byPchBridge) PchBridgePad(kPchPadAddress, false);
        break;
    case HostBridge::SpbPad:
        if (m_byPchBridge && m_dwBridgeAddr) PchBridgePad(m_dwBridgeAddr, false);
        break;
    case HostBridge::None:
    case HostBridge::CcAssist:
    case HostBridge::SioPorts:
        break;
    }
    scope.Log("<- MP_EC_Uninit\n");
    return 1;
}

} // namespace korvix
