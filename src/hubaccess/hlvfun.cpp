#include "hubaccess/hlvfun.h"
#include "report/progress_model.h"

#include "report/logger.h"
#include "report/operation_watch.h"
#include "hubaccess/export_calls.h"
#include "hubaccess/ic_status.h"
#include "hubaccess/ite_mailbox.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "settings/ictypeini.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>

namespace korvix {
namespace {

// A status block the chip answered goes to the operation's history.
int noted(int result, const uint8_t* status, uint32_t length) {
    // The result passes through unchanged, so the status wrappers can put this around their call.
    // A failed call leaves no version in the history, since its buffer may hold nothing from the
    // chip.
    if (result && status) note_chip_version(ic_status::version_text(status, length));
    return result;
}

// Process-wide: iTECWMIIDll stays loaded from application start to exit.
platform::DynLib g_hITELib;
// Set just before the first attempt in BindHlvHubLib and cleared only by ForgetITEInit, so later
// objects do not repeat the initialisation.
bool g_bITEInitTried = false;
// Empty selects the program's own directory. File names are appended with no separator in between,
// so a directory set here has to end with one.
std::string g_libraryDir;

// The simulated library's virtual clock, when the loaded library is the
// simulator: it is told every wait the tool makes. Real libraries lack it.
using PFN_KorvixSim_ClockWait = void(HLVAPI*)(uint32_t microseconds);
// Null while no simulator is listening. It is atomic because waits may be reported from a thread
// other than the one that loads.
std::atomic<PFN_KorvixSim_ClockWait> g_simClockWait{nullptr};
// Stays true once a simulator has been loaded, even after that library is unloaded.
std::atomic<bool> g_simulatedLibraries{false};

// The simulator's virtual clock, for the progress model's measured rate.
using PFN_KorvixSim_ClockNowUs = uint64_t(HLVAPI*)();
std::atomic<PFN_KorvixSim_ClockNowUs> g_simClockNow{nullptr};

uint64_t sim_clock_now_us() {
    PFN_KorvixSim_ClockNowUs fn = g_simClockNow.load();
    return fn ? fn() : platform::tick_count_us();
}

// Waits beyond 32 bits are capped: 5,000,000,000 microseconds are reported as 4,294,967,295, where
// a bare cast would wrap to 705,032,704.
void tell_sim_clock(uint64_t microseconds) {
    if (PFN_KorvixSim_ClockWait fn = g_simClockWait.load())
        fn(static_cast<uint32_t>(std::min<uint64_t>(microseconds, UINT32_MAX)));
}

// The lookup refers to the library object and does not copy it, so that object must outlive it. A
// library that is not loaded gives an empty lookup, which BindHlvHubLib turns into null slots.
SymbolLookup lookup_in(const platform::DynLib& lib) {
    if (!lib.handle) return {};
    return [&lib](const char* name) { return platform::dynlib_symbol(lib, name); };
}

void trace_ite_load(const std::string& path, const platform::DynLib& lib) {
    if (lib.handle)
        debug_trace("Load iTECWMIIDll Success, error=%ld \n", static_cast<long>(lib.error));
    else
        debug_trace("Load iTECWMIIDll Fail, strPath=%s,error=%ld \n", path.c_str(),
                    static_cast<long>(lib.error));
}

std::string ite_path() {
    return CHlvFun::LibraryDir() + platform::dynlib_file_name("iTECWMIIDll");
}

} // namespace

// One value for all objects: true only after ITI2C_WMIInit was bound, ran and returned 0.
bool CHlvFun::m_bITEPCHWMIInitRes = false;

CHlvFun::~CHlvFun() {
    UnloadHlvHubLib();
}

// Takes effect at the next load; libraries already open stay as they are.
void CHlvFun::SetLibraryDir(const std::string& dir) {
    g_libraryDir = dir;
}

std::string CHlvFun::LibraryDir() {
    return g_libraryDir.empty() ? platform::program_dir() : g_libraryDir;
}

// Releases the old handle first, so that calling this again does not leave a second reference
// open. Objects bound before such a reload still hold pointers into the released library and need
// binding again.
int CHlvFun::LoadProcessLibraries() {
    ReleaseProcessLibraries();
    const std::string path = ite_path();
    g_hITELib = platform::dynlib_open(path);
    trace_ite_load(path, g_hITELib);
    return g_hITELib.handle ? 1 : 0;
}

void CHlvFun::ReleaseProcessLibraries() {
    platform::dynlib_close(g_hITELib);
    // An empty handle tells LoadHlvHubLib to try the load again.
    g_hITELib = {};
}

bool CHlvFun::ITEInitAttempted() {
    return g_bITEInitTried;
}

// Clears the attempt and its outcome together, so the next binding that needs the ITE library
// initialises it anew.
void CHlvFun::ForgetITEInit() {
    g_bITEInitTried = false;
    m_bITEPCHWMIInitRes = false;
}

void CHlvFun::ClearBinding() {
    m_lib.m_Hlv = HubAccessTable{};
    // Handles of a freed library mean nothing to the next one.
    m_lib.m_hHub = 0;
    m_lib.m_bDummyOpen = false;
    m_lib.m_hHid = 0;
}

void CHlvFun::UnloadHlvHubLib() {
    if (m_lib.m_hHalHubLib.handle && g_simClockWait.load()) {
        platform::set_wait_listener(nullptr);
        g_simClockWait.store(nullptr);
    }
    if (m_lib.m_hHalHubLib.handle && g_simClockNow.load()) {
        set_progress_clock(nullptr);
        g_simClockNow.store(nullptr);
    }
    m_pfnSimMachineId = nullptr;
    platform::dynlib_close(m_lib.m_hHalHubLib);
    platform::dynlib_close(m_lib.m_hVoDided);
    m_lib.m_hHalHubLib = {};
    m_lib.m_hVoDided = {};
    ClearBinding();
}

int CHlvFun::LoadHlvHubLib() {
    UnloadHlvHubLib();
    const std::string dir = LibraryDir();

    std::string path = dir + platform::dynlib_file_name("HalHubLib");
    m_lib.m_hHalHubLib = platform::dynlib_open(path);
    if (!m_lib.m_hHalHubLib.handle) {
        debug_trace("LoadHlvHubLib Fail, strPath=%s,error=%ld \n", path.c_str(),
                    static_cast<long>(m_lib.m_hHalHubLib.error));
        return 0;
    }
    debug_trace("LoadHlvHubLib Success, error=%ld \n", static_cast<long>(m_lib.m_hHalHubLib.error));

    path = dir + platform::dynlib_file_name("VoDided");
    m_lib.m_hVoDided = platform::dynlib_open(path);
    if (!m_lib.m_hVoDided.handle) {
        debug_trace("LoadVoDided Fail, strPath=%s,error=%ld \n", path.c_str(),
                    static_cast<long>(m_lib.m_hVoDided.error));
        UnloadHlvHubLib();
        return 0;
    }
    debug_trace("LoadVoDided Success, error=%ld \n", static_cast<long>(m_lib.m_hVoDided.error));

    // The ITE library belongs to the process; try it once more if start-up could not load it.
    if (g_hITELib.handle)
        trace_ite_load(ite_path(), g_hITELib);
    else
        LoadProcessLibraries();

    BindHlvHubLib(lookup_in(m_lib.m_hHalHubLib), lookup_in(m_lib.m_hVoDided), lookup_in(g_hITELib));
    m_pfnSimMachineId = reinterpret_cast<uint64_t(HLVAPI*)()>(
        platform::dynlib_symbol(m_lib.m_hHalHubLib, "KorvixSim_MachineId"));
    if (void* clock = platform::dynlib_symbol(m_lib.m_hHalHubLib, "KorvixSim_ClockWait")) {
        g_simClockWait.store(reinterpret_cast<PFN_KorvixSim_ClockWait>(clock));
        platform::set_wait_listener(tell_sim_clock);
        // The start-up's waits happened before anyone listened: the clock counts them apart.
        const uint64_t before = platform::take_unheard_wait_us();
        if (void* early = platform::dynlib_symbol(m_lib.m_hHalHubLib, "KorvixSim_ClockWaitBefore");
            early && before)
            reinterpret_cast<PFN_KorvixSim_ClockWait>(early)(
                static_cast<uint32_t>(std::min<uint64_t>(before, UINT32_MAX)));
        // Under the simulator the units are measured on its virtual clock:
        // without waits slept the platform's ticks would not see the wire.
        if (void* now = platform::dynlib_symbol(m_lib.m_hHalHubLib, "KorvixSim_ClockNowUs")) {
            g_simClockNow.store(reinterpret_cast<PFN_KorvixSim_ClockNowUs>(now));
            set_progress_clock(sim_clock_now_us);
        }
        if (!g_simulatedLibraries.exchange(true)) {
            LogScope scope(LOG_APP, "CHlvFun::LoadHlvHubLib");
            scope.Log("%s is the simulator (simulated hub libraries): no hardware is reached\n",
                      (dir + platform::dynlib_file_name("HalHubLib")).c_str());
        }
    }
    return 1;
}

bool CHlvFun::SimulatedLibraries() {
    return g_simulatedLibraries.load();
}

std::optional<std::string> CHlvFun::HostPathLockScope() const {
    if (!m_lib.m_hHalHubLib.handle) return std::nullopt;
    if (!m_pfnSimMachineId) return std::string();
    // Simulated machines are apart from each other and from the real one.
    char scope[24];
    std::snprintf(scope, sizeof scope, "Sim%016llX", static_cast<unsigned long long>(m_pfnSimMachineId()));
    return std::string(scope);
}

void CHlvFun::BindHlvHubLib(const SymbolLookup& halHub, const SymbolLookup& voDided,
                            const SymbolLookup& ite) {
    ClearBinding();
#define KORVIX_HLV_BIND(lookup) [&](const char* name) -> void* { return lookup ? lookup(name) : nullptr; }
    auto fromHub = KORVIX_HLV_BIND(halHub);
    auto fromDummy = KORVIX_HLV_BIND(voDided);
    auto fromIte = KORVIX_HLV_BIND(ite);
#undef KORVIX_HLV_BIND
#define KORVIX_HLV_BIND_HUB(ret, name, params, args)                                                         \
    m_lib.m_Hlv.name = reinterpret_cast<PFN_##name>(fromHub(#name));
#define KORVIX_HLV_BIND_DUMMY(ret, name, params, args)                                                       \
    m_lib.m_Hlv.name = reinterpret_cast<PFN_##name>(fromDummy(#name));
#define KORVIX_HLV_BIND_ITE(ret, name, params, args)                                                         \
    m_lib.m_Hlv.name = reinterpret_cast<PFN_##name>(fromIte(#name));
    KORVIX_HALHUB_EXPORTS(KORVIX_HLV_BIND_HUB)
    KORVIX_VODIDED_EXPORTS(KORVIX_HLV_BIND_DUMMY)
    KORVIX_ITE_EXPORTS(KORVIX_HLV_BIND_ITE)
#undef KORVIX_HLV_BIND_HUB
#undef KORVIX_HLV_BIND_DUMMY
#undef KORVIX_HLV_BIND_ITE

    if (BusClass() != BUS_CLASS_USB && Host().iteInit && !g_bITEInitTried) {
        g_bITEInitTried = true;
        int result = -1;
        if (m_lib.m_Hlv.ITI2C_WMIInit) {
            result = m_lib.m_Hlv.ITI2C_WMIInit();
            debug_trace("m_pfnITI2C_WMIInit() return %d\n", result);
        }
        m_bITEPCHWMIInitRes = result == 0;
        debug_trace("m_bITEPCHWMIInitRes = %d\n", m_bITEPCHWMIInitRes ? 1 : 0);
    }
}

// Returns 1 without a call when the bus class is not SM or when the controller sits at bus 0,
// device 31, function 3. Any other place, such as function 4, goes to HH_SmbusReInit, whose result
// is returned.
int CHlvFun::SmbusReInitIfNeeded() {
    if (BusClass() != BUS_CLASS_SM) return 1;
    if (m_byPchBus == 0 && m_byPchDev == 31 && m_byPchFunc == 3) return 1;
    debug_trace("ReInit SMBUS to BUS-%d, DEV-%d, FUNC-%d\n", m_byPchBus, m_byPchDev, m_byPchFunc);
    return HH_SmbusReInit(m_byPchBus, m_byPchDev, m_byPchFunc);
}

// ---- dispatch

int CHlvFun::VdBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                        uint32_t length, uint32_t timeoutMs) {
    // The host path row picks the transport. It receives this object, so its function can call
    // back into the wrappers below.
    return Host().blocks.out(*this, slave, command, value16, buffer, length, timeoutMs);
}

