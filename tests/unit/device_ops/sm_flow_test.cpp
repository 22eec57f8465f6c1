// The SM-bus download, erase and read flows of the Type-C controller.
#include "scripted_device.h"

#include "settings/ic_keys.h"
#include "test_support/host_numbers.h"
#include "test_support/ic_status_ids.h"
#include "test_support/field_access.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace korvix {
namespace {

namespace host = test::host;
using test::set_product_id;

using test::FlowTest;
using test::Scripted;
constexpr size_t npos = std::string::npos;

// A missing file gives an empty vector, so comparing it with real contents fails instead of
// throwing.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs whole flows on a scripted controller that holds a 0x8000-byte image with its tag in the
// last 256 bytes. The plain download opens the chip, erases, writes the image with the tag
// blanked, reads it back, writes the tag with its signature last and restarts. The variants below
// change the chip status, the settings or one failure and check what moves in that order.
class SmDownload : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        Make(BUS_CLASS_SM);
    }
    void Make(uint8_t busClass) {
        dev = std::make_unique<Scripted<CFlashInfo_SM>>(Settings(busClass));
        // The flow puts its compare files, ori.bin and cmp.bin, into this folder. The path is
        // given with its trailing slash.
        fields(*dev).m_szCompareDir = dir.path() + "/";
        fields(*dev).m_Image.data = Image(0x8000, 0x7F00);
        // A reference copy for both the flash contents and the restored image buffer. A test that
        // patches the image has to refresh it.
        original = fields(*dev).m_Image.data;
    }
    // A new device over CC, before the test sets anything on it.
    void SetCcTool(uint8_t pdMode) {
        // Replaces the device, so chip answers, fields and choices have to be set after this call.
        // Values written through Setting live in ini and stay.
        Make(BUS_CLASS_CC);
        dev->chip.AnswerAsCcTool(pdMode);
    }
    // The original image with the bytes from from up to, but not including, to set to 0xFF, the
    // erased state.
    std::vector<uint8_t> Blanked(size_t from, size_t to) const {
        std::vector<uint8_t> image = original;
        std::fill(image.begin() + static_cast<ptrdiff_t>(from), image.begin() + static_cast<ptrdiff_t>(to),
                  0xFF);
        return image;
    }

    std::unique_ptr<Scripted<CFlashInfo_SM>> dev;
    std::vector<uint8_t> original;
};

TEST_F(SmDownload, WritesTheImageWithItsTagLast) {
    ASSERT_EQ(dev->FFS_Download(), 1);

    EXPECT_TRUE(std::equal(original.begin(), original.end(), dev->chip.flash.begin()));
    EXPECT_EQ(dev->lastImageWrite, Blanked(0x7F00, 0x8000))
        << "the image goes out with its tag block blanked";
    size_t readBack = dev->Find("read 0 0x8000");
    size_t tagWrite = dev->Find("write 0x7f1d 0xe3");
    size_t signature = dev->Find("write 0x7f00 0x1d");
    size_t tagRead = dev->Find("read 0x7f00 0x100");
    size_t reset = dev->Find("reset2flash");
    ASSERT_NE(tagRead, npos);
    EXPECT_LT(readBack, tagWrite);
    EXPECT_LT(tagWrite, signature) << "the unit with the signature goes out last";
    EXPECT_LT(signature, tagRead);
    EXPECT_LT(tagRead, reset);

    EXPECT_EQ(posts.Of(UM_SUCCESS), std::vector<uintptr_t>{msg::UpdateFlashSucceed});
    EXPECT_EQ(posts.Of(UM_PROGRESS).back(), 100u);
    EXPECT_TRUE(posts.Of(UM_FAIL).empty());
    // The steps the dialog names, in the order they reach the chip.
    EXPECT_EQ(posts.Of(UM_PHASE), test::phases({Phase::EnterRom, Phase::Erase, Phase::Write, Phase::Verify,
                                                Phase::WriteTag, Phase::Restart}));
    EXPECT_TRUE(console.Has("Erase flash success.\r\n", ConsoleColor::Default));
    EXPECT_TRUE(console.Has("Update flash success.\r\n", ConsoleColor::Default));
    EXPECT_EQ(read_file(dir.file("ori.bin")), Blanked(0x7F00, 0x8000));
    EXPECT_EQ(read_file(dir.file("cmp.bin")), Blanked(0x7F00, 0x8000));
    EXPECT_EQ(fields(*dev).m_Image.data, original);
    EXPECT_EQ(dev->calls.back(), "close");
}

