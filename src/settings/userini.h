// Readers of the IC setting file: Read for any row of ic_keys::kUserKeys,
// and a named reader for the rows that code outside the flows reads. Each
// looks its section up again, reads the entry as a number (0x hex, leading 0
// octal, else decimal) and stores it into the caller's variable, truncated to
// the variable's width. Rows without a default of their own keep the caller's
// value when the entry is missing. All return false, reading nothing, for a
// null variable.
#pragma once

#include "settings/ic_keys.h"
#include "settings/inifile.h"

#include <cstdint>

namespace korvix {

// SM-bus host path and addresses.
class CUserIni : public CIniFile {
  public:
    using CIniFile::CIniFile;

    bool GetSmbusHostType(uint32_t* value) const { return Get<ic_keys::UserKey::SmbusHostType>(value); }
    bool GetVdmEnable(uint32_t* value) const { return Get<ic_keys::UserKey::VdmEnable>(value); }
    bool GetCheckStatusEnable(uint32_t* value) const {
        return Get<ic_keys::UserKey::CheckStatusEnable>(value);
    }
    bool GetChangeMcuClkEnable(uint32_t* value) const {
        return Get<ic_keys::UserKey::ChangeMcuClkEnable>(value);
    }
    bool GetChangeMcuClkValue(uint32_t* value) const {
        return Get<ic_keys::UserKey::ChangeMcuClkValue>(value);
    }
    bool GetSmBusDlMode(uint32_t* value) const { return Get<ic_keys::UserKey::SmBusDlMode>(value); }
    bool GetSmBusSlaveAddrRom(uint32_t* value) const {
        return Get<ic_keys::UserKey::SmBusSlaveAddrRom>(value);
    }
    bool GetSmBusSlaveAddrFlash(uint32_t* value) const {
        return Get<ic_keys::UserKey::SmBusSlaveAddrFlash>(value);
    }
    bool GetSmBusSlaveAddr(uint32_t* value) const { return Get<ic_keys::UserKey::SmBusSlaveAddr>(value); }
    bool GetPchSmHostBus(uint8_t* value) const { return Get<ic_keys::UserKey::PchSmHostBus>(value); }
    bool GetPchSmHostDev(uint8_t* value) const { return Get<ic_keys::UserKey::PchSmHostDev>(value); }
    bool GetPchSmHostFunc(uint8_t* value) const { return Get<ic_keys::UserKey::PchSmHostFunc>(value); }

    // The entry of one row. Also false for a variable of another width than
    // the row's.
    bool Read(ic_keys::UserKey key, uint32_t* value) const;
    bool Read(ic_keys::UserKey key, uint8_t* value) const;

  protected:
    // The named readers: a reader whose variable is not its row's width does
    // not compile.
    template <ic_keys::UserKey K> bool Get(ic_keys::value_t<K>* value) const { return Read(K, value); }
};

// Flash kind, chip identity and bridge devices.
class CUserIni2 : public CUserIni {
  public:
    using CUserIni::CUserIni;

    bool GetFlashType(uint32_t* value) const { return Get<ic_keys::UserKey::FlashType>(value); }
    bool GetGpioControl(uint32_t* value) const { return Get<ic_keys::UserKey::GpioControl>(value); }
    bool GetT907IdleTime(uint32_t* value) const { return Get<ic_keys::UserKey::T907IdleTime>(value); }
    bool GetT907ProtocolIdleTime(uint32_t* value) const {
        return Get<ic_keys::UserKey::T907ProtocolIdleTime>(value);
    }
    bool GetIcPid(uint32_t* value) const { return Get<ic_keys::UserKey::IcPid>(value); }
    bool GetCheckIcPid(uint32_t* value) const { return Get<ic_keys::UserKey::CheckIcPid>(value); }
};

// Retries, delays and time-outs: only the flows read them, through Read, so
// their level has no reader of its own.
using CUserIni3 = CUserIni2;

// Flash layout and the switches of the update flows.
class CUserIni4 : public CUserIni3 {
  public:
    using CUserIni2::CUserIni2;

    bool GetPreOffset(uint8_t* value) const { return Get<ic_keys::UserKey::PreOffset>(value); }
    bool GetFlashCodeSize(uint32_t* value) const { return Get<ic_keys::UserKey::FlashCodeSize>(value); }

    // Changes only the loaded content; the IC setting file is never rewritten.
    bool SetFlashCodeSize(uint32_t value);
};

} // namespace korvix
