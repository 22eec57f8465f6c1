// Readers of the IC setting file, one per entry. Each looks its section up
// again, reads the entry as a number (0x hex, leading 0 octal, else decimal)
// and stores it into the caller's variable, truncated to the variable's width.
// Readers without a default of their own keep the caller's value when the
// entry is missing. All return false, reading nothing, for a null variable.
#pragma once

#include "settings/inifile.h"

#include <cstdint>

namespace korvix {

// SM-bus host path and addresses.
class CUserIni : public CIniFile {
  public:
    using CIniFile::CIniFile;

    bool GetSmbusHostType(uint32_t* value) const;
    bool GetVdmEnable(uint32_t* value) const;
    bool GetCheckStatusEnable(uint32_t* value) const;
    bool GetChangeMcuClkEnable(uint32_t* value) const;
    bool GetChangeMcuClkValue(uint32_t* value) const;
    bool GetSmBusDlMode(uint32_t* value) const;
    bool GetSmBusSlaveAddrRom(uint32_t* value) const;
    bool GetSmBusSlaveAddrFlash(uint32_t* value) const;
    bool GetSmBusSlaveAddr(uint32_t* value) const;
    bool GetPchSmHostBus(uint8_t* value) const;
    bool GetPchSmHostDev(uint8_t* value) const;
    bool GetPchSmHostFunc(uint8_t* value) const;

  protected:
    // The caller's value is the default.
    bool ReadCurrent(const char* section, const char* name, uint32_t* value) const;
    bool ReadCurrent(const char* section, const char* name, uint8_t* value) const;
    bool ReadDefault(const char* section, const char* name, uint32_t* value, int32_t def) const;
    bool ReadDefault(const char* section, const char* name, uint8_t* value, int32_t def) const;
};

// Flash kind, chip identity and bridge devices.
class CUserIni2 : public CUserIni {
  public:
    using CUserIni::CUserIni;

    bool GetFlashType(uint32_t* value) const;
    bool GetGpioControl(uint32_t* value) const;
    bool GetT907IdleTime(uint32_t* value) const;
    bool GetT907ProtocolIdleTime(uint32_t* value) const;
    bool GetIcPid(uint32_t* value) const;
    bool GetCheckIcPid(uint32_t* value) const;
    bool GetT907EcSlaveAddr(uint32_t* value) const;
    bool GetIteHidVid(uint32_t* value) const;
    bool GetIteHidPid(uint32_t* value) const;
};

// Retries, delays and time-outs.
class CUserIni3 : public CUserIni2 {
  public:
    using CUserIni2::CUserIni2;

    bool GetRetryCnt(uint32_t* value) const;
    bool GetEraseTimeout(uint32_t* value) const;
    bool GetReadDelay(uint32_t* value) const;
    bool GetWriteDelay(uint32_t* value) const;
    bool GetDelayAfterSetDl(uint32_t* value) const;
    bool GetEecsPullUp(uint32_t* value) const;
    bool GetWaitTime(uint32_t* value) const;
};

// Flash layout and the switches of the update flows.
class CUserIni4 : public CUserIni3 {
  public:
    using CUserIni3::CUserIni3;

    bool GetPreOffset(uint8_t* value) const;
    bool GetFlashCodeSize(uint32_t* value) const;
    bool GetFlashBlockSize(uint32_t* value) const;
    bool GetDisableReset2Rom(uint8_t* value) const;
    bool GetDisableVerify(uint8_t* value) const;
    bool GetCheckFwVerAfterIsp(uint8_t* value) const;
    bool GetForceReset2Flash(uint8_t* value) const;
    bool GetCheckDeviceAfterDl(uint32_t* value) const;

    // Changes only the loaded content; the IC setting file is never rewritten.
    bool SetFlashCodeSize(uint32_t value);
};

} // namespace korvix
