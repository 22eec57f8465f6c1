// What one command-line operation does to the device object, as data: the
// executor decides it, the application carries it out on the device object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvix {

struct CliPlan {
    char command = 0;         // 'S', 'C', 'U', 'E', 'I', 'R', 'V', 'P' or 'X'
    uint8_t project_type = 1; // always flash
    uint8_t bus_class = 2;    // 0 USB, 2 SM, 3 CC
    std::string path;         // the file to write or to read into
    // Device settings; a value that is absent stays as the rebuilt device object has it.
    std::optional<uint32_t> smbus_host_type;
    std::optional<uint32_t> slave_addr;
    std::optional<uint32_t> flash_type;
    std::optional<uint32_t> dl_mode; // SM-bus download mode
    std::optional<uint32_t> pch_bridge;
    std::optional<uint32_t> bridge_addr;
    std::optional<uint32_t> billboard1;
    std::optional<uint32_t> billboard2;
    std::optional<uint32_t> ec_variant;

    bool operator==(const CliPlan&) const = default;
};

// The device side of the command line, implemented on top of the device object.
class CliDevice {
  public:
    virtual ~CliDevice() = default;
    // Sets the project type and BusClass of the plan, rebuilds the device
    // object (which clears g_dwErrorCode), applies every setting present in the
    // plan and runs the device command dispatch with plan.command and plan.path.
    virtual void Run(const CliPlan& plan) = 0;
};

// True for the bus types whose " -X " form takes a slave address word.
bool bus_type_needs_slave(uint8_t bus_type);

// The plan for a parsed command; nothing for 'H' and unknown codes, which only
// print the usage.
std::optional<CliPlan> make_cli_plan(uint8_t command, uint8_t bus_type, uint8_t flash_type,
                                     const std::string& slave_text, uint8_t host_override,
                                     const std::string& path);

} // namespace korvix
