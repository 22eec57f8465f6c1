// The factory of the device object: one leaf per (project type, bus class).
#pragma once

#include "device/devflow.h"

#include <cstdint>
#include <memory>

namespace korvix {

// The leaf for (project type, settings.busClass), built with the settings it
// keeps; null for a pair without one.
std::unique_ptr<CDevFlow> create_device(uint8_t project_type, const DeviceSettings& settings);

} // namespace korvix
