#include "cli/cli_plan.h"

#include "cli/hubstr.h"
#include "hubaccess/bus_types.h"

namespace korvix {
namespace {

constexpr uint8_t kUsb = 0, kSm = 2, kCc = 3;
constexpr uint8_t kFlashProject = 1;

void apply(const BusSettings& c, uint32_t slave, uint8_t flash_type, CliPlan& plan) {
    if (c.slave) plan.slave_addr = slave;
    if (c.fixedSlave) plan.slave_addr = c.fixedSlave;
    if (c.flashType) plan.flash_type = flash_type;
    plan.pch_bridge = c.pchBridge;
    plan.bridge_addr = c.bridgeAddr;
    plan.ec_variant = c.ecVariant;
    plan.billboard1 = c.billboard1;
    plan.billboard2 = c.billboard2;
}

} // namespace

bool bus_type_needs_slave(uint8_t bus_type) {
    return bus_type_needs_slave_addr(bus_type);
}

std::optional<CliPlan> make_cli_plan(uint8_t command, uint8_t bus_type, uint8_t flash_type,
                                     const std::string& slave_text, uint8_t host_override,
                                     const std::string& path) {
    CliPlan plan;
    plan.command = static_cast<char>(command);
    plan.project_type = kFlashProject;
    plan.path = path;
    const uint32_t slave = CHubStr::AddrToInt(slave_text);
    switch (command) {
    case 'S':
        plan.bus_class = kSm;
        plan.smbus_host_type = 0;
        plan.slave_addr = slave;
        return plan;
    case 'C':
        plan.bus_class = kCc;
        return plan;
    case 'U':
        plan.bus_class = kUsb;
        return plan;
    case 'E':
        plan.bus_class = kSm;
        plan.smbus_host_type = host_override;
        plan.slave_addr = slave;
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
    const BusTypeInfo* row = bus_type_info(bus_type);
    if (!row) {
        plan.bus_class = kSm; // an unknown bus type gets an SM-bus device and no settings
        return plan;
    }
    plan.bus_class = row->busClass;
    plan.smbus_host_type = row->smbusHostType;
    plan.dl_mode = 0;
    apply(command == 'X' ? row->download : row->read, slave, flash_type, plan);
    return plan;
}

} // namespace korvix
