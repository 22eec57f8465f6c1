// What the dialog or the command line chose for the device object, as data:
// the device stores every value present and keeps its own where one is absent.
#pragma once

#include "hubaccess/bus_types.h"

#include <cstdint>
#include <optional>

namespace korvix {

struct DeviceChoice {
    // What the bus type resolved to: host path, slave address, flash type,
    // bridge, EC variant, billboard flags and ITE delay. Its bus class names
    // the device object to build; storing the choice does not rebuild.
    BusSelection bus{};
    // The sub-device download mode and its ROM and flash addresses.
    std::optional<uint32_t> dlMode{}, romSlaveAddr{}, flashSlaveAddr{};
    // The dialog's EC address of bus type 5. No flow reads it: the device
    // keeps none, and the EC paths address the chip by its slave address.
    std::optional<uint32_t> ecSlaveAddr{};
    std::optional<bool> checkCrc{};
    // A new bus type starts with TPC and PD enabled before the reset to ROM,
    // and disables both at once unless the status check is on.
    bool resetRomOptions = false;

    bool operator==(const DeviceChoice&) const = default;
};

} // namespace korvix
