/*
 * Resolves a bus type number against the constant table and carries the result to the device in
 * two steps. The lookups go through one bounds-checked row access, so an unknown number yields
 * defaults instead of an out-of-range read. Selecting only builds a value; the device changes when
 * that value is applied.
 */
#include "hubaccess/bus_types.h"

#include "hubaccess/hlvfun.h"
#include "hubaccess/host_paths.h"

namespace korvix {

const BusTypeInfo* bus_type_info(uint32_t busType) {
    return busType < kBusTypeCount ? &kBusTypes[busType] : nullptr;
}

uint8_t bus_type_class(uint32_t busType) {
    const BusTypeInfo* info = bus_type_info(busType);
    return info ? info->busClass : 2;
}

const char* bus_type_label(uint32_t busType) {
    const BusTypeInfo* info = bus_type_info(busType);
    return info ? info->label : "";
}

bool bus_type_needs_slave_addr(uint32_t busType) {
    const BusTypeInfo* info = bus_type_info(busType);
    return info && info->needsSlave;
}

// The row default for subDevice is true, so the fallback has to clear it explicitly.
BusBehaviour bus_type_behaviour(uint32_t busType) {
    const BusTypeInfo* info = bus_type_info(busType);
    return info ? info->behaviour : BusBehaviour{.subDevice = false};
}

// The zero arguments are placeholders, since only the host type and second billboard flag are
// read. Bus type 9 has no host type, but its flag of 1 makes the result true.
bool bus_type_needs_power_off(uint32_t busType) {
    const BusSelection s = select_bus_type(busType, false, 0, 0);
    return (s.smbusHostType && host_path(*s.smbusHostType).powerCycleAfterVersion) ||
           s.billboard2.value_or(0);
}

BusSelection select_bus_type(uint32_t busType, bool download, uint32_t slaveAddr, uint32_t flashType,
                             uint32_t iteDelayMs) {
    BusSelection s;
    const BusTypeInfo* info = bus_type_info(busType);
    if (!info) return s;
    s.busClass = info->busClass;
    s.smbusHostType = info->smbusHostType;
    const BusSettings& c = download ? info->download : info->read;
    if (c.slave) s.slaveAddr = slaveAddr;
    // Comes after the user's address so that a fixed one wins: bus type 9 yields 0xAC whatever
    // slaveAddr holds.
    if (c.fixedSlave) s.slaveAddr = c.fixedSlave;
    if (c.flashType) s.flashType = flashType;
    if (c.iteDelay) s.iteDelay = iteDelayMs;
    s.pchBridge = c.pchBridge;
    s.bridgeAddr = c.bridgeAddr;
    s.ecVariant = c.ecVariant;
    s.billboard1 = c.billboard1;
    s.billboard2 = c.billboard2;
    return s;
}

// Each test asks whether a value is present, not whether it is nonzero: a pchBridge of 0 (bus type
// 4, read) is still written and replaces the 1 its download stored. Absent values keep what the
// device already had.
void apply_bus_selection(CHlvFun& device, const BusSelection& s) {
    if (s.smbusHostType) device.SmbusHostType = *s.smbusHostType;
    if (s.ecVariant) device.m_byECVariant = static_cast<uint8_t>(*s.ecVariant);
    if (s.pchBridge) device.m_byPchBridge = static_cast<uint8_t>(*s.pchBridge);
    if (s.bridgeAddr) device.m_dwBridgeAddr = *s.bridgeAddr;
    if (s.billboard1) device.m_byBillboard1 = static_cast<uint8_t>(*s.billboard1);
    if (s.billboard2) device.m_byBillboard2 = static_cast<uint8_t>(*s.billboard2);
    if (s.iteDelay) device.m_dwITEDelay = *s.iteDelay;
}

} // namespace korvix
