#include "cli/cli_plan.h"

#include "cli/hubstr.h"
#include "settings/ictypeini.h"

namespace korvix {

std::optional<CliPlan> make_cli_plan(uint8_t command, uint8_t bus_type, uint8_t flash_type,
                                     const std::string& slave_text, uint8_t host_override,
                                     const std::string& path) {
    CliPlan plan;
    plan.command = static_cast<char>(command);
    plan.project_type = PROJECT_FLASH;
    plan.path = path;
    const uint32_t slave = CHubStr::AddrToInt(slave_text);
    switch (command) {
    case 'S':
        plan.choice.bus = {.busClass = BUS_CLASS_SM, .smbusHostType = 0, .slaveAddr = slave};
        return plan;
    case 'C':
        plan.choice.bus = {.busClass = BUS_CLASS_CC};
        return plan;
    case 'U':
        plan.choice.bus = {.busClass = BUS_CLASS_USB};
        return plan;
    case 'E':
        plan.choice.bus = {.busClass = BUS_CLASS_SM, .smbusHostType = host_override, .slaveAddr = slave};
        return plan;
    case 'I':
    case 'R':
    case 'V':
    case 'P':
    case 'X':
        break;
    default:
        return std::nullopt;
    }
    // An unknown bus type gets an SM-bus device and no settings.
    plan.busType = bus_type;
    plan.choice.bus = select_bus_type(bus_type, command == 'X', slave, flash_type);
    plan.choice.bus.iteDelay.reset(); // a field of the dialog only
    if (bus_type_info(bus_type)) plan.choice.dlMode = 0;
    return plan;
}

} // namespace korvix