TEST_F(SmDownload, AlwaysFailingWriteMakesRetryCntPlusOneAttemptsAndPostsOnce) {
    Setting(ic_keys::kConfigSection, ic_keys::kRetryCnt, 2);
    dev->chip.imageWriteFailures = -1;
    EXPECT_EQ(dev->FFS_Download(), 0);

    // Each attempt's image write begins at 0 (and is refused there).
    EXPECT_EQ(dev->Count("write 0 "), 3u);
    EXPECT_EQ(dev->Count("reset2rom"), 3u);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::UpdateFlashDataFail});
    EXPECT_EQ(g_dwErrorCode.load(), msg::UpdateFlashDataFail);
    // The one failure comes from the last attempt.
    EXPECT_EQ(posts.posted.back(), (test::Posted{UM_FAIL, msg::UpdateFlashDataFail}));
    EXPECT_TRUE(console.Has("Update flash failed\r\n", ConsoleColor::Default));
    EXPECT_EQ(fields(*dev).m_Image.data, original) << "every attempt finds the same tag";
}

// "GPIO Control": the pins are set for the update and put back once the image
// is in, before the reset to flash; a failed update leaves them as it set them.
// The CC tool reaches the pins (the SM-bus cable does not): the PHY level
// register 0x13C holds GPIO 5 at bit 13 and GPIO 7 at bit 15.
TEST_F(SmDownload, GpioControlPinsAroundTheUpdate) {
    SetCcTool(0);
    fields(*dev).m_dwGpioControl = 1;
    ASSERT_EQ(dev->FFS_Download(), 1);
    const size_t set5 = dev->Find("phy 0x13c 0x0000"), set7 = dev->Find("phy 0x13c 0x8000");
    const size_t erase = dev->Find("erase"), reset = dev->Find("reset2flash");
    const size_t back5 = dev->Find("phy 0x13c 0xa000"), back7 = dev->Find("phy 0x13c 0x2000");
    ASSERT_NE(reset, npos);
    EXPECT_LT(set5, set7);
    EXPECT_LT(set7, erase);
    EXPECT_LT(erase, back5);
    EXPECT_LT(back5, back7);
    EXPECT_LT(back7, reset);
    EXPECT_EQ(dev->chip.phy[0x13A], 0xA000) << "both pins enabled";
    EXPECT_EQ(dev->chip.phy[0x13B], 0xA000) << "both pins outputs";

    dev->calls.clear();
    dev->chip.imageWriteFailures = -1;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_EQ(dev->Count("phy 0x13c 0x0000"), 1u);
    EXPECT_EQ(dev->Count("phy 0x13c 0x8000"), 1u);
    EXPECT_EQ(dev->Count("phy 0x13c 0xa000"), 0u);
    EXPECT_EQ(dev->Count("phy 0x13c 0x2000"), 0u);
    EXPECT_EQ(dev->chip.phy[0x13C], 0x8000);
}

// A persistent fault ends however many retries the IC setting file asks for:
// at most 20, and a cap applied is traced.
TEST_F(SmDownload, RetryCntIsCappedAtTwenty) {
    struct {
        int32_t configured;
        size_t attempts;
        bool capped;
    } const cases[] = {{2147483647, 21, true}, {21, 21, true}, {20, 21, false}, {-1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        SetUp();
        test::TraceCapture trace;
        Setting(ic_keys::kConfigSection, ic_keys::kRetryCnt, c.configured);
        dev->chip.imageWriteFailures = -1;
        EXPECT_EQ(dev->FFS_Download(), 0);
        EXPECT_EQ(dev->Count("write 0 "), c.attempts);
        EXPECT_EQ(g_dwErrorCode.load(), msg::UpdateFlashDataFail);
        const std::string line = "Retry Cnt " + std::to_string(c.configured) + " capped at 20\n";
        EXPECT_EQ(trace.Has(line), c.capped);
        TearDown();
    }
}

TEST_F(SmDownload, ARetryThatSucceedsPostsNoFailure) {
    Setting(ic_keys::kConfigSection, ic_keys::kRetryCnt, 2);
    dev->chip.imageWriteFailures = 1;
    EXPECT_EQ(dev->FFS_Download(), 1);
    EXPECT_EQ(dev->Count("write 0 "), 2u);
    EXPECT_TRUE(posts.Of(UM_FAIL).empty());
    EXPECT_EQ(g_dwErrorCode.load(), 0u);
    EXPECT_EQ(dev->lastImageWrite, Blanked(0x7F00, 0x8000));
}

struct TagFault {
    const char* name;
    // The chip flag that the test sets to true.
    bool test::FakeChip::*fault;
    const char* line;
};

class SmTagFault : public SmDownload, public ::testing::WithParamInterface<TagFault> {};

TEST_P(SmTagFault, UnverifiedTagErasesTheWholeFlash) {
    dev->chip.*GetParam().fault = true;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_TRUE(console.Has(GetParam().line, ConsoleColor::Red));
    size_t tagWrite = dev->Find("write 0x7f1d"); // its first unit, refused or not
    ASSERT_NE(tagWrite, npos);
    EXPECT_NE(dev->Find("erase", tagWrite), npos);
    EXPECT_TRUE(
        std::all_of(dev->chip.flash.begin(), dev->chip.flash.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::WriteTagFail});
    EXPECT_EQ(dev->Count("reset2flash"), 0u);
    EXPECT_EQ(fields(*dev).m_Image.data, original);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, SmTagFault,
    ::testing::Values(TagFault{"Write", &test::FakeChip::tagWriteFails, "Write Tag fail.\r\n"},
                      TagFault{"Read", &test::FakeChip::tagReadFails, "Read Tag fail.\r\n"},
                      TagFault{"Compare", &test::FakeChip::tagReadCorrupt, "Tag verify fail.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmDownload, TagSignatureIsTheLastByteWritten) {
    // Whatever point the writes stop at, the signature is in the flash only
    // when every other byte of the tag block is.
    ASSERT_EQ(dev->FFS_Download(), 1);
    std::vector<std::pair<uint32_t, uint32_t>> tagWrites; // address, length inside the tag block
    for (const std::string& c : dev->calls) {
        unsigned address = 0, length = 0;
        // %x reads both 0x7f1d and a plain 0. The whole-image write starts at address 0 and is
        // dropped by the range check, which leaves the writes into the tag block.
        if (std::sscanf(c.c_str(), "write %x %x", &address, &length) == 2 && address >= 0x7F00 &&
            address < 0x8000)
            tagWrites.emplace_back(address, length);
    }
    ASSERT_GE(tagWrites.size(), 2u);
    std::vector<bool> covered(256, false);
    // Leaves out the last write, which is the one allowed to carry the signature.
    for (size_t i = 0; i + 1 < tagWrites.size(); ++i) {
        // The signature takes 0x7F00 and 0x7F01, so an earlier write may start at 0x7F02 at the
        // lowest.
        EXPECT_GT(tagWrites[i].first, 0x7F01u) << "an earlier write carries the signature";
        for (uint32_t a = tagWrites[i].first; a < tagWrites[i].first + tagWrites[i].second; ++a)
            covered[a - 0x7F00] = true;
    }
    EXPECT_EQ(tagWrites.back().first, 0x7F00u);
    EXPECT_LE(tagWrites.back().second, 29u) << "one SM-bus write";
    // The last write covers the block's first bytes itself. Everything after them, here 0x7F1D to
    // 0x7FFF, must have been marked by an earlier write.
    for (uint32_t a = 0x7F00 + tagWrites.back().second; a < 0x8000; ++a)
        EXPECT_TRUE(covered[a - 0x7F00]) << std::hex << a << " not written before the signature";
    EXPECT_TRUE(std::equal(original.begin(), original.end(), dev->chip.flash.begin()));
}

// Tags that go out with the image: no tag step protects them.
struct InPlaceCase {
    const char* name;
    bool aa55;         // the tag's signature is 0xAA 0x55 (never taken out)
    uint8_t flags;     // ic_status::kFlagNoVerify: the chip skips verification
    int disableVerify; // "DisableVerify"
    bool compareFails; // the read-back differs instead of the write failing
};

class SmInPlaceTag : public SmDownload, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(SmInPlaceTag, FailedTransferErasesTheFlash) {
    const InPlaceCase& c = GetParam();
    if (c.aa55) {
        fields(*dev).m_Image.data[0x7F00] = 0xAA;
        fields(*dev).m_Image.data[0x7F01] = 0x55;
        original = fields(*dev).m_Image.data;
    }
    dev->chip.icStatus[ic_status::kFlags] = c.flags;
    Setting(ic_keys::kVendorSection, ic_keys::kDisableVerify, c.disableVerify);
    if (c.compareFails)
        dev->chip.readBackCorrupt = true;
    else
        dev->chip.imageWriteFailures = -1;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_EQ(dev->lastImageWrite, original) << "the tag went out in place";
    const size_t write = dev->Find("write 0 ");
    ASSERT_NE(write, npos);
    EXPECT_NE(dev->Find("erase", write), npos) << "no erase after the failed transfer";
    EXPECT_TRUE(
        std::all_of(dev->chip.flash.begin(), dev->chip.flash.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(dev->Count("reset2flash"), 0u);
    EXPECT_EQ(fields(*dev).m_Image.data, original);
}

// The first two rows skip verification, by the chip's flag or by the setting, so there is no tag
// step. The last two have the signature as 0xAA 0x55, which stays in the image even with
// verification on.
INSTANTIATE_TEST_SUITE_P(Flows, SmInPlaceTag,
                         ::testing::Values(InPlaceCase{"ChipSkipsVerify", false, ic_status::kFlagNoVerify, 0,
                                                       false},
                                           InPlaceCase{"DisableVerify", false, 0, 1, false},
                                           InPlaceCase{"Aa55Write", true, 0, 0, false},
                                           InPlaceCase{"Aa55Compare", true, 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The opposite case: the image went out with its tag blanked, so the flash holds no signature and
// a second erase isn't needed.
TEST_F(SmDownload, FailedWriteWithTheTagTakenOutErasesNothing) {
    dev->chip.imageWriteFailures = -1;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_EQ(dev->Count("erase"), 1u) << "only the erase before the write";
}

// ori.bin holds what was sent and cmp.bin what came back, one bit apart at offset 0x4000. They
// stay in the folder after the failure, and the signature write never happens.
TEST_F(SmDownload, CompareMismatchKeepsTheCompareFilesAndWritesNoTag) {
    dev->chip.readBackCorrupt = true;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::CompareDataFail});
    EXPECT_TRUE(console.Has("Compare flash code with firmware fail.\r\n", ConsoleColor::Red));
    EXPECT_EQ(dev->Count("write 0x7f00"), 0u);
    EXPECT_EQ(read_file(dir.file("ori.bin")), Blanked(0x7F00, 0x8000));
    EXPECT_NE(read_file(dir.file("cmp.bin")), read_file(dir.file("ori.bin")));
    EXPECT_EQ(read_file(dir.file("cmp.bin")).size(), original.size());
    EXPECT_EQ(fields(*dev).m_Image.data, original);
}

TEST_F(SmDownload, ChipThatAsksToSkipVerificationGetsTheCrcCheck) {
    dev->chip.icStatus[ic_status::kFlags] = ic_status::kFlagNoVerify;
    ASSERT_EQ(dev->FFS_Download(), 1);
    EXPECT_EQ(dev->Count("read"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ori.bin")));
    EXPECT_EQ(dev->lastImageWrite, original) << "no tag step: the image goes out whole";
    EXPECT_NE(dev->Find("crc 0 0 0x20000"), npos);
    // The other bank's tag is cleared: two zero bytes.
    EXPECT_NE(dev->Find("write 0x27ef0 0x2", dev->Find("crc")), npos);
    EXPECT_EQ(dev->chip.flash[0x27EF0], 0x00);
    EXPECT_EQ(dev->chip.flash[0x27EF1], 0x00);

    dev->Choose({.checkCrc = false});
    dev->calls.clear();
    ASSERT_EQ(dev->FFS_Download(), 1);
    EXPECT_EQ(dev->Count("crc"), 0u);
    EXPECT_EQ(dev->Count("write 0x27ef0"), 0u);
}

// With verify skipped, only a valid code CRC passes the write. A chip or a
// path without an answer (CC has no check) is read back anyway; an image
// found bad is erased, so the chip never boots the tag it went out with.
TEST_F(SmDownload, WithVerifySkippedABadWriteNeverEndsAsSuccess) {
    using Crc = CMpFlow::CrcAnswer;
    const struct Case {
        const char* name;
        bool cc;
        Crc crc;
        bool readBackCorrupt;
        int result;
        uint32_t failure; // 0: none
        const char* console;
    } cases[] = {
        {"valid CRC", false, Crc::Valid, false, 1, 0, nullptr},
        {"CRC not valid", false, Crc::NotValid, false, 0, msg::CheckFwCrcValidFail,
         "Check FW CRC valid fail.\r\n"},
        {"no CRC answer, good flash", false, Crc::None, false, 1, 0, nullptr},
        {"no CRC answer, bad flash", false, Crc::None, true, 0, msg::CompareDataFail,
         "Compare flash code with firmware fail.\r\n"},
        // The Check CRC box off: CC has no check to turn off, it reads back.
        {"CC, bad flash", true, Crc::Valid, true, 0, msg::CompareDataFail,
         "Compare flash code with firmware fail.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Comes before the chip answers below, because it replaces the device and its chip with
        // them.
        if (c.cc) SetCcTool(0);
        dev->chip.icStatus[ic_status::kFlags] = ic_status::kFlagNoVerify; // the chip asks to skip it
        dev->chip.crc = c.crc;
        dev->chip.readBackCorrupt = c.readBackCorrupt;
        dev->Choose({.checkCrc = !c.cc});
        EXPECT_EQ(dev->FFS_Download(), c.result);
        EXPECT_EQ(dev->lastImageWrite, original) << "the image goes out whole";
        // Two cases read back: no CRC answer, or a CC tool. On CC even the scripted Valid answer
        // doesn't prevent it.
        EXPECT_EQ(dev->Count("read 0 0x8000"), c.crc == Crc::None || c.cc ? 1u : 0u);
        if (c.failure) {
            EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{c.failure});
            EXPECT_TRUE(console.Has(c.console, ConsoleColor::Red));
            // One erase before the write and one after the failure.
            EXPECT_EQ(dev->Count("erase type"), 2u) << "the bad image is erased with its tag";
            EXPECT_EQ(dev->Count("reset2flash"), 0u);
            EXPECT_TRUE(std::all_of(dev->chip.flash.begin(), dev->chip.flash.end(),
                                    [](uint8_t b) { return b == 0xFF; }));
        } else {
            EXPECT_TRUE(posts.Of(UM_FAIL).empty());
            EXPECT_EQ(dev->Count("erase type"), 1u);
        }
    }
}

// With the ROM reset left out, by the chip's flag or by the setting, the image goes to 0x10000 for
// bank byte 0x08 and nothing is erased.
TEST_F(SmDownload, AlternateBankWithoutResetWritesAtTheBankAddress) {
    struct Case {
        uint8_t flags;
        int disableReset;
    };
    for (Case c : {Case{ic_status::kFlagNoReset2Rom, 0}, Case{0x00, 1}}) {
        // A failed ASSERT returns from the lambda, not from the test. It also skips TearDown,
        // which does no harm because the next row starts with SetUp.
        [&] { // a row that fails goes on to the next
            SetUp();
            Setting(ic_keys::kVendorSection, ic_keys::kDisableReset2Rom, c.disableReset);
            dev->chip.icStatus[ic_status::kFwMajor] = 0x01;
            dev->chip.icStatus[ic_status::kFlags] = c.flags;
            dev->chip.icStatus[ic_status::kBank] = 0x08;
            ASSERT_EQ(dev->FFS_Download(), 1);
            EXPECT_NE(dev->Find("write 0x10000 0x8000"), npos);
            EXPECT_EQ(dev->Count("erase"), 0u);
            // The tag keeps its place inside the image: 0x7f1d + 0x10000 = 0x17f1d, and the
            // signature part moves to 0x17f00 in the same way.
            size_t rest = dev->Find("write 0x17f1d 0xe3");
            EXPECT_NE(rest, npos) << "tag block at the rounded address plus the bank";
            EXPECT_NE(dev->Find("write 0x17f00 0x1d", rest), npos) << "its signature last";
            TearDown();
        }();
    }
}

// Blank units are left out only of an image write that follows the erase of
// the whole flash, and never of the tag write; "Skip Blank Units" 0 keeps
// them all. (What the write then sends is the flow layer's: sm_protocol_test.)
TEST_F(SmDownload, BlankUnitsAreLeftOutOnlyAfterTheErase) {
    // The expected vector has one entry for each whole-image write, so the row with two flashes
    // expects two. Without an entry in the settings the units are skipped, as the first row shows.
    struct Case {
        const char* what;
        int skipKey; // -1: no entry
        int disableReset;
        uint16_t product; // 0x7359 in mode 0: two flashes, each erased
        std::vector<bool> skip;
    } const cases[] = {
        {"default", -1, 0, 0x7320, {true}},
        {"turned off", 0, 0, 0x7320, {false}},
        {"no erase: the flash may hold anything", -1, 1, 0x7320, {false}},
        {"two flashes", 1, 0, kProduct7359, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [&] { // a row that fails goes on to the next
            SetUp();
            // -1 writes nothing, which tests the built-in default rather than a stored value.
            if (c.skipKey >= 0) Setting(ic_keys::kVendorSection, ic_keys::kSkipBlankUnits, c.skipKey);
            Setting(ic_keys::kVendorSection, ic_keys::kDisableReset2Rom, c.disableReset);
            set_product_id(dev->chip.icStatus, c.product);
            ASSERT_EQ(dev->FFS_Download(), 1);
            EXPECT_EQ(dev->skipAtImageWrite, c.skip);
            EXPECT_FALSE(dev->skipAtTagWrite);
            // Left set, the flag would carry over to the next write on this device, which may not
            // follow an erase.
            EXPECT_FALSE(fields(*dev).m_bSkipBlankUnits) << "cleared after the write";
            TearDown();
        }();
    }
}

// On the SM bus the whole 256-byte block is held back. Over CC just the signature at 0x7F00 and
// 0x7F01 is blanked, then written and read back as one two-byte piece.
TEST_F(SmDownload, OverCcTheTagIsTwoBytes) {
    SetCcTool(0);
    ASSERT_EQ(dev->FFS_Download(), 1);
    EXPECT_EQ(dev->lastImageWrite, Blanked(0x7F00, 0x7F02));
    EXPECT_NE(dev->Find("write 0x7f00 0x2"), npos);
    EXPECT_NE(dev->Find("read 0x7f00 0x2"), npos);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), dev->chip.flash.begin()));
}

TEST_F(SmDownload, WindowRegistersFollowTheTagOnClassAChips) {
    set_product_id(dev->chip.icStatus, kProduct7300);
    dev->chip.icStatus[ic_status::kMode] = ic_status::kModeFlash;
    ASSERT_EQ(dev->FFS_Download(), 1);
    // The window's start at 0xABDA and 0xABDE, its tag address at 0xABE8, big-endian.
    size_t toZero = dev->Find("mem 0xabe8 00 00 00 00");
    size_t imageWrite = dev->Find("write 0 ");
    size_t toTag = dev->Find("mem 0xabde 00 00 7f 00");
    size_t tagWrite = dev->Find("write 0x7f1d 0xe3");
    size_t readWindow = dev->Find("mem 0xabe8 00 00 7f 00");
    size_t tagRead = dev->Find("read 0x7f00 0x100");
    ASSERT_NE(readWindow, npos);
    EXPECT_LT(dev->Find("mem 0xabda 00 00 00 00"), toZero);
    EXPECT_LT(toZero, imageWrite);
    EXPECT_LT(dev->Find("mem 0xabda 00 00 7f 00", imageWrite), toTag);
    EXPECT_LT(toTag, tagWrite);
    EXPECT_LT(readWindow, tagRead);
}

// The status bytes start at zero and the mode byte isn't set here, unlike in the window test,
// which sets kModeFlash. In that state the image goes out with its tag and no signature write
// follows.
TEST_F(SmDownload, KnownChipsInTheirRomModeKeepTheirTag) {
    set_product_id(dev->chip.icStatus, kProduct7340);
    ASSERT_EQ(dev->FFS_Download(), 1);
    EXPECT_EQ(dev->lastImageWrite, original);
    EXPECT_EQ(dev->Count("write 0x7f00"), 0u);
}

TEST_F(SmDownload, The7615VariantWritesBothFlashes) {
    set_product_id(dev->chip.icStatus, kProduct7359);
    fields(*dev).m_dwFlashType = 1;
    ASSERT_EQ(dev->FFS_Download(), 1);
    size_t first = dev->Find("erase type 1");
    size_t second = dev->Find("erase type 0");
    ASSERT_NE(second, npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(dev->Count("write 0 "), 2u);
    EXPECT_EQ(dev->Count("write 0x7f1d 0xe3"), 2u);
    EXPECT_EQ(dev->Count("write 0x7f00 0x1d"), 2u);
    EXPECT_EQ(fields(*dev).m_dwFlashType, 1u);
}

// The type has to be restored on the failure path too, or the next download on this device could
// start with the wrong flash.
TEST_F(SmDownload, The7615VariantRestoresTheFlashTypeAfterAFailure) {
    set_product_id(dev->chip.icStatus, kProduct7359);
    fields(*dev).m_dwFlashType = 1;
    dev->chip.tagReadFails = true;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_EQ(fields(*dev).m_dwFlashType, 1u);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::WriteTagFail});
    EXPECT_EQ(fields(*dev).m_Image.data, original);
}

// The check runs after the image has been written, so a wrong version fails a download whose data
// went through. ReadVersion is then the last phase posted.
TEST_F(SmDownload, VersionCheckAfterIsp) {
    Setting(ic_keys::kVendorSection, ic_keys::kCheckFwVerAfterIsp, 1);
    dev->chip.versionOk = false;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::CheckFwVersionFail});
    EXPECT_EQ(posts.Of(UM_PHASE).back(), static_cast<uintptr_t>(Phase::ReadVersion));
    EXPECT_TRUE(console.Has("Check FW version fail.\r\n", ConsoleColor::Red));

    // "Check Device After DL" 0 cancels it.
    SetUp();
    Setting(ic_keys::kVendorSection, ic_keys::kCheckFwVerAfterIsp, 1);
    // Wins over the version check that the line above turns on: the download succeeds although
    // versionOk is false, because the check is never run.
    Setting(ic_keys::kVendorSection, ic_keys::kCheckDeviceAfterDl, 0);
    dev->chip.versionOk = false;
    EXPECT_EQ(dev->FFS_Download(), 1);
    EXPECT_EQ(dev->Count("checkversion"), 0u);
}

TEST_F(SmDownload, AnUnopenedDeviceIsNeverWrittenEvenWithRetriesLeft) {
    Setting(ic_keys::kConfigSection, ic_keys::kRetryCnt, 1);
    dev->chip.openOk = false;
    EXPECT_EQ(dev->FFS_Download(), 0);
    EXPECT_EQ(dev->Count("write"), 0u);
    EXPECT_EQ(dev->Count("icstatus"), 0u);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::DetectDeviceFail});
    EXPECT_TRUE(console.Has("Open Device failed\r\n", ConsoleColor::Default));
    // Both attempts looked for the hub; nothing else reached the chip.
    ASSERT_FALSE(dev->calls.empty());
    for (const std::string& call : dev->calls)
        EXPECT_EQ(call.rfind("open ", 0), 0u) << call;
}

// On the cable the device is closed last; on an EC host the EC is switched
// back last (the Brenvik EC: its forwarding bit 0x04 of register 0x5F).
TEST_F(SmDownload, AFailedStatusReadEndsWithAnIdAndReleasesTheEc) {
    for (uint32_t host : {host::kSmBusCable, host::kBrenvikEc}) {
        SCOPED_TRACE(host);
        SetUp();
        Setting(ic_keys::kConfigSection, ic_keys::kRetryCnt, 1);
        fields(*dev).SmbusHostType = host;
        dev->chip.icStatusOk = false;
        EXPECT_EQ(dev->FFS_Download(), 0);
        EXPECT_EQ(dev->Count("reset2rom"), 2u) << "the attempt whose status read failed is made again";
        EXPECT_EQ(dev->Count("write"), 0u);
        EXPECT_EQ(dev->Count("erase"), 0u);
        EXPECT_EQ(g_dwErrorCode.load(), msg::DetectDeviceFail);
        ASSERT_FALSE(dev->calls.empty());
        if (host == host::kSmBusCable) {
            EXPECT_EQ(dev->calls.back(), "close");
        } else {
            EXPECT_LT(dev->Find("port 0x6a 0x04"), dev->Find("reset2rom")) << "forwarding before the chip";
            EXPECT_EQ(dev->calls.back(), "port 0x6a 0x00");
            EXPECT_EQ(dev->chip.ecRegisters[0x5F], 0x00);
        }
        TearDown();
    }
}

// The file is loaded before the device is opened, so a bad path ends the command without touching
// the chip.
TEST_F(SmDownload, CommandLineDownloadOfAMissingFile) {
    EXPECT_EQ(dev->Arg_Download(dir.file("missing.bin")), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::LoadFlashDataFail});
    EXPECT_TRUE(console.Has("Load firmware binary file fail.", ConsoleColor::Red));
    EXPECT_EQ(dev->Count("open"), 0u);
}

TEST_F(SmDownload, CommandLineDownloadLoadsAndWrites) {
    {
        // The inner block closes the stream, so the data is on disk before Arg_Download reads the
        // file.
        std::ofstream out(dir.file("fw.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
    }
    // Emptied so that the bytes found in the flash must have come from the file.
    fields(*dev).m_Image.data.clear();
    fields(*dev).m_dwCheckStatusEnable = 0;
    EXPECT_EQ(dev->Arg_Download(dir.file("fw.bin")), 1);
    EXPECT_EQ(fields(*dev).m_bDisTPCPDBefRst2Rom, 1);
    EXPECT_TRUE(console.Has("Load firmware binary file success.\r\n", ConsoleColor::Default));
    EXPECT_TRUE(std::equal(original.begin(), original.end(), dev->chip.flash.begin()));

    // Runs on the same device as the successful download above, this time with each image write
    // failing.
    dev->chip.imageWriteFailures = -1;
    EXPECT_EQ(dev->Arg_Download(dir.file("fw.bin")), 0);
    EXPECT_TRUE(console.Has("Update firmware failed\r\n", ConsoleColor::Red));
}

// ---------------------------------------------------------------- erase, read

TEST_F(SmDownload, EraseReportsItsResult) {
    // m_bErasing must be cleared afterwards: while it is set, opening a PD-capable CC tool goes
    // through the ROM reset instead of the PD path. A failed erase takes progress back to 0.
    ASSERT_EQ(dev->FFS_Erase(), 1);
    EXPECT_EQ(posts.Of(UM_SUCCESS), std::vector<uintptr_t>{msg::EraseFlashSucceed});
    EXPECT_FALSE(fields(*dev).m_bErasing);

    SetUp();
    dev->chip.eraseOk = false;
    EXPECT_EQ(dev->FFS_Erase(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::EraseFlashFail});
    EXPECT_EQ(posts.Of(UM_PROGRESS).back(), 0u);
}

// An answer of 4 KiB becomes a read of 0x1000 bytes into m_Image2, so the image meant for
// downloads isn't touched. The size is stored in the settings in bytes, as 4096.
TEST_F(SmDownload, ReadAsksTheSizeAndFillsTheSecondaryBuffer) {
    test::AnswerPrompt prompt;
    prompt.answer = 4;
    fields(*dev).m_pFlashSizePrompt = &prompt;
    std::copy(original.begin(), original.begin() + 4096, dev->chip.flash.begin());
    ASSERT_EQ(dev->FFS_ArgRead(dir.file("out") + "/flash.bin"), 1);
    EXPECT_NE(dev->Find("read 0 0x1000"), npos);
    EXPECT_EQ(fields(*dev).m_Image2.data, std::vector<uint8_t>(original.begin(), original.begin() + 4096));
    EXPECT_EQ(read_file(dir.file("out") + "/flash.bin"), fields(*dev).m_Image2.data);
    EXPECT_EQ(posts.Of(UM_SUCCESS), std::vector<uintptr_t>{msg::ReadFlashSucceed});
    EXPECT_FALSE(fields(*dev).m_bRead);
    EXPECT_EQ(ini->ReadInt(ic_keys::kVendorSection, ic_keys::kFlashCodeSize, 0), 4096);
}

// The prompt has no answer set, which counts as cancelled. The inner step posts its own id and the
// flow adds ReadFlashFail. The error code keeps the later of the two, and the flash is never read.
TEST_F(SmDownload, CancelledSizeQuestionPostsGetCodeSizeFailThenEndsWithReadFlashFail) {
    test::AnswerPrompt prompt;
    fields(*dev).m_pFlashSizePrompt = &prompt;
    EXPECT_EQ(dev->FFS_Read(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), (std::vector<uintptr_t>{msg::GetCodeSizeFail, msg::ReadFlashFail}));
    EXPECT_EQ(g_dwErrorCode.load(), msg::ReadFlashFail);
    EXPECT_EQ(dev->Count("read"), 0u);
}

// ---------------------------------------------------------------- command-line reads

struct ReadCase {
    const char* name;
    uint32_t host;
    bool openOk;
    // The version test puts this into icStatusOk, the status test into statusOk.
    bool readOk;
    // The error code that must be left behind; the function itself returns 0 in each row.
    uint32_t exitId;
};

class CommandLineVersion : public SmDownload, public ::testing::WithParamInterface<ReadCase> {};

// The return value doesn't say what went wrong, so the error code has to: DetectDeviceFail when
// the device can't be opened, ReadI2CFail when it opens but can't be read.
TEST_P(CommandLineVersion, FailureNeverEndsWithZero) {
    const ReadCase& c = GetParam();
    fields(*dev).SmbusHostType = c.host;
    dev->chip.openOk = c.openOk;
    dev->chip.icStatusOk = c.readOk;
    EXPECT_EQ(dev->Arg_ReadFWVersion(), 0);
    EXPECT_TRUE(console.Has("Current FwVersion is Unknown!", ConsoleColor::Red));
    EXPECT_EQ(g_dwErrorCode.load(), c.exitId);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, CommandLineVersion,
    ::testing::Values(ReadCase{"OpenFails", host::kSmBusCable, false, true, msg::DetectDeviceFail},
                      ReadCase{"ReadFails", host::kSmBusCable, true, false, msg::ReadI2CFail},
                      ReadCase{"EcReadFails", host::kQskEc, true, false, msg::ReadI2CFail}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes 1 and 12 are printed in decimal as 1.12 and packed high byte first into 0x010C. The
// device is closed again as the last step.
TEST_F(SmDownload, CommandLineVersionPrintsMajorMinor) {
    dev->chip.icStatus[ic_status::kFwHigh] = 1;
    dev->chip.icStatus[ic_status::kFwLow] = 12;
    EXPECT_EQ(dev->Arg_ReadFWVersion(), 1);
    EXPECT_TRUE(console.Has("Current FwVersion is (1.12)!", ConsoleColor::Red));
    EXPECT_EQ(fields(*dev).m_dwFWVersion, 0x010Cu);
    EXPECT_EQ(g_dwErrorCode.load(), 0u);
    EXPECT_EQ(dev->calls.back(), "close");
}

class CommandLineStatus : public SmDownload, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CommandLineStatus, FailureNeverEndsWithZero) {
    const ReadCase& c = GetParam();
    fields(*dev).SmbusHostType = c.host;
    dev->chip.openOk = c.openOk;
    dev->chip.statusOk = c.readOk;
    // Both replies are filled in, so a row fails because of its host type or its flags and not for
    // want of data.
    dev->chip.statusReply = {1, 2, 3};
    dev->chip.connectReply = {4};
    EXPECT_EQ(dev->Arg_ReadStatus(), 0);
    EXPECT_TRUE(console.Has("Current Status is Unknown!", ConsoleColor::Red));
    EXPECT_EQ(g_dwErrorCode.load(), c.exitId);
}

// The cable has no way to carry the status commands, so it ends with NotSupport although open and
// read are both set to succeed.
INSTANTIATE_TEST_SUITE_P(
    Flows, CommandLineStatus,
    ::testing::Values(ReadCase{"NoStatusPath", host::kSmBusCable, true, true, msg::NotSupport},
                      ReadCase{"OpenFails", host::kSpb, false, true, msg::DetectDeviceFail},
                      ReadCase{"ReadFails", host::kT907Ec, true, false, msg::ReadI2CFail}),
    [](const auto& info) { return std::string(info.param.name); });

// The 40-byte reply runs from 0xA0 to 0xC7. Reply refuses anything longer than the buffer it is
// given, so the flow has to offer at least 40 bytes and then keep as many as m_Status holds.
TEST_F(SmDownload, StatusAnswersLongerThanTheRecordAreCut) {
    fields(*dev).SmbusHostType = host::kT907Ec;
    for (uint8_t i = 0; i < 40; ++i)
        dev->chip.statusReply.push_back(static_cast<uint8_t>(0xA0 + i));
    dev->chip.connectReply = {1, 2, 3, 4};
    // Filled with 0xEE so that the zero expected at index 4 proves the flow clears the record
    // beyond the 4-byte answer instead of leaving old bytes there.
    fields(*dev).m_ConnectStatus.fill(0xEE);
    ASSERT_EQ(dev->Arg_ReadStatus(), 1);
    EXPECT_TRUE(std::equal(fields(*dev).m_Status.begin(), fields(*dev).m_Status.end(),
                           dev->chip.statusReply.begin()));
    EXPECT_EQ(fields(*dev).m_ConnectStatus[0], 1);
    EXPECT_EQ(fields(*dev).m_ConnectStatus[3], 4);
    EXPECT_EQ(fields(*dev).m_ConnectStatus[4], 0);
    EXPECT_TRUE(console.Has("Status is 0xa0 0xa1 0xa2 0xa3 0xa4 0xa5 0xa6 0xa7 0xa8", ConsoleColor::Red));
}

} // namespace
} // namespace korvix