int CHlvFun::VdBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length,
                       uint32_t timeoutMs) {
    return Host().blocks.in(*this, slave, command, value16, buffer, length, timeoutMs);
}

// ---- open and close

int CHlvFun::HH_Open(uint32_t* pIndex, bool bSkipHub) {
    if (!pIndex) return 0;
    if (!bSkipHub && m_lib.m_Hlv.MvHub_Open2) {
        m_lib.m_hHub = m_lib.m_Hlv.MvHub_Open2(pIndex);
        if (m_lib.m_hHub != 0) return 1;
    }
    if (!m_lib.m_Hlv.VoDided_Open) return 0;
    m_lib.m_bDummyOpen = m_lib.m_Hlv.VoDided_Open(pIndex) != 0;
    return m_lib.m_bDummyOpen ? 1 : 0;
}

int CHlvFun::HH_Close() {
    if (m_lib.m_hHub != 0) {
        if (m_lib.m_Hlv.MvHub_Close) m_lib.m_Hlv.MvHub_Close(m_lib.m_hHub);
        m_lib.m_hHub = 0;
    }
    if (m_lib.m_bDummyOpen && m_lib.m_Hlv.VoDided_Close) {
        m_lib.m_Hlv.VoDided_Close();
        m_lib.m_bDummyOpen = false;
    }
    return 1;
}

