/*
 * Checks the typed getters and the keyed Read of CUserIni4 against one table that gives each
 * entry's section, name, width and default. Two adapters turn a 32-bit or an 8-bit getter into the
 * same callable, so the table-driven tests can loop over the rows. The table also produces the
 * settings text: a row's position determines the value written for it, and the expected result is
 * computed from that position again. Files are written to a temporary folder and loaded with Load
 * before the getters are asked. Further tests cover number formats, null variables and the writer
 * of the flash code size.
 */
#include "settings/userini.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using korvix::CUserIni4;
using korvix::ic_keys::UserKey;
using korvix::test::TempDir;

namespace {

// settings_file repeats both names as literal section headers and compares rows against kConfig,
// so the constants and those headers have to change together.
constexpr const char* kConfig = "Korvix Config";
constexpr const char* kVendor = "Vendor Info M1";

// Every reader as one shape: 8-bit readers go through a byte.
using Reader = std::function<bool(const CUserIni4&, uint32_t*)>;

// A row without a named reader, read as the flows read it; a variable of
// another width than the row's does not compile.
template <UserKey K> bool by_key(const CUserIni4& ini, korvix::ic_keys::value_t<K>* v) {
    return ini.Read(K, v);
}

// std::invoke accepts both forms used in the table: a pointer to a member function, called on ini,
// and a plain function such as by_key, which gets ini as its first argument. The pointer v is
// passed on untouched, so a null one reaches the getter.
template <auto Get> Reader wide() {
    return [](const CUserIni4& ini, uint32_t* v) { return std::invoke(Get, ini, v); };
}
template <auto Get> Reader narrow() {
    return [](const CUserIni4& ini, uint32_t* v) {
        // Seeds the byte with the caller's value, because a getter without a default leaves it
        // alone and the test then expects that value back. This dereferences v, so the adapter
        // must not be called with null.
        uint8_t b = static_cast<uint8_t>(*v);
        bool ok = std::invoke(Get, ini, &b);
        *v = b;
        return ok;
    };
}

struct ReaderCase {
    const char* section;
    const char* name;
    Reader read;
    // Has to agree with the adapter: true with narrow, false with wide. It selects the start value
    // and the mask on the expected result, and keeps byte rows out of the null loop.
    bool eightBit;
    // A default of 0 differs from none: with 0 the getter overwrites the variable.
    std::optional<uint32_t> def; // none: the caller's value stays
};

// Built on the first call and shared afterwards. The index of a row determines its value in the
// file, so writer and checker must walk the same order.
const std::vector<ReaderCase>& readers() {
    static const std::vector<ReaderCase> all = {
        {kConfig, "SMBUS Host Type", wide<&CUserIni4::GetSmbusHostType>(), false, {}},
        {kConfig, "VDM Enable", wide<&CUserIni4::GetVdmEnable>(), false, {}},
        {kConfig, "Check Status Enable", wide<&CUserIni4::GetCheckStatusEnable>(), false, {}},
        {kConfig, "Change MCU Clk Enable", wide<&CUserIni4::GetChangeMcuClkEnable>(), false, {}},
        {kConfig, "Change MCU Clk Value", wide<&CUserIni4::GetChangeMcuClkValue>(), false, {}},
        {kConfig, "SM Bus DL Mode", wide<&CUserIni4::GetSmBusDlMode>(), false, {}},
        {kConfig, "SM Bus Slave Addr Rom", wide<&CUserIni4::GetSmBusSlaveAddrRom>(), false, {}},
        {kConfig, "SM Bus Slave Addr Flash", wide<&CUserIni4::GetSmBusSlaveAddrFlash>(), false, {}},
        {kConfig, "SM Bus Slave Addr", wide<&CUserIni4::GetSmBusSlaveAddr>(), false, {}},
        {kConfig, "PCH SM Host Bus", narrow<&CUserIni4::GetPchSmHostBus>(), true, {}},
        {kConfig, "PCH SM Host Dev", narrow<&CUserIni4::GetPchSmHostDev>(), true, {}},
        {kConfig, "PCH SM Host Func", narrow<&CUserIni4::GetPchSmHostFunc>(), true, {}},
        {kConfig, "Flash Type", wide<&CUserIni4::GetFlashType>(), false, 1},
        {kConfig, "GPIO Control", wide<&CUserIni4::GetGpioControl>(), false, 0},
        {kConfig, "T907 idle time", wide<&CUserIni4::GetT907IdleTime>(), false, {}},
        {kConfig, "T907 protocol idle time", wide<&CUserIni4::GetT907ProtocolIdleTime>(), false, {}},
        {kConfig, "IC PID", wide<&CUserIni4::GetIcPid>(), false, {}},
        {kConfig, "Check IC PID", wide<&CUserIni4::GetCheckIcPid>(), false, {}},
        {kConfig, "T907 EC Slave Addr", wide<&by_key<UserKey::T907EcSlaveAddr>>(), false, {}},
        {kConfig, "ITE Hid VID", wide<&by_key<UserKey::IteHidVid>>(), false, {}},
        {kConfig, "ITE Hid PID", wide<&by_key<UserKey::IteHidPid>>(), false, {}},
        {kConfig, "Retry Cnt", wide<&by_key<UserKey::RetryCnt>>(), false, 0},
        {kConfig, "Erase Timeout", wide<&by_key<UserKey::EraseTimeout>>(), false, 25000},
        {kConfig, "Read Delay", wide<&by_key<UserKey::ReadDelay>>(), false, 50},
        {kConfig, "Write Delay", wide<&by_key<UserKey::WriteDelay>>(), false, 10},
        {kConfig, "Delay After SetDL", wide<&by_key<UserKey::DelayAfterSetDl>>(), false, 3000},
        {kConfig, "EECS PULL UP", wide<&by_key<UserKey::EecsPullUp>>(), false, 0},
        {kConfig, "Wait Time", wide<&by_key<UserKey::WaitTime>>(), false, 5000},
        {kVendor, "PreOffset", narrow<&CUserIni4::GetPreOffset>(), true, 0},
        {kVendor, "Flash CodeSize", wide<&CUserIni4::GetFlashCodeSize>(), false, 0},
        {kVendor, "Flash BlockSize", wide<&by_key<UserKey::FlashBlockSize>>(), false, 4096},
        {kVendor, "DisableReset2Rom", narrow<&by_key<UserKey::DisableReset2Rom>>(), true, 0},
        {kVendor, "DisableVerify", narrow<&by_key<UserKey::DisableVerify>>(), true, 0},
        {kVendor, "Check FWVer After ISP", narrow<&by_key<UserKey::CheckFwVerAfterIsp>>(), true, 0},
        {kVendor, "ForceReset2Flash", narrow<&by_key<UserKey::ForceReset2Flash>>(), true, 0},
        {kVendor, "Check Device After DL", wide<&by_key<UserKey::CheckDeviceAfterDl>>(), false, 1},
        {kVendor, "Skip Blank Units", narrow<&by_key<UserKey::SkipBlankUnits>>(), true, 1},
    };
    return all;
}

// A distinct value per entry, so a reader that looks at another entry shows.
uint32_t value_of(size_t i) {
    // Row 9, PCH SM Host Bus, gets 0x1000 + 0x99 = 0x1099, which a byte reads as 0x99. As 0x11 is
    // odd, the low bytes also differ for up to 256 rows, so 8-bit rows stay distinguishable after
    // truncation.
    return 0x1000u + 0x11u * static_cast<uint32_t>(i);
}

// All entries written into the section each belongs to, or into the other one.
std::string settings_file(bool ownSection) {
    std::string config = "[Korvix Config]\n", vendor = "[Vendor Info M1]\n";
    const auto& all = readers();
    for (size_t i = 0; i < all.size(); ++i) {
        // With ownSection false the comparison flips: a config row gives true == false and lands
        // in vendor, a vendor row gives false == false and lands in config.
        const bool inConfig = (std::string(all[i].section) == kConfig) == ownSection;
        (inConfig ? config : vendor) += std::string(all[i].name) + "=" + std::to_string(value_of(i)) + "\n";
    }
    return config + vendor;
}

void expect_missing_behaviour(const CUserIni4& ini, const char* what) {
    for (const auto& r : readers()) {
        // The start value must fit the row's width: 0xDEADBEEF would come back from narrow as 0xEF
        // and look changed.
        const uint32_t start = r.eightBit ? 0xA5u : 0xDEADBEEFu;
        uint32_t v = start;
        // A missing entry still counts as a successful read; only a null variable is expected to
        // give false in these tests.
        EXPECT_TRUE(r.read(ini, &v)) << r.name;
        EXPECT_EQ(v, r.def.value_or(start)) << r.name << " (" << what << ")";
    }
}

TEST(UserIni, WithNoFileEveryReaderGivesItsDefaultOrKeepsTheCallersValue) {
    CUserIni4 ini;
    expect_missing_behaviour(ini, "nothing loaded");
}

TEST(UserIni, EveryReaderReadsItsOwnEntryAtItsWidth) {
    TempDir dir;
    CUserIni4 ini(dir.write("ic.ini", settings_file(true)));
    ASSERT_TRUE(ini.Load());
    const auto& all = readers();
    for (size_t i = 0; i < all.size(); ++i) {
        uint32_t v = 0;
        EXPECT_TRUE(all[i].read(ini, &v)) << all[i].name;
        // PreOffset is row 28, so it is written as 0x11DC and expected as 0xDC.
        EXPECT_EQ(v, all[i].eightBit ? (value_of(i) & 0xFF) : value_of(i)) << all[i].name;
    }
}

TEST(UserIni, EntriesInTheOtherSectionAreNotRead) {
    TempDir dir;
    CUserIni4 ini(dir.write("ic.ini", settings_file(false)));
    ASSERT_TRUE(ini.Load());
    expect_missing_behaviour(ini, "wrong section");
}

TEST(UserIni, NumbersAndTruncation) {
    TempDir dir;
    // Read Delay sits under a lower-case section header and still yields the file's value instead
    // of its default 50, so section names match without regard to case.
    CUserIni4 ini(dir.write("ic.ini", "[korvix config]\n"
                                      "erase timeout=0x61A8\n"
                                      "Read Delay=061650\n"
                                      "PCH SM Host Dev=287\n"
                                      "PCH SM Host Bus=-1\n"
                                      "Retry Cnt=\n"
                                      "Write Delay=-2\n"
                                      "[Vendor Info M1]\n"
                                      "PreOffset=0x110\n"));
    ASSERT_TRUE(ini.Load());
    uint32_t v = 0;
    uint8_t b = 0;
    ini.Read(UserKey::EraseTimeout, &v);
    EXPECT_EQ(v, 25000u);
    // 6*4096 + 1*512 + 6*64 + 5*8 = 25512; read as decimal the text would give 61650.
    ini.Read(UserKey::ReadDelay, &v);
    EXPECT_EQ(v, 25512u) << "leading zero is octal";
    ini.GetPchSmHostDev(&b);
    EXPECT_EQ(b, 31) << "low 8 bits of 287";
    ini.GetPchSmHostBus(&b);
    EXPECT_EQ(b, 0xFF);
    // Set to something other than 0, so that the 0 expected next cannot be left over from an
    // earlier read.
    v = 7;
    ini.Read(UserKey::RetryCnt, &v);
    EXPECT_EQ(v, 0u) << "an empty value reads as 0, not as the default";
    ini.Read(UserKey::WriteDelay, &v);
    EXPECT_EQ(v, 0xFFFFFFFEu);
    ini.GetPreOffset(&b);
    EXPECT_EQ(b, 0x10);
}

TEST(UserIni, NullVariableReadsNothing) {
    CUserIni4 ini;
    for (const auto& r : readers()) {
        if (r.eightBit) continue; // the byte adapter always passes a variable
        EXPECT_FALSE(r.read(ini, nullptr)) << r.name;
    }
    // Byte getters are called directly, since narrow would dereference the null pointer.
    EXPECT_FALSE(ini.GetPchSmHostDev(nullptr));
    EXPECT_FALSE(ini.GetPreOffset(nullptr));
}

TEST(UserIni, FlashCodeSizeWriterChangesOnlyTheLoadedContent) {
    TempDir dir;
    // There is no vendor section here, so the writer has to add the entry instead of replacing
    // one.
    const std::string original = "[Korvix Config]\nFlash Type=0\n";
    CUserIni4 ini(dir.write("ic.ini", original));
    ASSERT_TRUE(ini.Load());
    EXPECT_TRUE(ini.SetFlashCodeSize(1048576));
    uint32_t v = 0;
    ini.GetFlashCodeSize(&v);
    EXPECT_EQ(v, 1048576u);
    EXPECT_EQ(ini.ReadString(kVendor, "Flash CodeSize", ""), "1048576");
    // As a signed 32-bit number 0x80000000 is -2147483648, and parsing that text must give the
    // same bits back.
    EXPECT_TRUE(ini.SetFlashCodeSize(0x80000000u));
    EXPECT_EQ(ini.ReadString(kVendor, "Flash CodeSize", ""), "-2147483648") << "written as signed decimal";
    ini.GetFlashCodeSize(&v);
    EXPECT_EQ(v, 0x80000000u);
    EXPECT_EQ(dir.read("ic.ini"), original);
}

} // namespace
