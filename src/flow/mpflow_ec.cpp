// Embedded-controller bridges: the host path row names the enter and leave of
// its EC (hubaccess/ec_bridges.cpp); here they run inside the device log.
#include "report/logger.h"
#include "flow/mpflow.h"
#include "settings/ictypeini.h"

namespace korvix {
void CMpFlow::MP_T907ECPrepare() {
    ec_bridge::t907_prepare(m_hub, static_cast<uint8_t>(IcKey<Key::T907EcSlaveAddr>(0xD4)));
}

int CMpFlow::MP_EC_Init() {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_EC_Init");
    scope.Log("-> MP_EC_Init\n");
    const HostPath& host = Host();
    const int result = host.bridge->enter(m_hub, host, Slave(), scope);
    scope.Log("<- MP_EC_Init return %d\n", result);
    return result;
}

int CMpFlow::MP_EC_Uninit() {
    LogScope scope(LOG_DEVICE, "CMpFlow::MP_EC_Uninit");
    scope.Log("-> MP_EC_Uninit\n");
    const HostPath& host = Host();
    host.bridge->leave(m_hub, host, scope);
    scope.Log("<- MP_EC_Uninit\n");
    return 1;
}

} // namespace korvix
