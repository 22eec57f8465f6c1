// What a device object is built with and keeps for its life: the bus class it
// talks over and the IC settings it reads its keys from.
#pragma once

#include "settings/ictypeini.h"

#include <cstdint>

namespace korvix {

struct DeviceSettings {
    uint8_t busClass = BUS_CLASS_USB;
    // The loaded IC settings, owned by the shell; null reads none, and every
    // key then keeps its caller's default.
    CIcTypeIni* icType = nullptr;
};

} // namespace korvix
