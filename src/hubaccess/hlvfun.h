// The binding to the outside hub access libraries: loading, the table of
// bound exports, one HH_ wrapper per export the flows use, and the dispatch of
// vendor commands over the SM-bus host paths.
//
// Every wrapper returns 1 for success and 0 for failure, whatever the export's
// own convention: HalHubLib exports succeed with 0, VoDided exports with
// nonzero. A wrapper whose export is not bound returns 0.
#pragma once

#include "hubaccess/device_settings.h"
#include "hubaccess/host_paths.h"
#include "hubaccess/hub_exports.h"
#include "platform/dynlib.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvix {

struct BusSelection;

// One pointer per export, named as the export; null when it is not bound.
struct HubAccessTable {
#define KORVIX_HLV_TABLE_ENTRY(ret, name, params, args) PFN_##name name = nullptr;
    KORVIX_HALHUB_EXPORTS(KORVIX_HLV_TABLE_ENTRY)
    KORVIX_VODIDED_EXPORTS(KORVIX_HLV_TABLE_ENTRY)
    KORVIX_ITE_EXPORTS(KORVIX_HLV_TABLE_ENTRY)
#undef KORVIX_HLV_TABLE_ENTRY
};

// Looks an export up by name; null when absent.
using SymbolLookup = std::function<void*(const char* name)>;

// The libraries and what was opened through them: the binding's state, one
// per device object and its first member.
struct CHubLibExternalUse {
    platform::DynLib m_hHalHubLib;
    platform::DynLib m_hVoDided;
    HLV_HANDLE m_hHub = 0;     // MvHub_Open2's handle, 0 when closed
    bool m_bDummyOpen = false; // VoDided_Open succeeded: the VoDided path is taken
    HLV_HANDLE m_hHid = 0;     // MvHid_Open's handle
    HubAccessTable m_Hlv;
};

// The binding (with its state, CHubLibExternalUse) to the outside libraries;
// g_dwErrorCode is the process's only error record.
class CHlvFun {
  public:
    explicit CHlvFun(const DeviceSettings& settings = {}) : m_settings(settings) {}
    ~CHlvFun();
    CHlvFun(const CHlvFun&) = delete;
    CHlvFun& operator=(const CHlvFun&) = delete;

    // True while HalHubLib is loaded.
    bool LibrariesLoaded() const { return m_lib.m_hHalHubLib.handle != nullptr; }
    // The bound exports, for the host-path rows.
    const HubAccessTable& Exports() const { return m_lib.m_Hlv; }

    // The bus class this device object was built for.
    uint8_t BusClass() const { return m_settings.busClass; }
    // The IC settings it was built with; null when none are loaded.
    CIcTypeIni* IcSettings() const { return m_settings.icType; }
    // One key of the IC settings (a row of ic_keys::kUserKeys); without IC
    // settings, its row's default.
    using Key = ic_keys::UserKey;
    template <Key K> ic_keys::value_t<K> IcKey() const { return IcKey<K>(ic_keys::default_of<K>); }
    // The same for a key that keeps the caller's value: fallback when no IC
    // settings are loaded or they lack the entry.
    template <Key K> ic_keys::value_t<K> IcKey(ic_keys::value_t<K> fallback) const {
        if (const CIcTypeIni* ini = m_settings.icType) ini->Read(K, &fallback);
        return fallback;
    }

    // Loads HalHubLib and VoDided from the library folder and binds every
    // export; 1 on success. A missing iTECWMIIDll does not fail it.
    int LoadHlvHubLib();
    void UnloadHlvHubLib();
    // True once this process loaded the simulated hub libraries (they carry
    // an export of their own): then nothing it does reaches hardware, and
    // every way the tool speaks must say so.
    static bool SimulatedLibraries();
    // What the host path lock of this device is scoped to: empty for the
    // machine (real hub libraries), the simulated machine ("Sim" and its
    // state folder's number) under the simulator, none when no hub library is
    // loaded (exports bound by a test): then nothing outside the process is reached.
    std::optional<std::string> HostPathLockScope() const;
    // Binds every export through the lookups (a null lookup binds nothing from
    // that library), then runs the ITE init when this device needs it.
    void BindHlvHubLib(const SymbolLookup& halHub, const SymbolLookup& voDided, const SymbolLookup& ite);

    // iTECWMIIDll is loaded once at application start; its absence only traces.
    static int LoadProcessLibraries();
    static void ReleaseProcessLibraries();
    // Folder the libraries are loaded from, with its trailing separator; empty
    // (the default) means the program's folder.
    static void SetLibraryDir(const std::string& dir);
    static std::string LibraryDir();
    // Process-wide ITE init state.
    static bool ITEInitAttempted();
    static bool ITEInitSucceeded() { return m_bITEPCHWMIInitRes; }
    // Lets a test run the once-per-process ITE init again.
    static void ForgetITEInit();