int CHlvFun::HH_Speed(uint8_t* pSpeed) {
    if (!pSpeed) return 0;
    // The dummy driver only ever runs a full-speed Billboard device.
    if (m_lib.m_bDummyOpen) {
        *pSpeed = 1;
        return 1;
    }
    return hub_call(m_lib.m_Hlv.MvHub_Speed, m_lib.m_hHub, pSpeed);
}

int CHlvFun::HH_HidOpen(uint32_t index, uint16_t vendorId, uint16_t productId, uint8_t mode) {
    if (!m_lib.m_Hlv.MvHid_Open) return 0;
    m_lib.m_hHid = m_lib.m_Hlv.MvHid_Open(index, vendorId, productId, mode);
    return m_lib.m_hHid != 0 ? 1 : 0;
}

int CHlvFun::HH_HidClose() {
    if (m_lib.m_hHid != 0) {
        if (m_lib.m_Hlv.MvHid_Close) m_lib.m_Hlv.MvHid_Close(m_lib.m_hHid);
        m_lib.m_hHid = 0;
    }
    return 1;
}

int CHlvFun::HH_SpbOpen() {
    return hub_call(m_lib.m_Hlv.MvSpb_Open);
}

int CHlvFun::HH_SpbClose() {
    return hub_call(m_lib.m_Hlv.MvSpb_Close);
}

// ---- dual operations

int CHlvFun::HH_HubStatus(uint8_t* buffer, uint32_t length) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_Status, buffer, length)
                              : hub_call(m_lib.m_Hlv.MvHub_Status, m_lib.m_hHub, buffer, length);
}

int CHlvFun::HH_GetICStatus(uint8_t* buffer, uint32_t length) {
    return noted(m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_GetICStatus, buffer, length)
                                    : hub_call(m_lib.m_Hlv.MvHub_GetICStatus, m_lib.m_hHub, buffer, length),
                 buffer, length);
}

int CHlvFun::HH_VdCmdEnable(uint8_t on) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_VdCmdEnable, on)
                              : hub_call(m_lib.m_Hlv.MvHub_VdCmdEnable, m_lib.m_hHub, on);
}

int CHlvFun::HH_ChangeMCUClk(uint8_t clock) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_ChangeMCUClk, clock)
                              : hub_call(m_lib.m_Hlv.MvHub_ChangeMCUClk, m_lib.m_hHub, clock);
}

int CHlvFun::HH_CheckCodeCRCValid(uint8_t kind, uint32_t address, uint32_t length, uint8_t* reply) {
    return m_lib.m_bDummyOpen
               ? dummy_call(m_lib.m_Hlv.VoDided_CheckCodeCRCValid, kind, address, length, reply)
               : hub_call(m_lib.m_Hlv.MvHub_CheckCodeCRCValid, m_lib.m_hHub, kind, address, length, reply);
}

