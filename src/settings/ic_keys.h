// Section and entry names of the IC setting file, and the one entry of the
// tool configuration file that names it. All lookups go through these.
#pragma once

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

} // namespace korvix::ic_keys
