#include "hubaccess/host_paths.h"

#include "hubaccess/hlvfun.h"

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

constexpr HostPath ec(const char* name, HostEcBlockOut HubAccessTable::*out,
                      HostEcBlockIn HubAccessTable::*in, HostTimeouts timeouts, bool dlModeAsRead,
                      HostBridge bridge = HostBridge::CcAssist) {
    return {.name = name,
            .blocks = HostBlocks::Ec,
            .ecOut = out,
            .ecIn = in,
            .timeouts = timeouts,
            .dlModeAsRead = dlModeAsRead,
            .bridge = bridge};
}

constexpr HostPath ec_variant(const char* name, HostEcVariantBlockOut HubAccessTable::*out,
                              HostEcVariantBlockIn HubAccessTable::*in, HostTimeouts timeouts,
                              HostBridge bridge = HostBridge::CcAssist) {
    return {.name = name,
            .blocks = HostBlocks::EcVariant,
            .ecVariantOut = out,
            .ecVariantIn = in,
            .timeouts = timeouts,
            .bridge = bridge};
}

constexpr HostPath with_register(HostPath row, HostEcRegister reg) {
    row.bridge = HostBridge::EcRegister;
    row.ecRegister = reg;
    return row;
}

using T = HubAccessTable;

// clang-format off
const std::array<HostPath, kSmbusHostTypeCount> kHostPaths = {{
    {.name = "SM-bus cable", .blocks = HostBlocks::Hub, .vendorBlocks = false, .open = HostOpen::Hub,
     .timeouts = kHubTimeouts, .unitDelays = false},
    {.name = "PCH SM bus", .blocks = HostBlocks::Hub, .timeouts = kHubTimeouts, .unitDelays = false,
     .bridge = HostBridge::PchPad},
    {.name = "HID to I2C", .blocks = HostBlocks::Hid, .open = HostOpen::Hid, .unitDelays = false,
     .dlModeAsRead = true},
    {.name = "SPB", .blocks = HostBlocks::Spb, .open = HostOpen::Spb, .unitDelays = false, .dlModeAsRead = true,
     .statusRead = HostStatusRead::Spb, .bridge = HostBridge::SpbPad, .spbDriver = true},
    ec("TARN EC", &T::MvHub_ECSmbusBlockOut2, &T::MvHub_ECSmbusBlockIn2, ec_timeouts(10000, 10000, 100), true),
    [] {
        HostPath row = ec("QSK EC", &T::MvHub_ECSmbusBlockOut3, &T::MvHub_ECSmbusBlockIn3,
                          ec_timeouts(100, 50, 100), true, HostBridge::QskEc);
        row.qskReset = true;
        row.powerCycleAfterVersion = true;
        return row;
    }(),
    {.name = "T907 EC", .blocks = HostBlocks::EcT907, .timeouts = ec_timeouts(100, 50, 100), .dlModeAsRead = true,
     .statusRead = HostStatusRead::T907, .bridge = HostBridge::T907Ports, .verifiesWhileReading = true},
    with_register(ec("BRENVIK EC", &T::MvHub_ECSmbusBlockOut5, &T::MvHub_ECSmbusBlockIn5,
                     ec_timeouts(100, 50, 100), true),
                  {0x6E, 0x6A, 0x5F, 0x04, "Brenvik"}),
    ec("VLD EC", &T::MvHub_ECSmbusBlockOut6, &T::MvHub_ECSmbusBlockIn6, ec_timeouts(100, 50, 100), true),
    {.name = "ITE PCH SM bus", .blocks = HostBlocks::Ite, .timeouts = ec_timeouts(100, 50, 100),
     .dlModeAsRead = true, .bridge = HostBridge::IteMailbox, .iteInit = true},
    with_register(ec_variant("Pellam EC", &T::MvHub_ECSmbusBlockOut9, &T::MvHub_ECSmbusBlockIn9,
                             ec_timeouts(100, 50, 0)),
                  {0x6E, 0x6A, 0x67, 0x01, "Brenvik Pellam"}),
    ec("SARVO EC", &T::MvHub_ECSmbusBlockOut8, &T::MvHub_ECSmbusBlockIn8, ec_timeouts(100, 50, 0), false,
       HostBridge::SioPorts),
    ec("Grelo EC", &T::MvHub_ECSmbusBlockOut10, &T::MvHub_ECSmbusBlockIn10, ec_timeouts(100, 50, 0), false,
       HostBridge::Kx220Ports),
    with_register(ec_variant("Fenna EC", &T::MvHub_ECSmbusBlockOut11, &T::MvHub_ECSmbusBlockIn11,
                             ec_timeouts(100, 50, 0)),
                  {0x6C, 0x68, 0xC5, 0x02, "Brenvik Fenna"}),
    ec("Doruvan EC", &T::MvHub_ECSmbusBlockOut12, &T::MvHub_ECSmbusBlockIn12, ec_timeouts(100, 50, 0), false,
       HostBridge::None),
    ec("Calvex EC", &T::MvHub_ECSmbusBlockOut13, &T::MvHub_ECSmbusBlockIn13, ec_timeouts(100, 50, 0), false,
       HostBridge::None),
    with_register(ec_variant("Ylvra EC", &T::MvHub_ECSmbusBlockOut14, &T::MvHub_ECSmbusBlockIn14,
                             ec_timeouts(100, 50, 0)),
                  {0x6C, 0x68, 0xCE, 0x80, "Brenvik Ylvra"}),
    ec("Kethra EC", &T::MvHub_ECSmbusBlockOut15, &T::MvHub_ECSmbusBlockIn15, ec_timeouts(100, 50, 100), true),
    [] {
        HostPath row = ec("TARN EX EC", &T::MvHub_ECSmbusBlockOut16, &T::MvHub_ECSmbusBlockIn16,
                          ec_timeouts(10000, 50, 0), true);
        row.readNote = "HH_TARNEXECSmbusBlockIn not HH_TARNEXECSmbusBlockout\n";
        return row;
    }(),
}};
// clang-format on

// A host type the table does not know: every transfer fails, the waits are an EC's.
const HostPath kUnknownHost{.name = "none", .timeouts = ec_timeouts(100, 50, 0)};

} // namespace

const HostPath& host_path(uint32_t smbusHostType) {
    return smbusHostType < kHostPaths.size() ? kHostPaths[smbusHostType] : kUnknownHost;
}

const std::array<HostPath, kSmbusHostTypeCount>& host_paths() {
    return kHostPaths;
}

} // namespace korvix
