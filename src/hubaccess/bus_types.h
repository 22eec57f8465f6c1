// The bus vocabulary: the user's bus type (0 to 27), the bus class it selects,
// and the device settings it applies, as data shared by the command line and
// the update dialog.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>

namespace korvix {

constexpr uint32_t kSmbusHostTypeCount = 19;

// What one bus type stores in the device object; an absent value is left alone.
struct BusSettings {
    bool slave = false;     // the user's slave address
    bool flashType = false; // the user's flash type
    bool iteDelay = false;  // the ITE pre-command delay (dialog field)
    std::optional<uint32_t> fixedSlave{}, pchBridge{}, bridgeAddr{}, ecVariant{}, billboard1{}, billboard2{};
};

// How the dialog and the worker treat a bus type beyond what it stores.
struct BusBehaviour {
    bool twoDevices = false;   // the dialog offers a second device on the same bus
    bool statusButton = false; // Get Status in the one-device layout
    bool ecAddress = false;    // the dialog's EC slave address goes to the device
    bool subDevice = true; // the dialog's sub-device choices (download mode, ROM and flash addresses) apply
    // The platform's CMOS flag register: the update runs after a restart, and
    // the version read ends the cycle.
    std::optional<uint8_t> rebootFlagRegister{};
};

struct BusTypeInfo {
    const char* label;
    uint8_t busClass;                      // BusClass: 0 USB, 2 SM, 3 CC
    bool needsSlave;                       // the user gives a slave address
    std::optional<uint32_t> smbusHostType; // absent: left as the device has it
    BusSettings read;                      // version, status, read and the plain download
    BusSettings download;                  // the " -X " download
    BusBehaviour behaviour{};
};

// Indexed by bus type; the numbers are shared with the dialog's bus type list.
// clang-format off
inline constexpr BusTypeInfo kBusTypes[] = {
    {"SM Bus(SM bus cable)", 2, true, 0, {.slave = true}, {.slave = true, .flashType = true}, {.twoDevices = true}},
    {"USB BillBoard(C to A cable)", 0, false, {}, {}, {.flashType = true}, {.subDevice = false}},
    {"TypeC CC(CC cable)", 3, false, {}, {}, {.flashType = true}},
    {"PCH embedded SM bus(no cable)", 2, true, 1, {.slave = true, .pchBridge = 0},
     {.slave = true, .flashType = true, .pchBridge = 0}, {.twoDevices = true}},
    {"SPB SM bus(no cable)", 2, true, 3, {.slave = true, .pchBridge = 0},
     {.slave = true, .flashType = true, .pchBridge = 1}, {.statusButton = true}},
    {"TARN EC(no cable)", 2, true, 4, {.slave = true}, {.slave = true, .flashType = true}, {.ecAddress = true}},
    {"T907 USB BillBoard(C to A cable)", 0, false, {}, {.billboard1 = 1}, {.flashType = true, .billboard1 = 1}},
    {"QSK EC(no cable)", 2, true, 5, {.slave = true}, {.slave = true, .flashType = true}},
    {"T907 EC I2C(no cable)", 2, true, 6, {.slave = true, .ecVariant = 3},
     {.slave = true, .flashType = true, .ecVariant = 3}},
    {"QSK USB BillBoard(C to A cable)", 0, false, {}, {.fixedSlave = 0xAC, .billboard2 = 1},
     {.flashType = true, .fixedSlave = 0xAC, .billboard2 = 1}},
    {"BRENVIK EC(no cable)", 2, true, 7, {.slave = true}, {.slave = true, .flashType = true}},
    {"VLD EC(no cable)", 2, true, 8, {.slave = true}, {.slave = true, .flashType = true}},
    {"KX220 EC I2C(no cable)", 2, true, 6, {.slave = true, .ecVariant = 0},
     {.slave = true, .flashType = true, .ecVariant = 0}, {.statusButton = true}},
    {"ITE PCH SM bus(no cable)", 2, true, 9, {.slave = true, .iteDelay = true},
     {.slave = true, .flashType = true, .iteDelay = true}},
    {"HID to I2C(no cable)", 2, true, 2, {.slave = true}, {.slave = true, .flashType = true}},
    {"Pellam EC(no cable)", 2, true, 10, {.slave = true, .ecVariant = 0},
     {.slave = true, .flashType = true, .ecVariant = 0}},
    {"SARVO EC(no cable)", 2, true, 11, {.slave = true, .ecVariant = 0},
     {.slave = true, .flashType = true, .ecVariant = 0}},
    {"Grelo EC(no cable)", 2, true, 12, {.slave = true, .flashType = true}, {.slave = true, .flashType = true}},
    {"Fenna EC(no cable)", 2, true, 13, {.slave = true, .flashType = true, .ecVariant = 2},
     {.slave = true, .flashType = true, .ecVariant = 2}},
    {"Doruvan EC(no cable)", 2, true, 14, {.slave = true, .flashType = true}, {.slave = true, .flashType = true}},
    {"Calvex EC(no cable)", 2, true, 15, {.slave = true, .flashType = true}, {.slave = true, .flashType = true}},
    {"Ostra PCH embedded SM bus(no cable)", 2, true, 1, {.slave = true, .flashType = true, .pchBridge = 1},
     {.slave = true, .flashType = true, .pchBridge = 1}},
    {"Ostra Belvo SPB SM bus(no cable)", 2, true, 3,
     {.slave = true, .flashType = true, .pchBridge = 1, .bridgeAddr = 0xFDAE0508},
     {.slave = true, .flashType = true, .pchBridge = 1, .bridgeAddr = 0xFDAE0508},
     {.rebootFlagRegister = 0xFB}},
    {"Ostra Ql22M SPB SM bus(no cable)", 2, true, 3,
     {.slave = true, .flashType = true, .pchBridge = 1, .bridgeAddr = 0xFDAF0538},
     {.slave = true, .flashType = true, .pchBridge = 1, .bridgeAddr = 0xFDAF0538},
     {.rebootFlagRegister = 0xF5}},
    {"Ylvra EC(no cable)", 2, true, 16, {.slave = true, .flashType = true, .ecVariant = 1},
     {.slave = true, .flashType = true, .ecVariant = 1}},
    {"Kethra EC(no cable)", 2, true, 17, {.slave = true}, {.slave = true, .flashType = true}},
    {"TARN EX EC(no cable)", 2, true, 18, {.slave = true, .flashType = true}, {.slave = true, .flashType = true}},
    {"ZANTOR CC(no cable)", 3, false, {}, {.flashType = true, .billboard2 = 1},
     {.flashType = true, .billboard2 = 1}},
};
// clang-format on
constexpr uint32_t kBusTypeCount = static_cast<uint32_t>(std::size(kBusTypes));

// The row of a bus type; null above 27, where the device gets the SM bus and
// no settings.
const BusTypeInfo* bus_type_info(uint32_t busType);
// The bus class a bus type selects: SM (2) above 27.
uint8_t bus_type_class(uint32_t busType);
// The label of a bus type; empty above 27.
const char* bus_type_label(uint32_t busType);
bool bus_type_needs_slave_addr(uint32_t busType);
// Its behaviour; above 27 none of it (one device, no sub-device).
BusBehaviour bus_type_behaviour(uint32_t busType);
// The machine must be powered off after a write: its host path says so (the
// QSK EC), or its second billboard flag.
bool bus_type_needs_power_off(uint32_t busType);

// What choosing a bus type stores, resolved with the user's values.
struct BusSelection {
    uint8_t busClass = 2;
    std::optional<uint32_t> smbusHostType{}, slaveAddr{}, flashType{}, iteDelay{}, pchBridge{}, bridgeAddr{},
        ecVariant{}, billboard1{}, billboard2{};
    bool operator==(const BusSelection&) const = default;
};

// The settings of the " -X " download (download = true) or of every other
// operation; iteDelayMs is stored only where the bus type takes it.
BusSelection select_bus_type(uint32_t busType, bool download, uint32_t slaveAddr, uint32_t flashType,
                             uint32_t iteDelayMs = 0);

class CHlvFun;
// Stores the binding's part of a selection (host type, EC variant, bridge,
// billboard flags, ITE delay); slave address and flash type belong to the flow object.
void apply_bus_selection(CHlvFun& device, const BusSelection& selection);

} // namespace korvix
