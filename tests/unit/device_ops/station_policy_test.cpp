// The station policy ([Station Policy] of config.ini): which images an update
// may write and whether it may go below the chip's version. Every refusal
// leaves the chip untouched past the version read it needs, ends with its own
// identifier in the history record and shows its text; with the rules off,
// or met, the update runs as it always did.
#include "scripted_device.h"

#include "device/history_entry.h"
#include "device/station_policy.h"
#include "platform/sha256.h"
#include "report/history.h"
#include "test_support/field_access.h"

#include <fstream>
#include <sstream>
#include <type_traits>

namespace korvix {
namespace {

using test::FlowTest;
using test::Scripted;
using test::ScriptedUsb;

enum class List { Off, Listed, NotListed, OnlyMalformed };

struct PolicyCase {
    const char* name;
    uint8_t busClass;
    List list;
    bool refuseDowngrade;
    // The chip: 0 in its ROM loader, else the version it runs (high, low).
    bool romLoader;
    uint8_t chipHigh, chipLow;
    uint8_t imageHigh, imageLow;
    uint32_t id; // 0: the update runs
    bool versionReadFails = false;
};
void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.name;
}

class Policy : public FlowTest, public ::testing::WithParamInterface<PolicyCase> {
  protected:
    void TearDown() override {
        HistoryLog::Configure(false, "");
        FlowTest::TearDown();
    }
    template <class D> std::unique_ptr<D> Make(const PolicyCase& c) {
        auto d = std::make_unique<D>(Settings(c.busClass));
        fields(*d).m_szCompareDir = dir.path() + "/";
        std::vector<uint8_t> image = Image(0x8000, 0x7F00);
        image[kImageVersionHigh] = c.imageHigh;
        image[kImageVersionLow] = c.imageLow;
        fields(*d).m_Image.data = image;
        fields(*d).m_Image.file = dir.file("fw.bin");
        if (c.busClass == BUS_CLASS_CC) d->chip.AnswerAsCcTool();
        d->chip.icStatus[ic_status::kFwMajor] = c.romLoader ? 0 : 1;
        d->chip.icStatus[ic_status::kFwHigh] = c.romLoader ? 0 : c.chipHigh;
        d->chip.icStatus[ic_status::kFwLow] = c.romLoader ? 0 : c.chipLow;
        d->chip.icStatusOk = !c.versionReadFails;
        d->UseStationPolicy(PolicyOf(c, image));
        return d;
    }
    StationPolicy PolicyOf(const PolicyCase& c, const std::vector<uint8_t>& image) const {
        const std::string hash = platform::to_hex(platform::sha256(image));
        std::string upper = hash;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string other(64, 'a');
        CIniFile config;
        switch (c.list) {
        case List::Off:
            break;
        case List::Listed: // as an operator types it: blanks, capitals, a trailing comma
            config.WriteString(kStationPolicySection, kAllowedImages, " " + other + " ,\t" + upper + ",");
            break;
        case List::NotListed:
            config.WriteString(kStationPolicySection, kAllowedImages, other);
            break;
        case List::OnlyMalformed:
            config.WriteString(kStationPolicySection, kAllowedImages, hash.substr(0, 63) + ", any");
            break;
        }
        if (c.refuseDowngrade) config.WriteInt(kStationPolicySection, kRefuseDowngrade, 1);
        return read_station_policy(config);
    }
    // The update as the worker runs it: inside its history record.
    int Update(CDevFlow& device) {
        HistoryEntry entry(device, {.dialog = true,
                                    .busType = 0,
                                    .device = 1,
                                    .operation = "update",
                                    .imagePath = {},
                                    .onFailure = {}});
        const int result = device.DEV_Download();
        entry.Finish(result);
        return result;
    }
    std::string LastHistoryLine() const {
        std::ifstream in(dir.file("history.csv"), std::ios::binary);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        return last;
    }
};

TEST_P(Policy, RefusesWhatItMustBeforeTheChipIsTouched) {
    const PolicyCase& c = GetParam();
    HistoryLog::Configure(true, dir.file("history.csv"));
    // The calls of the version read alone, on a chip of its own; the list
    // is checked before it.
    std::vector<std::string> versionRead;
    if (c.refuseDowngrade && c.id != msg::ImageNotAllowed) {
        if (c.busClass == BUS_CLASS_USB) {
            auto probe = Make<ScriptedUsb>(c);
            (void)probe->DEV_ReadFWVersion();
            versionRead = probe->calls;
        } else {
            auto probe = Make<Scripted<CFlashInfo_SM>>(c);
            (void)probe->DEV_ReadFWVersion();
            versionRead = probe->calls;
        }
        posts.posted.clear();
        console.writes.clear();
        g_dwErrorCode = 0;
    }
    std::unique_ptr<CFlashInfo> device;
    const std::vector<std::string>* calls = nullptr;
    const test::FakeChip* chip = nullptr;
    if (c.busClass == BUS_CLASS_USB) {
        auto d = Make<ScriptedUsb>(c);
        calls = &d->calls;
        chip = &d->chip;
        device = std::move(d);
    } else {
        auto d = Make<Scripted<CFlashInfo_SM>>(c);
        calls = &d->calls;
        chip = &d->chip;
        device = std::move(d);
    }
    const std::vector<uint8_t> before = chip->flash;

    const int result = Update(*device);
    const std::string record = LastHistoryLine();
    if (c.id == 0) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{});
        EXPECT_NE(chip->flash, before);
        EXPECT_FALSE(console.Has("Firmware image refused", ConsoleColor::Red));
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{c.id});
    EXPECT_EQ(g_dwErrorCode.load(), c.id);
    // Nothing past the version read the rule needs (none for the list).
    EXPECT_EQ(*calls, versionRead);
    EXPECT_TRUE(chip->portWrites.empty());
    EXPECT_EQ(chip->flash, before);
    ASSERT_FALSE(console.writes.empty());
    EXPECT_EQ(console.writes.back().text.rfind("Firmware image refused: ", 0), 0u)
        << console.writes.back().text;
    EXPECT_EQ(console.writes.back().color, ConsoleColor::Red);
    // The record names the refusal and its text (then why and what to do), as the dialog's box does.
    const size_t at = record.find("," + std::to_string(c.id) + ",");
    ASSERT_NE(at, std::string::npos) << record;
    EXPECT_NE(record.find(message_line(c.id), at), std::string::npos) << record;
    EXPECT_NE(record.find(next_step(c.id), at), std::string::npos) << record;
}

