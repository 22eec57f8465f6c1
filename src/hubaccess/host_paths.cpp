#include "hubaccess/host_paths.h"

#include "hubaccess/export_calls.h"
#include "hubaccess/hlvfun.h"
#include "hubaccess/ic_status.h"
#include "report/logger.h"
#include "platform/clock.h"

#include <algorithm>

namespace korvix {
namespace {

// The hub library's SM-bus paths read their time-out as a delay: only the
// reset commands wait.
constexpr HostTimeouts kHubTimeouts{.resetCommand = 8000, .reset2Flash = 8000};

constexpr HostTimeouts ec_timeouts(uint32_t vdCmd, uint32_t selectFlash, uint32_t dlMode) {
    return {.reset2Rom = 10000,
            .resetCommand = 10000,
            .vdCmd = vdCmd,
            .selectFlash = selectFlash,
            .erase = 30000,
            .status = 100,
            .dlMode = dlMode,
            .reset2Flash = 100};
}

// ---- block transfers: each kind is one transfer template, made an out and
// an in by the export or wrapper it calls. a... are the transfer's arguments.

using T = HubAccessTable;
using H = CHlvFun;

int no_block(CHlvFun&, auto...) {
    return 0;
}

// A wrapper that takes the arguments as they are (the hub library reads the time-out as a delay).
template <auto Wrapper> int wrapper_block(CHlvFun& h, auto... a) {
    return (h.*Wrapper)(a...);
}

// A wrapper without a time-out.
template <auto Wrapper>
int untimed_block(CHlvFun& h, uint8_t slave, uint8_t command, uint16_t value16, auto buffer, uint32_t length,
                  uint32_t) {
    return (h.*Wrapper)(slave, command, value16, buffer, length);
}

// The ITE mailbox, after the ITE delay of the device.
template <auto Wrapper> int ite_block(CHlvFun& h, auto... a) {
    platform::sleep_ms(h.IteDelayMs());
    return (h.*Wrapper)(a...);
}

template <auto Export> int ec_block(CHlvFun& h, auto... a) {
    return hub_call(h.Exports().*Export, a...);
}

// The EC variant first.
template <auto Export> int ec_variant_block(CHlvFun& h, auto... a) {
    return hub_call(h.Exports().*Export, h.EcVariant(), a...);
}

// The EC variant first, the idle times last.
template <auto Export> int t907_block(CHlvFun& h, auto... a) {
    return hub_call(h.Exports().*Export, h.EcVariant(), a..., h.T907IdleTime(), h.T907ProtocolIdleTime());
}

constexpr HostBlocks kNoBlocks{no_block, no_block};
constexpr HostBlocks kHubBlocks{wrapper_block<&H::HH_SmbusBlockOut>, wrapper_block<&H::HH_SmbusBlockIn>};
constexpr HostBlocks kHidBlocks{untimed_block<&H::HH_HidBlockOut>, untimed_block<&H::HH_HidBlockIn>};
constexpr HostBlocks kSpbBlocks{untimed_block<&H::HH_SpbBlockOut>, untimed_block<&H::HH_SpbBlockIn>};
constexpr HostBlocks kIteBlocks{ite_block<&H::HH_ITEPCHSmbusBlockOut>, ite_block<&H::HH_ITEPCHSmbusBlockIn>};
constexpr HostBlocks kT907Blocks{t907_block<&T::MvHub_ECSmbusBlockOut7>,
                                 t907_block<&T::MvHub_ECSmbusBlockIn7>};
// An EC block export pair, with or without the EC variant.
template <auto Out, auto In> constexpr HostBlocks ec_blocks{ec_block<Out>, ec_block<In>};
template <auto Out, auto In>
constexpr HostBlocks ec_variant_blocks{ec_variant_block<Out>, ec_variant_block<In>};

// ---- the handles a path opens itself

// The HID-to-I2C bridge of the IC settings' vendor and product, then vendor
// commands on over it.
int hid_open(CHlvFun& h, uint8_t slave) {
    debug_trace("---->CMpFlow::MP_OpenDevice_Hid\n");
    const uint32_t vid = h.IcKey<CHlvFun::Key::IteHidVid>(0x03F0);
    const uint32_t pid = h.IcKey<CHlvFun::Key::IteHidPid>(0x0B51);
    debug_trace("MP_OpenDevice_Hid VID = %#x, PID = %#x\n", vid, pid);
    // Without a handle the vendor command could only go nowhere.
    if (!h.HH_HidOpen(0, static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), 1)) return 0;
    debug_trace("Enable VDCMD\n");
    const uint8_t on = 0x01;
    return h.HH_HidBlockOut(slave, 0x01, kChipVendor, &on, 1);
}

int spb_open(CHlvFun& h, uint8_t slave) {
    debug_trace("---->CMpFlow::MP_OpenDevice_Spb\n");
    if (!h.HH_SpbOpen()) return 0;
    debug_trace("Enable VDCMD\n");
    const uint8_t on = 0x01;
    return h.HH_SpbBlockOut(slave, 0x01, kChipVendor, &on, 1);
}

void close_nothing(CHlvFun&) {}

void hub_close(CHlvFun& h) {
    h.HH_VdCmdEnable(0);
    h.HH_Close();
}

void hid_close(CHlvFun& h) {
    h.HH_HidClose();
}

void spb_close(CHlvFun& h) {
    h.HH_SpbClose();
}

// ---- the status reads

int spb_status_read(CHlvFun& h, uint8_t slave, uint8_t command, const uint8_t* out, uint32_t outLength,
                    uint8_t* buffer, uint32_t* pLength) {
    return h.HH_SpbBlockIn2(slave, command, out, outLength, buffer, pLength);
}

int t907_status_read(CHlvFun& h, uint8_t slave, uint8_t command, const uint8_t* out, uint32_t outLength,
                     uint8_t* buffer, uint32_t* pLength) {
    return h.HH_T907ARDOECSmbusBlockIn2(slave, command, out, outLength, buffer, pLength, 100);
}

constexpr HostStatusRead kSpbStatus{spb_status_read, "HH_SpbBlockIn2"};
constexpr HostStatusRead kT907Status{t907_status_read, "HH_T907ARDOECSmbusBlockIn2"};

// ---- the rows

constexpr HostPath ec(const char* name, HostBlocks blocks, HostTimeouts timeouts, bool dlModeAsRead,
                      const HostBridge* bridge = &ec_bridge::kCcAssist) {
    return {
        .name = name, .blocks = blocks, .timeouts = timeouts, .dlModeAsRead = dlModeAsRead, .bridge = bridge};
}

constexpr HostPath with_register(HostPath row, HostEcRegister reg) {
    row.bridge = &ec_bridge::kEcRegister;
    row.ecRegister = reg;
    return row;
}

// clang-format off
constexpr std::array<HostPath, kSmbusHostTypeCount> kHostPaths = {{
    {.name = "SM-bus cable", .blocks = kHubBlocks, .vendorBlocks = false, .handle = &host_handle::kHub,
     .timeouts = kHubTimeouts, .unitDelays = false},
    {.name = "PCH SM bus", .blocks = kHubBlocks, .timeouts = kHubTimeouts, .unitDelays = false,
     .bridge = &ec_bridge::kPchPad},
    {.name = "HID to I2C", .blocks = kHidBlocks, .handle = &host_handle::kHid, .unitDelays = false,
     .dlModeAsRead = true},
    {.name = "SPB", .blocks = kSpbBlocks, .handle = &host_handle::kSpb, .unitDelays = false, .dlModeAsRead = true,
     .statusRead = kSpbStatus, .bridge = &ec_bridge::kSpbPad, .spbDriver = true},
    ec("TARN EC", ec_blocks<&T::MvHub_ECSmbusBlockOut2, &T::MvHub_ECSmbusBlockIn2>,
       ec_timeouts(10000, 10000, 100), true),
    [] {
        HostPath row = ec("QSK EC", ec_blocks<&T::MvHub_ECSmbusBlockOut3, &T::MvHub_ECSmbusBlockIn3>,
                          ec_timeouts(100, 50, 100), true, &ec_bridge::kQskEc);
        row.qskReset = true;
        row.powerCycleAfterVersion = true;
        return row;
    }(),
    {.name = "T907 EC", .blocks = kT907Blocks, .timeouts = ec_timeouts(100, 50, 100), .dlModeAsRead = true,
     .statusRead = kT907Status, .bridge = &ec_bridge::kT907Ports, .verifiesWhileReading = true},
    with_register(ec("BRENVIK EC", ec_blocks<&T::MvHub_ECSmbusBlockOut5, &T::MvHub_ECSmbusBlockIn5>,
                     ec_timeouts(100, 50, 100), true),
                  {0x6E, 0x6A, 0x5F, 0x04, "Brenvik"}),
    ec("VLD EC", ec_blocks<&T::MvHub_ECSmbusBlockOut6, &T::MvHub_ECSmbusBlockIn6>, ec_timeouts(100, 50, 100),
       true),
    {.name = "ITE PCH SM bus", .blocks = kIteBlocks, .timeouts = ec_timeouts(100, 50, 100),
     .dlModeAsRead = true, .bridge = &ec_bridge::kIteMailbox, .iteInit = true},
    with_register(ec("Pellam EC", ec_variant_blocks<&T::MvHub_ECSmbusBlockOut9, &T::MvHub_ECSmbusBlockIn9>,
                     ec_timeouts(100, 50, 0), false),
                  {0x6E, 0x6A, 0x67, 0x01, "Brenvik Pellam"}),
    ec("SARVO EC", ec_blocks<&T::MvHub_ECSmbusBlockOut8, &T::MvHub_ECSmbusBlockIn8>, ec_timeouts(100, 50, 0),
       false, &ec_bridge::kSioPorts),
    ec("Grelo EC", ec_blocks<&T::MvHub_ECSmbusBlockOut10, &T::MvHub_ECSmbusBlockIn10>, ec_timeouts(100, 50, 0),
       false, &ec_bridge::kKx220Ports),
    with_register(ec("Fenna EC", ec_variant_blocks<&T::MvHub_ECSmbusBlockOut11, &T::MvHub_ECSmbusBlockIn11>,
                     ec_timeouts(100, 50, 0), false),
                  {0x6C, 0x68, 0xC5, 0x02, "Brenvik Fenna"}),
    ec("Doruvan EC", ec_blocks<&T::MvHub_ECSmbusBlockOut12, &T::MvHub_ECSmbusBlockIn12>,
       ec_timeouts(100, 50, 0), false, &ec_bridge::kNone),
    ec("Calvex EC", ec_blocks<&T::MvHub_ECSmbusBlockOut13, &T::MvHub_ECSmbusBlockIn13>,
       ec_timeouts(100, 50, 0), false, &ec_bridge::kNone),
    with_register(ec("Ylvra EC", ec_variant_blocks<&T::MvHub_ECSmbusBlockOut14, &T::MvHub_ECSmbusBlockIn14>,
                     ec_timeouts(100, 50, 0), false),
                  {0x6C, 0x68, 0xCE, 0x80, "Brenvik Ylvra"}),
    ec("Kethra EC", ec_blocks<&T::MvHub_ECSmbusBlockOut15, &T::MvHub_ECSmbusBlockIn15>,
       ec_timeouts(100, 50, 100), true),
    [] {
        HostPath row = ec("TARN EX EC", ec_blocks<&T::MvHub_ECSmbusBlockOut16, &T::MvHub_ECSmbusBlockIn16>,
                          ec_timeouts(10000, 50, 0), true);
        row.readNote = "HH_TARNEXECSmbusBlockIn not HH_TARNEXECSmbusBlockout\n";
        return row;
    }(),
}};
// clang-format on

// A host type the table does not know: every transfer fails, the waits are an EC's.
constexpr HostPath kUnknownHost{.name = "none", .blocks = kNoBlocks, .timeouts = ec_timeouts(100, 50, 0)};

// VdBlockOut / VdBlockIn and MP_EC_Init / MP_EC_Uninit call the row's operations as they are.
constexpr bool names_its_operations(const HostPath& row) {
    return row.blocks.out && row.blocks.in && row.bridge && row.handle;
}
static_assert(std::ranges::all_of(kHostPaths, names_its_operations) && names_its_operations(kUnknownHost),
              "every host path names its block transfers, its EC bridge and its handle");

} // namespace

