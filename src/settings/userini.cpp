#include "settings/userini.h"

#include "settings/ic_keys.h"

namespace korvix {

using namespace ic_keys;

bool CUserIni::ReadDefault(const char* section, const char* name, uint32_t* value, int32_t def) const {
    if (!value) return false;
    *value = static_cast<uint32_t>(ReadInt(SectionIndex(section), name, def));
    return true;
}

bool CUserIni::ReadDefault(const char* section, const char* name, uint8_t* value, int32_t def) const {
    if (!value) return false;
    *value = static_cast<uint8_t>(ReadInt(SectionIndex(section), name, def));
    return true;
}

bool CUserIni::ReadCurrent(const char* section, const char* name, uint32_t* value) const {
    return value && ReadDefault(section, name, value, static_cast<int32_t>(*value));
}

bool CUserIni::ReadCurrent(const char* section, const char* name, uint8_t* value) const {
    return value && ReadDefault(section, name, value, *value);
}

// CUserIni

bool CUserIni::GetSmbusHostType(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kSmbusHostType, value);
}
bool CUserIni::GetVdmEnable(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kVdmEnable, value);
}
bool CUserIni::GetCheckStatusEnable(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kCheckStatusEnable, value);
}
bool CUserIni::GetChangeMcuClkEnable(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kChangeMcuClkEnable, value);
}
bool CUserIni::GetChangeMcuClkValue(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kChangeMcuClkValue, value);
}
bool CUserIni::GetSmBusDlMode(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kSmBusDlMode, value);
}
bool CUserIni::GetSmBusSlaveAddrRom(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kSmBusSlaveAddrRom, value);
}
bool CUserIni::GetSmBusSlaveAddrFlash(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kSmBusSlaveAddrFlash, value);
}
bool CUserIni::GetSmBusSlaveAddr(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kSmBusSlaveAddr, value);
}
bool CUserIni::GetPchSmHostBus(uint8_t* value) const {
    return ReadCurrent(kConfigSection, kPchSmHostBus, value);
}
bool CUserIni::GetPchSmHostDev(uint8_t* value) const {
    return ReadCurrent(kConfigSection, kPchSmHostDev, value);
}
bool CUserIni::GetPchSmHostFunc(uint8_t* value) const {
    return ReadCurrent(kConfigSection, kPchSmHostFunc, value);
}

// CUserIni2

bool CUserIni2::GetFlashType(uint32_t* value) const {
    return ReadDefault(kConfigSection, kFlashType, value, 1);
}
bool CUserIni2::GetGpioControl(uint32_t* value) const {
    return ReadDefault(kConfigSection, kGpioControl, value, 0);
}
bool CUserIni2::GetT907IdleTime(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kT907IdleTime, value);
}
bool CUserIni2::GetT907ProtocolIdleTime(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kT907ProtocolIdleTime, value);
}
bool CUserIni2::GetIcPid(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kIcPid, value);
}
bool CUserIni2::GetCheckIcPid(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kCheckIcPid, value);
}
bool CUserIni2::GetT907EcSlaveAddr(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kT907EcSlaveAddr, value);
}
bool CUserIni2::GetIteHidVid(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kIteHidVid, value);
}
bool CUserIni2::GetIteHidPid(uint32_t* value) const {
    return ReadCurrent(kConfigSection, kIteHidPid, value);
}

// CUserIni3

bool CUserIni3::GetRetryCnt(uint32_t* value) const {
    return ReadDefault(kConfigSection, kRetryCnt, value, 0);
}
bool CUserIni3::GetEraseTimeout(uint32_t* value) const {
    return ReadDefault(kConfigSection, kEraseTimeout, value, 25000);
}
bool CUserIni3::GetReadDelay(uint32_t* value) const {
    return ReadDefault(kConfigSection, kReadDelay, value, 50);
}
bool CUserIni3::GetWriteDelay(uint32_t* value) const {
    return ReadDefault(kConfigSection, kWriteDelay, value, 10);
}
bool CUserIni3::GetDelayAfterSetDl(uint32_t* value) const {
    return ReadDefault(kConfigSection, kDelayAfterSetDl, value, 3000);
}
bool CUserIni3::GetEecsPullUp(uint32_t* value) const {
    return ReadDefault(kConfigSection, kEecsPullUp, value, 0);
}
bool CUserIni3::GetWaitTime(uint32_t* value) const {
    return ReadDefault(kConfigSection, kWaitTime, value, 5000);
}

// CUserIni4

bool CUserIni4::GetPreOffset(uint8_t* value) const {
    return ReadDefault(kVendorSection, kPreOffset, value, 0);
}
bool CUserIni4::GetFlashCodeSize(uint32_t* value) const {
    return ReadDefault(kVendorSection, kFlashCodeSize, value, 0);
}
bool CUserIni4::GetFlashBlockSize(uint32_t* value) const {
    return ReadDefault(kVendorSection, kFlashBlockSize, value, 4096);
}
bool CUserIni4::GetDisableReset2Rom(uint8_t* value) const {
    return ReadDefault(kVendorSection, kDisableReset2Rom, value, 0);
}
bool CUserIni4::GetDisableVerify(uint8_t* value) const {
    return ReadDefault(kVendorSection, kDisableVerify, value, 0);
}
bool CUserIni4::GetCheckFwVerAfterIsp(uint8_t* value) const {
    return ReadDefault(kVendorSection, kCheckFwVerAfterIsp, value, 0);
}
bool CUserIni4::GetForceReset2Flash(uint8_t* value) const {
    return ReadDefault(kVendorSection, kForceReset2Flash, value, 0);
}
bool CUserIni4::GetCheckDeviceAfterDl(uint32_t* value) const {
    return ReadDefault(kVendorSection, kCheckDeviceAfterDl, value, 1);
}

bool CUserIni4::SetFlashCodeSize(uint32_t value) {
    return WriteInt(kVendorSection, kFlashCodeSize, static_cast<int32_t>(value));
}

} // namespace korvix
