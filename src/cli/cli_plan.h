// What one command-line operation does to the device object, as data: the
// executor decides it, the application carries it out on the device object.
#pragma once

#include "device/device_choice.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvix {

struct CliPlan {
    char command = 0;         // 'S', 'C', 'U', 'E', 'I', 'R', 'V', 'P' or 'X'
    uint8_t project_type = 1; // always flash
    std::string path;         // the file to write or to read into
    // Bus class and device settings; a setting that is absent stays as the
    // rebuilt device object has it.
    DeviceChoice choice;
    std::optional<uint8_t> busType; // the bus type the command named, if it named one

    bool operator==(const CliPlan&) const = default;
};

// The device side of the command line, implemented on top of the device object.
class CliDevice {
  public:
    virtual ~CliDevice() = default;
    // Sets the project type and BusClass of the plan, rebuilds the device
    // object (which clears g_dwErrorCode), hands it the plan's choice and
    // runs the device command dispatch with plan.command and plan.path.
    virtual void Run(const CliPlan& plan) = 0;
};

// The plan for a parsed command; nothing for 'H' and unknown codes, which only
// print the usage.
std::optional<CliPlan> make_cli_plan(uint8_t command, uint8_t bus_type, uint8_t flash_type,
                                     const std::string& slave_text, uint8_t host_override,
                                     const std::string& path);

} // namespace korvix