constexpr uint8_t kSm = BUS_CLASS_SM, kCc = BUS_CLASS_CC, kUsb = BUS_CLASS_USB;
constexpr uint32_t kNotAllowed = msg::ImageNotAllowed, kOlder = msg::ImageOlderThanChip;

INSTANTIATE_TEST_SUITE_P(
    StationPolicy, Policy,
    ::testing::Values(
        // Allowed Images.
        PolicyCase{"NoPolicy", kSm, List::Off, false, false, 2, 3, 1, 0, 0},
        PolicyCase{"Listed", kSm, List::Listed, false, false, 2, 3, 2, 3, 0},
        PolicyCase{"NotListed", kSm, List::NotListed, false, false, 2, 3, 2, 3, kNotAllowed},
        PolicyCase{"OnlyMalformedEntries", kSm, List::OnlyMalformed, false, false, 2, 3, 2, 3, kNotAllowed},
        PolicyCase{"NotListedOverCc", kCc, List::NotListed, false, false, 2, 3, 2, 3, kNotAllowed},
        PolicyCase{"NotListedOverUsb", kUsb, List::NotListed, false, false, 2, 3, 2, 3, kNotAllowed},
        // Refuse Downgrade: older, same, newer (minor and major), the ROM loader.
        PolicyCase{"Older", kSm, List::Off, true, false, 2, 3, 2, 2, kOlder},
        PolicyCase{"OlderMajor", kSm, List::Off, true, false, 2, 3, 1, 9, kOlder},
        PolicyCase{"Same", kSm, List::Off, true, false, 2, 3, 2, 3, 0},
        PolicyCase{"Newer", kSm, List::Off, true, false, 2, 3, 2, 4, 0},
        PolicyCase{"NewerMajor", kSm, List::Off, true, false, 2, 3, 3, 0, 0},
        PolicyCase{"RomLoaderTakesAnyImage", kSm, List::Off, true, true, 0, 0, 0, 1, 0},
        PolicyCase{"OlderOverCc", kCc, List::Off, true, false, 2, 3, 2, 2, kOlder},
        PolicyCase{"OlderOverUsb", kUsb, List::Off, true, false, 2, 3, 2, 2, kOlder},
        PolicyCase{"NewerOverUsb", kUsb, List::Off, true, false, 2, 3, 2, 4, 0},
        PolicyCase{"RomLoaderOverUsb", kUsb, List::Off, true, true, 0, 0, 0, 1, 0},
        // Without a version the rule cannot be met: nothing is written.
        PolicyCase{"VersionReadFails", kSm, List::Off, true, false, 2, 3, 2, 4, msg::ReadI2CFail, true},
        // Both rules: the list is checked first, with no library call.
        PolicyCase{"NotListedAndOlder", kSm, List::NotListed, true, false, 2, 3, 2, 2, kNotAllowed},
        PolicyCase{"ListedButOlder", kSm, List::Listed, true, false, 2, 3, 2, 2, kOlder}),
    [](const auto& info) { return std::string(info.param.name); });