int CHlvFun::HH_EraseFlash(uint8_t flashType, uint32_t timeoutMs) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_EraseFlash, flashType, timeoutMs)
                              : hub_call(m_lib.m_Hlv.MvHub_EraseFlash2, m_lib.m_hHub, flashType, timeoutMs);
}

int CHlvFun::HH_ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_ReadFlash, address, buffer, length)
                              : hub_call(m_lib.m_Hlv.MvHub_ReadFlash2, m_lib.m_hHub, address, buffer, length);
}

int CHlvFun::HH_WriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length) {
    return m_lib.m_bDummyOpen
               ? dummy_call(m_lib.m_Hlv.VoDided_WriteFlash, address, buffer, length)
               : hub_call(m_lib.m_Hlv.MvHub_WriteFlash2, m_lib.m_hHub, address, buffer, length);
}

int CHlvFun::HH_ReadMem(uint32_t address, uint8_t* buffer, uint32_t length) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_ReadMem, address, buffer, length)
                              : hub_call(m_lib.m_Hlv.MvHub_ReadMem, m_lib.m_hHub, address, buffer, length);
}

int CHlvFun::HH_WriteMem(uint32_t address, const uint8_t* buffer, uint32_t length) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_WriteMem, address, buffer, length)
                              : hub_call(m_lib.m_Hlv.MvHub_WriteMem, m_lib.m_hHub, address, buffer, length);
}

int CHlvFun::HH_SWReset() {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_SwReset)
                              : hub_call(m_lib.m_Hlv.MvHub_SWReset, m_lib.m_hHub);
}

int CHlvFun::HH_ResetCode() {
    const uint8_t reset = 1, reconnect = 1;
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_ResetCode, reset, reconnect)
                              : hub_call(m_lib.m_Hlv.MvHub_ResetCode, m_lib.m_hHub, reset, reconnect);
}

int CHlvFun::HH_FWReset(uint8_t flags) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_FwReset, flags)
                              : hub_call(m_lib.m_Hlv.MvHub_FWReset, m_lib.m_hHub, flags);
}

int CHlvFun::HH_SetDLSlaveAddr(uint8_t mode, uint8_t address) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_SetDLSlaveAddr, mode, address)
                              : hub_call(m_lib.m_Hlv.MvHub_SetDLSlaveAddr, m_lib.m_hHub, mode, address);
}

int CHlvFun::HH_SetDLSlaveAddrSub(uint8_t mode, uint8_t address) {
    return m_lib.m_bDummyOpen ? dummy_call(m_lib.m_Hlv.VoDided_SetDLSlaveAddrSub, mode, address)
                              : hub_call(m_lib.m_Hlv.MvHub_SetDLSlaveAddrSub, m_lib.m_hHub, mode, address);
}

// ---- hub only

int CHlvFun::HH_HubResetCode(uint8_t reset, uint8_t reconnect) {
    return hub_call(m_lib.m_Hlv.MvHub_ResetCode, m_lib.m_hHub, reset, reconnect);
}

int CHlvFun::HH_GetAddrCheckSum(uint32_t* checksum) {
    return hub_call(m_lib.m_Hlv.MvHub_GetAddrCheckSum, m_lib.m_hHub, checksum);
}

int CHlvFun::HH_SmbusVdCmdEnable(uint8_t on, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusVdCmdEnable2, m_lib.m_hHub, on, slave);
}

int CHlvFun::HH_SmbusReset2Rom(uint8_t flags, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusReset2Rom2, m_lib.m_hHub, flags, slave);
}

int CHlvFun::HH_SmbusEraseFlash(uint8_t flashType, uint32_t timeoutMs, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusEraseFlash2, m_lib.m_hHub, flashType, timeoutMs, slave);
}

int CHlvFun::HH_SmbusWriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusWriteFlash2, m_lib.m_hHub, address, buffer, length, slave);
}

int CHlvFun::HH_SmbusReadFlash(uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusReadFlash2, m_lib.m_hHub, address, buffer, length, slave);
}

int CHlvFun::HH_SmbusReset2Flash(uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusReset2Flash2, m_lib.m_hHub, slave);
}

int CHlvFun::HH_SmbusGetICStatus(uint8_t* buffer, uint32_t length, uint8_t slave) {
    return noted(hub_call(m_lib.m_Hlv.MvHub_SmbusGetICStatus2, m_lib.m_hHub, buffer, length, slave), buffer,
                 length);
}

int CHlvFun::HH_SmbusChangeMCUClk(uint8_t clock, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusChangeMCUClk2, m_lib.m_hHub, clock, slave);
}

int CHlvFun::HH_SmbusSetDLMode2(uint8_t mode, uint8_t romAddr, uint8_t flashAddr, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusSetDLMode2, m_lib.m_hHub, mode, romAddr, flashAddr, slave);
}

int CHlvFun::HH_SmbusSetDLMode3(uint8_t mode, uint8_t address, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusSetDLMode3, m_lib.m_hHub, mode, address, slave);
}

int CHlvFun::HH_SmbusReadMemory(uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusReadMemory, m_lib.m_hHub, address, buffer, length, slave);
}

int CHlvFun::HH_SmbusWriteMemory(uint32_t address, const uint8_t* buffer, uint32_t length, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusWriteMemory, m_lib.m_hHub, address, buffer, length, slave);
}

int CHlvFun::HH_SmbusCheckCodeCRCValid(uint8_t kind, uint32_t address, uint32_t length, uint8_t slave,
                                       uint8_t* reply) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusCheckCodeCRCValid, m_lib.m_hHub, kind, address, length, slave,
                    reply);
}

int CHlvFun::HH_SmbusSelectFlash(uint8_t flashType, uint8_t slave) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusSelectFlash, m_lib.m_hHub, flashType, slave);
}

int CHlvFun::HH_VDMVdCmdEnable(uint8_t on) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMVdCmdEnable, m_lib.m_hHub, on);
}

int CHlvFun::HH_VDMReset2Rom(uint8_t flags) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMReset2Rom, m_lib.m_hHub, flags);
}

int CHlvFun::HH_VDMReset2Rom2(uint8_t flags) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMReset2Rom2, m_lib.m_hHub, flags);
}

int CHlvFun::HH_VDMEraseFlash(uint32_t timeoutMs, uint8_t flashType) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMEraseFlash2, m_lib.m_hHub, timeoutMs, flashType);
}

int CHlvFun::HH_VDMWriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMWriteFlash, m_lib.m_hHub, address, buffer, length);
}

int CHlvFun::HH_VDMReadFlash(uint32_t address, uint8_t* buffer, uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMReadFlash, m_lib.m_hHub, address, buffer, length);
}

int CHlvFun::HH_VDMReset2Flash() {
    return hub_call(m_lib.m_Hlv.MvHub_VDMReset2Flash, m_lib.m_hHub);
}

int CHlvFun::HH_VDMChangeMCUClk(uint8_t clock) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMChangeMCUClk, m_lib.m_hHub, clock);
}

int CHlvFun::HH_VDMGetICStatus(uint8_t* buffer, uint32_t length) {
    return noted(hub_call(m_lib.m_Hlv.MvHub_VDMGetICStatus, m_lib.m_hHub, buffer, length), buffer, length);
}

int CHlvFun::HH_VDMSelectFlash(uint8_t flashType) {
    return hub_call(m_lib.m_Hlv.MvHub_VDMSelectFlash, m_lib.m_hHub, flashType);
}

namespace {
// Shows at most the first two bytes. A byte the buffer does not have is traced as 0, so a one-byte
// 0x5A appears as 0x5a 0; a null buffer gives two zeros.
void trace_phy(const char* name, uint16_t reg, const uint8_t* data, uint32_t length) {
    const unsigned lo = data && length > 0 ? data[0] : 0;
    const unsigned hi = data && length > 1 ? data[1] : 0;
    debug_trace("%s reg = %#x, data = %#x %#x\n", name, reg, lo, hi);
}
} // namespace

int CHlvFun::HH_VDMReadAPhy(uint16_t reg, uint8_t* data, uint32_t length) {
    const int result = hub_call(m_lib.m_Hlv.MvHub_VDMReadAPhy, m_lib.m_hHub, reg, data, length);
    trace_phy("HH_VDMReadAPhy", reg, data, length);
    return result;
}

int CHlvFun::HH_VDMWriteAPhy(uint16_t reg, const uint8_t* data, uint32_t length) {
    trace_phy("HH_VDMWriteAPhy", reg, data, length);
    return hub_call(m_lib.m_Hlv.MvHub_VDMWriteAPhy, m_lib.m_hHub, reg, data, length);
}

int CHlvFun::HH_PhyRead(uint8_t port, uint8_t lane, uint16_t reg, uint8_t* data, uint32_t length) {
    const int result = hub_call(m_lib.m_Hlv.MvHub_PhyRead, m_lib.m_hHub, port, lane, reg, data, length);
    trace_phy("HH_PhyRead", reg, data, length);
    return result;
}

int CHlvFun::HH_PhyWrite(uint8_t port, uint8_t lane, uint16_t reg, const uint8_t* data, uint32_t length) {
    trace_phy("HH_PhyWrite", reg, data, length);
    return hub_call(m_lib.m_Hlv.MvHub_PhyWrite, m_lib.m_hHub, port, lane, reg, data, length);
}

int CHlvFun::HH_PD3GetFWID() {
    return hub_call(m_lib.m_Hlv.MvHub_PD3GetFWID, m_lib.m_hHub);
}

int CHlvFun::HH_PD3PDFUInit(const uint8_t* buffer, uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHub_PD3PDFUInit, m_lib.m_hHub, buffer, length);
}

int CHlvFun::HH_PD3PDFUData(uint32_t offset, const uint8_t* buffer, uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHub_PD3PDFUData, m_lib.m_hHub, offset, buffer, length);
}

int CHlvFun::HH_PD3PDFUValidate() {
    return hub_call(m_lib.m_Hlv.MvHub_PD3PDFUValidate, m_lib.m_hHub);
}

// ---- no handle

int CHlvFun::HH_SmbusBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                              uint32_t length, uint32_t delayMs) {
    debug_trace("ulDelayMs = %d ms\n", static_cast<int>(delayMs));
    return hub_call(m_lib.m_Hlv.MvHub_SmbusBlockOut, slave, command, value16, buffer, length, delayMs);
}

int CHlvFun::HH_SmbusBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
                             uint32_t length, uint32_t delayMs) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusBlockIn, slave, command, value16, buffer, length, delayMs);
}

int CHlvFun::HH_SmbusReInit(uint8_t bus, uint8_t device, uint8_t function) {
    return hub_call(m_lib.m_Hlv.MvHub_SmbusReInit, bus, device, function);
}

int CHlvFun::HH_HidBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                            uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHid_BlockOut, m_lib.m_hHid, slave, command, value16, buffer, length);
}

int CHlvFun::HH_HidBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
                           uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHid_BlockIn, m_lib.m_hHid, slave, command, value16, buffer, length);
}

int CHlvFun::HH_SpbBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                            uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvSpb_BlockOut, slave, command, value16, buffer, length);
}

int CHlvFun::HH_SpbBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
                           uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvSpb_BlockIn, slave, command, value16, buffer, length);
}

int CHlvFun::HH_SpbBlockIn2(uint8_t slave, uint8_t command, const uint8_t* out, uint32_t outLength,
                            uint8_t* buffer, uint32_t* pLength) {
    if (!buffer || !pLength) return 0;
    return hub_call(m_lib.m_Hlv.MvSpb_BlockIn2, slave, command, out, outLength, buffer, pLength);
}

int CHlvFun::HH_T907ARDOECSmbusBlockIn2(uint8_t slave, uint8_t command, const uint8_t* out,
                                        uint32_t outLength, uint8_t* buffer, uint32_t* pLength,
                                        uint32_t timeoutMs) {
    if (!buffer || !pLength) return 0;
    return hub_call(m_lib.m_Hlv.MvHub_ECSmbusBlockIn7_2, m_byECVariant, slave, command, out, outLength,
                    buffer, pLength, timeoutMs, m_dwT907IdleTime, m_dwT907ProtocolIdleTime);
}

int CHlvFun::HH_QSKECSmbusBlockWrite(uint8_t slave, uint8_t command, const uint8_t* buffer, uint32_t length,
                                     uint32_t timeoutMs) {
    return hub_call(m_lib.m_Hlv.MvHub_ECSmbusBlockWrite3, slave, command, buffer, length, timeoutMs);
}

int CHlvFun::HH_WritePortUCHAR(uint16_t port, uint8_t value) {
    return hub_call(m_lib.m_Hlv.MvHub_WritePortUCHAR, port, value);
}

int CHlvFun::HH_ReadPortUCHAR(uint16_t port, uint8_t* value) {
    return hub_call(m_lib.m_Hlv.MvHub_ReadPortUCHAR, port, value);
}

int CHlvFun::HH_WriteMemoryUCHAR(uint32_t address, const uint8_t* buffer, uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHub_WriteMemoryUCHAR, address, buffer, length);
}

int CHlvFun::HH_ReadMemoryUCHAR(uint32_t address, uint8_t* buffer, uint32_t length) {
    return hub_call(m_lib.m_Hlv.MvHub_ReadMemoryUCHAR, address, buffer, length);
}

// ---- ITE PCH mailbox

namespace {
// Builds a mailbox from the current table for a single call. No mailbox outlives its call, so none
// can hold pointers from an earlier binding.
CIteMailbox mailbox_of(const HubAccessTable& t) {
    return CIteMailbox(IteRegisterCalls{t.ITI2C_WriteBlock, t.ITI2C_ReadB, t.ITI2C_Read32Byte});
}
} // namespace

int CHlvFun::HH_ITEPCHWriteBlock58(uint8_t slave, uint8_t command, uint32_t count, const uint8_t* data) {
    return mailbox_of(m_lib.m_Hlv).WriteBlock58(slave, command, count, data);
}

int CHlvFun::HH_ITEPCHSmbusReceiveByte(uint8_t slave, uint8_t* status) {
    return mailbox_of(m_lib.m_Hlv).ReceiveByte(slave, status);
}

int CHlvFun::HH_ITEPCHReadBlock32Byte2(uint8_t slave, uint8_t command, uint32_t count, uint8_t* buffer) {
    return mailbox_of(m_lib.m_Hlv).ReadBlock32Byte2(slave, command, count, buffer);
}

int CHlvFun::HH_ITEPCHSmbusBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                                    uint32_t length, uint32_t timeoutMs) {
    return mailbox_of(m_lib.m_Hlv).BlockOut(slave, command, value16, buffer, length, timeoutMs);
}

int CHlvFun::HH_ITEPCHSmbusBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
                                   uint32_t length, uint32_t timeoutMs) {
    return mailbox_of(m_lib.m_Hlv).BlockIn(slave, command, value16, buffer, length, timeoutMs);
}

int CHlvFun::HH_ITEPCHSmbusEntryPDFlashMode(uint8_t pdId) {
    if (!m_lib.m_Hlv.EntryPDFlashMode) return 0;
    debug_trace("HH_ITEPCHSmbusEntryPDFlashMode PdID=%d\n", pdId);
    const int result = m_lib.m_Hlv.EntryPDFlashMode(pdId);
    debug_trace("m_pfnITEPCH_EntryPDFlashMode return %d\n", result);
    return 1;
}

int CHlvFun::HH_ITEPCHSmbusExitPDFlashMode(uint8_t pdId, uint8_t result) {
    if (!m_lib.m_Hlv.ExitPDFlashMode) return 0;
    debug_trace("HH_ITEPCHSmbusExitPDFlashMode PdID=%d, bResuld=%d\n", pdId, result);
    const int ret = m_lib.m_Hlv.ExitPDFlashMode(pdId, result);
    debug_trace("m_pfnITEPCH_ExitPDFlashMode return %d\n", ret);
    return 1;
}

} // namespace korvix
