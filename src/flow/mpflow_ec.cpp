// Embedded-controller bridges: the host path row names the enter and leave of
// its EC (hubaccess/ec_bridges.cpp); here they run inside the device log.
#include "report/logger.h"
#include "flow/mpflow.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"

#include <utility>

namespace korvix {
namespace {

// Switches the host's embedded controller with byte pairs written to two I/O ports, and brackets
// device work with the enter and leave steps of the bridge named by the host path. Both wrappers
// log around the bridge call; the enter result goes back to the caller, while leaving reports 1
// whatever the bridge did.
constexpr uint32_t kEcSettleMs = 1000;

} // namespace

void CMpFlow::MP_T907ECPrepare() {
    const uint32_t ecSlave = IcKey<Key::T907EcSlaveAddr>(0xD4);
    debug_trace("Need update ARDO EC before open Devcie\n");
    const uint8_t pairs[][2] = {{0x00, 0x08}, {0x01, static_cast<uint8_t>(ecSlave)},
                                {0x02, 0x03}, {0x10, 0x08},
                                {0x11, 0x01}, {0x12, 0xC2},
                                {0x04, 0x01}};
    for (const auto& p : pairs) {
        // Each pair takes three writes in this order: 0xAB to port 0x25D, then both bytes of the
        // pair to port 0x25C. Seven pairs make 21 writes and at least 210 ms of pauses before the
        // final second.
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
    const HostPath& host = Host();
    const int result = host.bridge->enter(*this, host, Slave(), scope);
    scope.Log("<- MP_EC_Init return %d\n", result);
    return result;
}

int CMpFlow::MP_EC_Uninit() {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_EC_Uninit");
    scope.Log("-> MP_EC_Uninit\n");
    const HostPath& host = Host();
    host.bridge->leave(*this, host, scope);
    scope.Log("<- MP_EC_Uninit\n");
    return 1;
}

} // namespace korvix
