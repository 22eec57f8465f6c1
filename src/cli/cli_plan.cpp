#include "cli/cli_plan.h"

#include "cli/hubstr.h"

#include <array>

namespace korvix {
namespace {

constexpr uint8_t kUsb = 0, kSm = 2, kCc = 3;
constexpr uint8_t kFlashProject = 1;

// The settings one command column makes on the device object.
struct Column {
    bool slave = false; // the converted slave address
    bool flash = false; // the parsed flash type
    std::optional<uint32_t> pch_bridge, bridge_addr, ec_variant, billboard1, billboard2, fixed_slave;
};

struct BusRow {
    uint8_t bus_class;
    bool x_slave; // " -X " takes a slave address word
    std::optional<uint32_t> host_type;
    Column read; // I, P, R, V
    Column x;
};

constexpr Column kSlave{.slave = true};
constexpr Column kSlaveFlash{.slave = true, .flash = true};
constexpr Column kSlaveEc0{.slave = true, .ec_variant = 0};
constexpr Column kSlaveFlashEc0{.slave = true, .flash = true, .ec_variant = 0};

// Indexed by bus type; the numbers are shared with the dialog's bus type list.
const std::array<BusRow, 28> kBusRows = {{
    {kSm, true, 0, kSlave, kSlaveFlash},    // 0 SM bus cable
    {kUsb, false, {}, {}, {.flash = true}}, // 1 USB billboard
    {kCc, false, {}, {}, {.flash = true}},  // 2 Type-C CC
    {kSm,
     true,
     1,
     {.slave = true, .pch_bridge = 0}, // 3 PCH SM bus
     {.slave = true, .flash = true, .pch_bridge = 0}},
    {kSm,
     true,
     3,
     {.slave = true, .pch_bridge = 0}, // 4 SPB SM bus
     {.slave = true, .flash = true, .pch_bridge = 1}},
    {kSm, true, 4, kSlave, kSlaveFlash},                                    // 5 TARN EC
    {kUsb, false, {}, {.billboard1 = 1}, {.flash = true, .billboard1 = 1}}, // 6 T907 billboard
    {kSm, true, 5, kSlave, kSlaveFlash},                                    // 7 QSK EC
    {kSm,
     true,
     6,
     {.slave = true, .ec_variant = 3}, // 8 T907 EC I2C
     {.slave = true, .flash = true, .ec_variant = 3}},
    {kUsb,
     false,
     {},
     {.billboard2 = 1, .fixed_slave = 0xAC}, // 9 QSK billboard
     {.flash = true, .billboard2 = 1, .fixed_slave = 0xAC}},
    {kSm, true, 7, kSlave, kSlaveFlash},        // 10 BRENVIK EC
    {kSm, true, 8, kSlave, kSlaveFlash},        // 11 VLD EC
    {kSm, true, 6, kSlaveEc0, kSlaveFlashEc0},  // 12 KX220 EC I2C
    {kSm, true, 9, kSlave, kSlaveFlash},        // 13 ITE PCH SM bus
    {kSm, true, 2, kSlave, kSlaveFlash},        // 14 HID to I2C
    {kSm, true, 10, kSlaveEc0, kSlaveFlashEc0}, // 15 Pellam EC
    {kSm, true, 11, kSlaveEc0, kSlaveFlashEc0}, // 16 SARVO EC
    {kSm, true, 12, kSlaveFlash, kSlaveFlash},  // 17 Grelo EC
    {kSm,
     true,
     13,
     {.slave = true, .flash = true, .ec_variant = 2}, // 18 Fenna EC
     {.slave = true, .flash = true, .ec_variant = 2}},
    {kSm, true, 14, kSlaveFlash, kSlaveFlash}, // 19 Doruvan EC
    {kSm, true, 15, kSlaveFlash, kSlaveFlash}, // 20 Calvex EC
    {kSm,
     true,
     1,
     {.slave = true, .flash = true, .pch_bridge = 1}, // 21 Ostra PCH SM bus
     {.slave = true, .flash = true, .pch_bridge = 1}},
    {kSm,
     true,
     3,
     {.slave = true, .flash = true, .pch_bridge = 1, .bridge_addr = 0xFDAE0508}, // 22 Belvo SPB
     {.slave = true, .flash = true, .pch_bridge = 1, .bridge_addr = 0xFDAE0508}},
    {kSm,
     true,
     3,
     {.slave = true, .flash = true, .pch_bridge = 1, .bridge_addr = 0xFDAF0538}, // 23 Ql22M SPB
     {.slave = true, .flash = true, .pch_bridge = 1, .bridge_addr = 0xFDAF0538}},
    {kSm,
     true,
     16,
     {.slave = true, .flash = true, .ec_variant = 1}, // 24 Ylvra EC
     {.slave = true, .flash = true, .ec_variant = 1}},
    {kSm, true, 17, kSlave, kSlaveFlash},                                                 // 25 Kethra EC
    {kSm, true, 18, kSlaveFlash, kSlaveFlash},                                            // 26 TARN EX EC
    {kCc, false, {}, {.flash = true, .billboard2 = 1}, {.flash = true, .billboard2 = 1}}, // 27 ZANTOR CC
}};

void apply(const Column& c, uint32_t slave, uint8_t flash_type, CliPlan& plan) {
    if (c.slave) plan.slave_addr = slave;
    if (c.fixed_slave) plan.slave_addr = c.fixed_slave;
    if (c.flash) plan.flash_type = flash_type;
    plan.pch_bridge = c.pch_bridge;
    plan.bridge_addr = c.bridge_addr;
    plan.ec_variant = c.ec_variant;
    plan.billboard1 = c.billboard1;
    plan.billboard2 = c.billboard2;
}

} // namespace

bool bus_type_needs_slave(uint8_t bus_type) {
    return bus_type < kBusRows.size() && kBusRows[bus_type].x_slave;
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
    if (bus_type >= kBusRows.size()) {
        plan.bus_class = kSm; // an unknown bus type gets an SM-bus device and no settings
        return plan;
    }
    const BusRow& row = kBusRows[bus_type];
    plan.bus_class = row.bus_class;
    plan.smbus_host_type = row.host_type;
    plan.dl_mode = 0;
    apply(command == 'X' ? row.x : row.read, slave, flash_type, plan);
    return plan;
}

} // namespace korvix