// A key without a value is no rule: the station behaves as without a policy.
TEST(StationPolicyRead, KeysWithoutValuesTurnNothingOn) {
    CIniFile config;
    EXPECT_FALSE(read_station_policy(config).Any());
    config.WriteString(kStationPolicySection, kAllowedImages, " , \t,");
    config.WriteString(kStationPolicySection, kRefuseDowngrade, "0");
    config.WriteString(kStationPolicySection, kLocked, "");
    EXPECT_FALSE(read_station_policy(config).Any());
    config.WriteString(kStationPolicySection, kLocked, "1");
    config.WriteString(kStationPolicySection, kAllowedImages, "not-a-hash");
    const StationPolicy policy = read_station_policy(config);
    EXPECT_TRUE(policy.locked);
    ASSERT_TRUE(policy.allowedImages);
    EXPECT_TRUE(policy.allowedImages->empty());
    EXPECT_EQ(policy.malformed, std::vector<std::string>{"not-a-hash"});
    EXPECT_FALSE(policy.AllowsImage(std::string(64, '0')));
}

// One version read per update, on every road: the leaf's download that
// checked does not let the family's download read again, and the command
// line's road (the family's download alone) reads it itself. What reaches the
// chip is one version read, then the update as it runs without the rule.
struct ReadOnceCase {
    const char* name;
    uint8_t busClass;
    uint32_t host;
    bool familyOnly; // FFS_Download / FFU_Download, as the command line runs them
};
void PrintTo(const ReadOnceCase& c, std::ostream* os) {
    *os << c.name;
}
class ReadOnce : public FlowTest, public ::testing::WithParamInterface<ReadOnceCase> {
  protected:
    // The calls of one operation on a device of its own: the version read,
    // or the update with or without the rule.
    enum class Run { VersionRead, Update, UpdateWithRule };
    template <class D> std::vector<std::string> CallsOf(Run run) {
        const ReadOnceCase& c = GetParam();
        D d(Settings(c.busClass));
        fields(d).m_szCompareDir = dir.path() + "/";
        std::vector<uint8_t> image = Image(0x8000, 0x7F00);
        image[kImageVersionHigh] = 2;
        image[kImageVersionLow] = 4;
        fields(d).m_Image.data = image;
        fields(d).SmbusHostType = c.host;
        d.chip.icStatus[ic_status::kFwMajor] = 1;
        d.chip.icStatus[ic_status::kFwHigh] = 2;
        d.chip.icStatus[ic_status::kFwLow] = 3;
        StationPolicy policy;
        policy.refuseDowngrade = run == Run::UpdateWithRule;
        d.UseStationPolicy(policy);
        if (run == Run::VersionRead) {
            EXPECT_EQ(d.DEV_ReadFWVersion(), 1);
        } else if constexpr (std::is_base_of_v<CFlashInfo_USB, D>) {
            EXPECT_EQ(c.familyOnly ? d.FFU_Download() : d.DEV_Download(), 1);
        } else {
            EXPECT_EQ(c.familyOnly ? d.FFS_Download() : d.DEV_Download(), 1);
        }
        return d.calls;
    }
    template <class D> void Check() {
        std::vector<std::string> expected = CallsOf<D>(Run::VersionRead);
        ASSERT_FALSE(expected.empty());
        const std::vector<std::string> update = CallsOf<D>(Run::Update);
        expected.insert(expected.end(), update.begin(), update.end());
        EXPECT_EQ(CallsOf<D>(Run::UpdateWithRule), expected);
    }
};

TEST_P(ReadOnce, TheVersionIsReadOnceForAnUpdate) {
    if (GetParam().busClass == BUS_CLASS_USB)
        Check<ScriptedUsb>();
    else
        Check<Scripted<CFlashInfo_SM>>();
}

INSTANTIATE_TEST_SUITE_P(StationPolicy, ReadOnce,
                         ::testing::Values(ReadOnceCase{"Usb", BUS_CLASS_USB, 0, false},
                                           ReadOnceCase{"UsbCommandLine", BUS_CLASS_USB, 0, true},
                                           ReadOnceCase{"Spb", BUS_CLASS_SM, test::host::kSpb, false},
                                           ReadOnceCase{"SmCommandLine", BUS_CLASS_SM, test::host::kPchSmBus,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvix
