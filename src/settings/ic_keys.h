// Section and entry names of the IC setting file, and the one entry of the
// tool configuration file that names it. All lookups go through these. The
// entries the CUserIni readers take are listed once more, with their width
// and default, in kUserKeys at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>

namespace korvix::ic_keys {

// Shared by the IC setting file and the tool configuration file.
inline constexpr char kConfigSection[] = "Korvix Config";
inline constexpr char kVendorSection[] = "Vendor Info M1";

// Tool configuration file: its usual name, and the IC setting file in use.
inline constexpr char kConfigFileName[] = "config.ini";
inline constexpr char kIniName[] = "Ini Name";

// IC type entries ("Korvix Config").
inline constexpr char kProjectType[] = "Project Type";
inline constexpr char kBusType[] = "Bus Type";
inline constexpr char kCustomizeSilence[] = "Customize Silence";
inline constexpr char kDefBin[] = "Def Bin";

// Flow and bus settings ("Korvix Config").
inline constexpr char kSmbusHostType[] = "SMBUS Host Type";
inline constexpr char kVdmEnable[] = "VDM Enable";
inline constexpr char kCheckStatusEnable[] = "Check Status Enable";
inline constexpr char kChangeMcuClkEnable[] = "Change MCU Clk Enable";
inline constexpr char kChangeMcuClkValue[] = "Change MCU Clk Value";
inline constexpr char kSmBusDlMode[] = "SM Bus DL Mode";
inline constexpr char kSmBusSlaveAddrRom[] = "SM Bus Slave Addr Rom";
inline constexpr char kSmBusSlaveAddrFlash[] = "SM Bus Slave Addr Flash";
inline constexpr char kSmBusSlaveAddr[] = "SM Bus Slave Addr";
inline constexpr char kPchSmHostBus[] = "PCH SM Host Bus";
inline constexpr char kPchSmHostDev[] = "PCH SM Host Dev";
inline constexpr char kPchSmHostFunc[] = "PCH SM Host Func";
inline constexpr char kFlashType[] = "Flash Type";
inline constexpr char kGpioControl[] = "GPIO Control";
inline constexpr char kT907IdleTime[] = "T907 idle time";
inline constexpr char kT907ProtocolIdleTime[] = "T907 protocol idle time";
inline constexpr char kIcPid[] = "IC PID";
inline constexpr char kCheckIcPid[] = "Check IC PID";
inline constexpr char kT907EcSlaveAddr[] = "T907 EC Slave Addr";
inline constexpr char kIteHidVid[] = "ITE Hid VID";
inline constexpr char kIteHidPid[] = "ITE Hid PID";
inline constexpr char kRetryCnt[] = "Retry Cnt";
inline constexpr char kEraseTimeout[] = "Erase Timeout";
inline constexpr char kReadDelay[] = "Read Delay";
inline constexpr char kWriteDelay[] = "Write Delay";
inline constexpr char kDelayAfterSetDl[] = "Delay After SetDL";
inline constexpr char kEecsPullUp[] = "EECS PULL UP";
inline constexpr char kWaitTime[] = "Wait Time";

// Flash and flow switches ("Vendor Info M1").
inline constexpr char kPreOffset[] = "PreOffset";
inline constexpr char kFlashCodeSize[] = "Flash CodeSize";
inline constexpr char kFlashBlockSize[] = "Flash BlockSize";
inline constexpr char kDisableReset2Rom[] = "DisableReset2Rom";
inline constexpr char kDisableVerify[] = "DisableVerify";
inline constexpr char kCheckFwVerAfterIsp[] = "Check FWVer After ISP";
inline constexpr char kForceReset2Flash[] = "ForceReset2Flash";
inline constexpr char kCheckDeviceAfterDl[] = "Check Device After DL";
inline constexpr char kSkipBlankUnits[] = "Skip Blank Units";

// One row per CUserIni reader, in the order of UserKey. A row without a
// default keeps the caller's value when its entry is missing.
enum class UserKey : uint8_t {
    SmbusHostType,
    VdmEnable,
    CheckStatusEnable,
    ChangeMcuClkEnable,
    ChangeMcuClkValue,
    SmBusDlMode,
    SmBusSlaveAddrRom,
    SmBusSlaveAddrFlash,
    SmBusSlaveAddr,
    PchSmHostBus,
    PchSmHostDev,
    PchSmHostFunc,
    FlashType,
    GpioControl,
    T907IdleTime,
    T907ProtocolIdleTime,
    IcPid,
    CheckIcPid,
    T907EcSlaveAddr,
    IteHidVid,
    IteHidPid,
    RetryCnt,
    EraseTimeout,
    ReadDelay,
    WriteDelay,
    DelayAfterSetDl,
    EecsPullUp,
    WaitTime,
    PreOffset,
    FlashCodeSize,
    FlashBlockSize,
    DisableReset2Rom,
    DisableVerify,
    CheckFwVerAfterIsp,
    ForceReset2Flash,
    CheckDeviceAfterDl,
    SkipBlankUnits,
    Count // not a key
};

struct UserKeyRow {
    UserKey key;
    const char* section;
    const char* name;
    uint8_t bytes; // width of the variable read into: 1 or 4
    std::optional<uint32_t> def;
};

inline constexpr std::nullopt_t kKeepsCallersValue = std::nullopt;

// clang-format off
inline constexpr UserKeyRow kUserKeys[] = {
    {UserKey::SmbusHostType,        kConfigSection, kSmbusHostType,        4, kKeepsCallersValue},
    {UserKey::VdmEnable,            kConfigSection, kVdmEnable,            4, kKeepsCallersValue},
    {UserKey::CheckStatusEnable,    kConfigSection, kCheckStatusEnable,    4, kKeepsCallersValue},
    {UserKey::ChangeMcuClkEnable,   kConfigSection, kChangeMcuClkEnable,   4, kKeepsCallersValue},
    {UserKey::ChangeMcuClkValue,    kConfigSection, kChangeMcuClkValue,    4, kKeepsCallersValue},
    {UserKey::SmBusDlMode,          kConfigSection, kSmBusDlMode,          4, kKeepsCallersValue},
    {UserKey::SmBusSlaveAddrRom,    kConfigSection, kSmBusSlaveAddrRom,    4, kKeepsCallersValue},
    {UserKey::SmBusSlaveAddrFlash,  kConfigSection, kSmBusSlaveAddrFlash,  4, kKeepsCallersValue},
    {UserKey::SmBusSlaveAddr,       kConfigSection, kSmBusSlaveAddr,       4, kKeepsCallersValue},
    {UserKey::PchSmHostBus,         kConfigSection, kPchSmHostBus,         1, kKeepsCallersValue},
    {UserKey::PchSmHostDev,         kConfigSection, kPchSmHostDev,         1, kKeepsCallersValue},
    {UserKey::PchSmHostFunc,        kConfigSection, kPchSmHostFunc,        1, kKeepsCallersValue},
    {UserKey::FlashType,            kConfigSection, kFlashType,            4, 1},
    {UserKey::GpioControl,          kConfigSection, kGpioControl,          4, 0},
    {UserKey::T907IdleTime,         kConfigSection, kT907IdleTime,         4, kKeepsCallersValue},
    {UserKey::T907ProtocolIdleTime, kConfigSection, kT907ProtocolIdleTime, 4, kKeepsCallersValue},
    {UserKey::IcPid,                kConfigSection, kIcPid,                4, kKeepsCallersValue},
    {UserKey::CheckIcPid,           kConfigSection, kCheckIcPid,           4, kKeepsCallersValue},
    {UserKey::T907EcSlaveAddr,      kConfigSection, kT907EcSlaveAddr,      4, kKeepsCallersValue},
    {UserKey::IteHidVid,            kConfigSection, kIteHidVid,            4, kKeepsCallersValue},
    {UserKey::IteHidPid,            kConfigSection, kIteHidPid,            4, kKeepsCallersValue},
    {UserKey::RetryCnt,             kConfigSection, kRetryCnt,             4, 0},
    {UserKey::EraseTimeout,         kConfigSection, kEraseTimeout,         4, 25000},
    {UserKey::ReadDelay,            kConfigSection, kReadDelay,            4, 50},
    {UserKey::WriteDelay,           kConfigSection, kWriteDelay,           4, 10},
    {UserKey::DelayAfterSetDl,      kConfigSection, kDelayAfterSetDl,      4, 3000},
    {UserKey::EecsPullUp,           kConfigSection, kEecsPullUp,           4, 0},
    {UserKey::WaitTime,             kConfigSection, kWaitTime,             4, 5000},
    {UserKey::PreOffset,            kVendorSection, kPreOffset,            1, 0},
    {UserKey::FlashCodeSize,        kVendorSection, kFlashCodeSize,        4, 0},
    {UserKey::FlashBlockSize,       kVendorSection, kFlashBlockSize,       4, 4096},
    {UserKey::DisableReset2Rom,     kVendorSection, kDisableReset2Rom,     1, 0},
    {UserKey::DisableVerify,        kVendorSection, kDisableVerify,        1, 0},
    {UserKey::CheckFwVerAfterIsp,   kVendorSection, kCheckFwVerAfterIsp,   1, 0},
    {UserKey::ForceReset2Flash,     kVendorSection, kForceReset2Flash,     1, 0},
    {UserKey::CheckDeviceAfterDl,   kVendorSection, kCheckDeviceAfterDl,   4, 1},
    {UserKey::SkipBlankUnits,       kVendorSection, kSkipBlankUnits,       1, 1},
};
// clang-format on

constexpr const UserKeyRow& row_of(UserKey key) {
    return kUserKeys[static_cast<size_t>(key)];
}

namespace detail {
constexpr bool rows_in_key_order() {
    if (std::size(kUserKeys) != static_cast<size_t>(UserKey::Count)) return false;
    for (size_t i = 0; i < std::size(kUserKeys); ++i)
        if (static_cast<size_t>(kUserKeys[i].key) != i ||
            (kUserKeys[i].bytes != 1 && kUserKeys[i].bytes != 4))
            return false;
    return true;
}
static_assert(rows_in_key_order(), "kUserKeys: one row per UserKey, in its order, 1 or 4 bytes wide");
} // namespace detail

// The variable a key is read into.
template <UserKey K> using value_t = std::conditional_t<row_of(K).bytes == 1, uint8_t, uint32_t>;

// A key's own default, for reading it with no IC setting file loaded. A row
// that keeps the caller's value has none: naming it here does not compile.
template <UserKey K> inline constexpr value_t<K> default_of = static_cast<value_t<K>>(row_of(K).def.value());

} // namespace korvix::ic_keys