    // Vendor command over the host path of SmbusHostType: the row's block transfer.
    int VdBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length,
                   uint32_t timeoutMs);
    int VdBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length,
                  uint32_t timeoutMs);

    // On the SM bus, points the library at the PCH SMBus controller when it is
    // not at bus 0, device 31, function 3. 1 when nothing was needed.
    int SmbusReInitIfNeeded();

    // Open and close. Open tries the hub first unless bSkipHub, then the dummy driver.
    int HH_Open(uint32_t* pIndex, bool bSkipHub = false);
    int HH_Close();
    int HH_Speed(uint8_t* pSpeed);
    int HH_HidOpen(uint32_t index, uint16_t vendorId, uint16_t productId, uint8_t mode);
    int HH_HidClose();
    int HH_SpbOpen();
    int HH_SpbClose();

    // Dual operations: VoDided when the dummy driver is open, else the hub.
    int HH_HubStatus(uint8_t* buffer, uint32_t length);
    int HH_GetICStatus(uint8_t* buffer, uint32_t length);
    int HH_VdCmdEnable(uint8_t on);
    int HH_ChangeMCUClk(uint8_t clock);
    int HH_CheckCodeCRCValid(uint8_t kind, uint32_t address, uint32_t length, uint8_t* reply);
    int HH_EraseFlash(uint8_t flashType, uint32_t timeoutMs);
    int HH_ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length);
    int HH_WriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length);
    int HH_ReadMem(uint32_t address, uint8_t* buffer, uint32_t length);
    int HH_WriteMem(uint32_t address, const uint8_t* buffer, uint32_t length);
    int HH_SWReset();
    int HH_ResetCode(); // always (1, 1)
    int HH_FWReset(uint8_t flags);
    int HH_SetDLSlaveAddr(uint8_t mode, uint8_t address);
    int HH_SetDLSlaveAddrSub(uint8_t mode, uint8_t address);

    // Hub only, hub handle first.
    int HH_HubResetCode(uint8_t reset, uint8_t reconnect);
    int HH_GetAddrCheckSum(uint32_t* checksum);
    int HH_SmbusVdCmdEnable(uint8_t on, uint8_t slave);
    int HH_SmbusReset2Rom(uint8_t flags, uint8_t slave);
    int HH_SmbusEraseFlash(uint8_t flashType, uint32_t timeoutMs, uint8_t slave);
    int HH_SmbusWriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length, uint8_t slave);
    int HH_SmbusReadFlash(uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave);
    int HH_SmbusReset2Flash(uint8_t slave);
    int HH_SmbusGetICStatus(uint8_t* buffer, uint32_t length, uint8_t slave);
    int HH_SmbusChangeMCUClk(uint8_t clock, uint8_t slave);
    int HH_SmbusSetDLMode2(uint8_t mode, uint8_t romAddr, uint8_t flashAddr, uint8_t slave);
    int HH_SmbusSetDLMode3(uint8_t mode, uint8_t address, uint8_t slave);
    int HH_SmbusReadMemory(uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave);
    int HH_SmbusWriteMemory(uint32_t address, const uint8_t* buffer, uint32_t length, uint8_t slave);
    int HH_SmbusCheckCodeCRCValid(uint8_t kind, uint32_t address, uint32_t length, uint8_t slave,
                                  uint8_t* reply);
    int HH_SmbusSelectFlash(uint8_t flashType, uint8_t slave);
    int HH_VDMVdCmdEnable(uint8_t on);
    int HH_VDMReset2Rom(uint8_t flags);
    int HH_VDMReset2Rom2(uint8_t flags);
    int HH_VDMEraseFlash(uint32_t timeoutMs, uint8_t flashType);
    int HH_VDMWriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length);
    int HH_VDMReadFlash(uint32_t address, uint8_t* buffer, uint32_t length);
    int HH_VDMReset2Flash();
    int HH_VDMChangeMCUClk(uint8_t clock);
    int HH_VDMGetICStatus(uint8_t* buffer, uint32_t length);
    int HH_VDMSelectFlash(uint8_t flashType);
    // PHY registers; data points to two bytes.
    int HH_VDMReadAPhy(uint16_t reg, uint8_t* data, uint32_t length);
    int HH_VDMWriteAPhy(uint16_t reg, const uint8_t* data, uint32_t length);
    int HH_PhyRead(uint8_t port, uint8_t lane, uint16_t reg, uint8_t* data, uint32_t length);
    int HH_PhyWrite(uint8_t port, uint8_t lane, uint16_t reg, const uint8_t* data, uint32_t length);
    int HH_PD3GetFWID();
    int HH_PD3PDFUInit(const uint8_t* buffer, uint32_t length);
    int HH_PD3PDFUData(uint32_t offset, const uint8_t* buffer, uint32_t length);
    int HH_PD3PDFUValidate();

    // No handle.
    int HH_SmbusBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                         uint32_t length, uint32_t delayMs);
    int HH_SmbusBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length,
                        uint32_t delayMs);
    int HH_SmbusReInit(uint8_t bus, uint8_t device, uint8_t function);
    int HH_HidBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                       uint32_t length);
    int HH_HidBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length);
    int HH_SpbBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                       uint32_t length);
    int HH_SpbBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length);
    // *pLength: the buffer's capacity on entry, the reply's length on return.
    int HH_SpbBlockIn2(uint8_t slave, uint8_t command, const uint8_t* out, uint32_t outLength,
                       uint8_t* buffer, uint32_t* pLength);
    // T907 / KX220 EC status reads, with the EC variant and idle times of this device.
    int HH_T907ARDOECSmbusBlockIn2(uint8_t slave, uint8_t command, const uint8_t* out, uint32_t outLength,
                                   uint8_t* buffer, uint32_t* pLength, uint32_t timeoutMs);
    // QSK EC block write without the vendor header.
    int HH_QSKECSmbusBlockWrite(uint8_t slave, uint8_t command, const uint8_t* buffer, uint32_t length,
                                uint32_t timeoutMs);
    int HH_WritePortUCHAR(uint16_t port, uint8_t value);
    int HH_ReadPortUCHAR(uint16_t port, uint8_t* value);
    int HH_WriteMemoryUCHAR(uint32_t address, const uint8_t* buffer, uint32_t length);
    int HH_ReadMemoryUCHAR(uint32_t address, uint8_t* buffer, uint32_t length);
    // ACPI-style EC register access over a command/status port and a data port;
    // 0 when a buffer flag never settles (ec_bridges.cpp).
    int MP_EC_ReadReg(uint16_t cmdPort, uint16_t dataPort, uint8_t reg, uint8_t* value);
    int MP_EC_WriteReg(uint16_t cmdPort, uint16_t dataPort, uint8_t reg, uint8_t value);

    // ITE PCH mailbox (host type 9).
    int HH_ITEPCHWriteBlock58(uint8_t slave, uint8_t command, uint32_t count, const uint8_t* data);
    int HH_ITEPCHSmbusReceiveByte(uint8_t slave, uint8_t* status);
    int HH_ITEPCHReadBlock32Byte2(uint8_t slave, uint8_t command, uint32_t count, uint8_t* buffer);
    int HH_ITEPCHSmbusBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                               uint32_t length, uint32_t timeoutMs);
    int HH_ITEPCHSmbusBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
                              uint32_t length, uint32_t timeoutMs);
    int HH_ITEPCHSmbusEntryPDFlashMode(uint8_t pdId);
    int HH_ITEPCHSmbusExitPDFlashMode(uint8_t pdId, uint8_t result);

    // The row of this device's host path.
    const HostPath& Host() const { return host_path(SmbusHostType); }
    uint32_t HostType() const { return SmbusHostType; }
    // The hub's status asked for the slave address switch of the download.
    bool SlaveAddrSwitch() const { return m_bSlaveAddrSwitch; }
    // MvHub_Open2's handle, 0 when closed.
    HLV_HANDLE HubHandle() const { return m_lib.m_hHub; }

    // What the host-path rows and the bridges read of the settings below.
    uint8_t EcVariant() const { return m_byECVariant; }
    uint32_t IteDelayMs() const { return m_dwITEDelay; }
    uint32_t T907IdleTime() const { return m_dwT907IdleTime; }
    uint32_t T907ProtocolIdleTime() const { return m_dwT907ProtocolIdleTime; }
    bool PchBridge() const { return m_byPchBridge != 0; }
    uint32_t BridgeAddr() const { return m_dwBridgeAddr; }
    bool Billboard1() const { return m_byBillboard1 != 0; }
    bool Billboard2() const { return m_byBillboard2 != 0; }

  protected:
    friend struct FieldAccess;
    friend void apply_bus_selection(CHlvFun& device, const BusSelection& s);
    // The SM-bus leaf sets up the host path's settings from the IC settings
    // and the hub's answer.
    friend class CFlashInfo_SM;

    CHubLibExternalUse m_lib;

    // Device settings the dispatch and the bridges use.
    uint32_t SmbusHostType = 0;
    uint8_t m_byECVariant = 0;
    uint32_t m_dwT907IdleTime = 0;
    uint32_t m_dwT907ProtocolIdleTime = 0;
    uint32_t m_dwITEDelay = 0; // ms before each ITE mailbox command
    uint8_t m_byPchBus = 0;
    uint8_t m_byPchDev = 31;
    uint8_t m_byPchFunc = 3;
    uint8_t m_byPchBridge = 0;
    uint32_t m_dwBridgeAddr = 0;
    uint8_t m_byBillboard1 = 0;
    uint8_t m_byBillboard2 = 0;
    bool m_bSlaveAddrSwitch = false;

  private:
    void ClearBinding();

    static bool m_bITEPCHWMIInitRes;

    const DeviceSettings m_settings;
    // The simulator's number for its machine (its state folder); null with real libraries.
    uint64_t(HLVAPI* m_pfnSimMachineId)() = nullptr;
};

} // namespace korvix