namespace host_handle {
constinit const HostHandle kNone{.close = close_nothing};
constinit const HostHandle kHub{.close = hub_close,
                                .hub = true,
                                .openFailLog = "MP_OpenRomDevice -> Open HLV Hub failed\n",
                                .openFailConsole = "Open HLV Hub failed\r\n",
                                .lockFamily = "Hub"};
constinit const HostHandle kHid{.open = hid_open,
                                .close = hid_close,
                                .openFailLog = "MP_OpenRomDevice -> Open HID2I2C dev failed\n",
                                .openFailConsole = "MP_OpenRomDevice -> Open HID2I2C dev failed\r\n",
                                .lockFamily = "HidI2c"};
constinit const HostHandle kSpb{.open = spb_open,
                                .close = spb_close,
                                .openFailLog = "MP_OpenRomDevice -> Open SPB driver failed\n",
                                .openFailConsole = "MP_OpenRomDevice -> Open SPB driver failed\r\n"};
} // namespace host_handle

const HostPath& host_path(uint32_t smbusHostType) {
    return smbusHostType < kHostPaths.size() ? kHostPaths[smbusHostType] : kUnknownHost;
}

const std::array<HostPath, kSmbusHostTypeCount>& host_paths() {
    return kHostPaths;
}

} // namespace korvix
