// The hub family: download, erase, read and the version print over USB.
#include "scripted_device.h"

#include "settings/ic_keys.h"
#include "hubaccess/ic_status.h"
#include "test_support/field_access.h"

namespace korvix {
namespace {

using test::FlowTest;
using test::ScriptedUsb;
constexpr size_t npos = std::string::npos;

// Gives each test a scripted USB device with a 0x8000-byte image whose tag sits at 0x7F00. Tests
// with a table of cases call SetUp again for each row, which replaces the device and with it the
// chip state and the call log.
class HubFlow : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        dev = std::make_unique<ScriptedUsb>(Settings(BUS_CLASS_USB));
        fields(*dev).m_szCompareDir = dir.path() + "/";
        fields(*dev).m_Image.data = Image(0x8000, 0x7F00);
        // Copied before any download, so a test can tell whether tag bytes taken out for the
        // transfer came back into the buffer.
        original = fields(*dev).m_Image.data;
    }
    std::unique_ptr<ScriptedUsb> dev;
    std::vector<uint8_t> original;
};

TEST_F(HubFlow, DownloadWritesTheTwoTagBytesLast) {
    ASSERT_EQ(dev->FFU_Download(), 1);
    std::vector<uint8_t> blanked = original;
    blanked[0x7F00] = blanked[0x7F01] = 0xFF;
    EXPECT_EQ(dev->lastImageWrite, blanked);
    size_t readBack = dev->Find("hub read 0 0x8000");
    size_t tag = dev->Find("hub write 0x7f00 0x2");
    size_t reset = dev->Find("reset2flash");
    ASSERT_NE(reset, npos);
    EXPECT_LT(readBack, tag);
    EXPECT_LT(tag, reset);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), dev->chip.flash.begin()));
    EXPECT_EQ(posts.Of(UM_SUCCESS), std::vector<uintptr_t>{msg::FirmwareUpdateSucceed});
    EXPECT_EQ(posts.Of(UM_PHASE), test::phases({Phase::EnterRom, Phase::Erase, Phase::Write, Phase::Verify,
                                                Phase::WriteTag, Phase::Restart}));
    EXPECT_TRUE(console.Has("Begin to download firmware to hub.\r\n", ConsoleColor::Cyan));
}

// Leaving out blank chunks relies on the flash being erased already. With no entry the skip is on,
// and an entry of 0 turns it off. DisableReset2Rom = 1 drops the erase, so the skip must go off
// too, or old data would stay where the image is blank.
TEST_F(HubFlow, BlankChunksAreLeftOutOnlyAfterTheErase) {
    struct Case {
        int skipKey; // -1: no entry
        int disableReset;
        bool skip;
    } const cases[] = {{-1, 0, true}, {0, 0, false}, {-1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.skipKey << ", DisableReset2Rom " << c.disableReset);
        [&] { // a row that fails goes on to the next
            SetUp();
            if (c.skipKey >= 0) Setting(ic_keys::kVendorSection, ic_keys::kSkipBlankUnits, c.skipKey);
            Setting(ic_keys::kVendorSection, ic_keys::kDisableReset2Rom, c.disableReset);
            ASSERT_EQ(dev->FFU_Download(), 1);
            EXPECT_EQ(dev->Count("hub erase"), c.disableReset ? 0u : 1u);
            EXPECT_EQ(dev->skipAtImageWrite, std::vector<bool>{c.skip});
            // The tag write runs with the skip off even in the row where the image write had it
            // on, and the flag is off again once the download returns.
            EXPECT_FALSE(dev->skipAtTagWrite);
            EXPECT_FALSE(fields(*dev).m_bSkipBlankUnits);
            TearDown();
        }();
    }
}

TEST_F(HubFlow, AlwaysFailingWriteMakesThreeAttemptsAndPostsOnce) {
    // The count is of retries after the first attempt, so 2 gives three writes.
    Setting(ic_keys::kConfigSection, ic_keys::kRetryCnt, 2);
    dev->chip.imageWriteFailures = -1;
    EXPECT_EQ(dev->FFU_Download(), 0);
    EXPECT_EQ(dev->Count("hub write"), 3u);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::UpdateFlashDataFail});
    EXPECT_TRUE(console.Has("Download firmware to hub fail.\r\n", ConsoleColor::Red));
    // The tag was blanked for the transfer and has to be back after a failure too, or a later
    // download from this buffer would send an image without it.
    EXPECT_EQ(fields(*dev).m_Image.data, original);
}

TEST_F(HubFlow, FailedTagWriteKeepsTheTagInTheImage) {
    dev->chip.tagWriteFails = true;
    EXPECT_EQ(dev->FFU_Download(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::WriteTagFail});
    // The failure comes after the image write, while the tag is still out of the buffer, so this
    // path needs the restore as well.
    EXPECT_EQ(fields(*dev).m_Image.data, original);
}

TEST_F(HubFlow, FailedTransferWithTheTagInPlaceErasesTheFlash) {
    struct Case {
        const char* name;
        bool aa55;
        int disableVerify;
        bool compareFails;
    } cases[] = {
        {"DisableVerify", false, 1, false}, {"Aa55Write", true, 0, false}, {"Aa55Compare", true, 0, true}};
    for (const Case& c : cases) {
        [&] { // a row that fails goes on to the next
            SetUp();
            if (c.aa55) {
                fields(*dev).m_Image.data[0x7F00] = 0xAA;
                fields(*dev).m_Image.data[0x7F01] = 0x55;
            }
            Setting(ic_keys::kVendorSection, ic_keys::kDisableVerify, c.disableVerify);
            if (c.compareFails)
                dev->chip.readBackCorrupt = true;
            else
                dev->chip.imageWriteFailures = -1;
            EXPECT_EQ(dev->FFU_Download(), 0) << c.name;
            const size_t write = dev->Find("hub write 0 "); // refused at its first chunk
            ASSERT_NE(write, npos) << c.name;
            EXPECT_NE(dev->Find("hub erase", write), npos) << c.name;
            EXPECT_EQ(dev->Count("reset2flash"), 0u) << c.name;
            TearDown();
        }();
    }
    SetUp();
    dev->chip.imageWriteFailures = -1;
    EXPECT_EQ(dev->FFU_Download(), 0);
    EXPECT_EQ(dev->Count("hub erase"), 1u) << "a tag taken out needs no erase";
}

TEST_F(HubFlow, QskBillboardModeSkipsTheResetToFlash) {
    fields(*dev).m_byBillboard2 = 1;
    ASSERT_EQ(dev->FFU_Download(), 1);
    EXPECT_EQ(dev->Count("reset2flash"), 0u);
}

TEST_F(HubFlow, RomOpenFailureWithoutAPostEndsWithAnId) {
    test::refuse_product_id(*dev);
    EXPECT_EQ(dev->FFU_Download(), 0);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "IC version is Wrong!\n");
    EXPECT_TRUE(console.Has("Open hub to ROM code mode fail.\r\n", ConsoleColor::Red));
    EXPECT_EQ(g_dwErrorCode.load(), msg::DetectDeviceFail);
    EXPECT_EQ(dev->Count("hub write"), 0u);
}

TEST_F(HubFlow, VersionPrintAndItsFailures) {
    dev->chip.icStatus[ic_status::kFwMajor] = 2;
    dev->chip.icStatus[ic_status::kFwHigh] = 3;
    dev->chip.icStatus[ic_status::kFwLow] = 4;
    EXPECT_EQ(dev->Arg_ReadFWVersion(), 1);
    EXPECT_EQ(fields(*dev).m_dwFWVersion, 0x020304u);
    EXPECT_TRUE(console.Has("Current FwVersion is (3.4)!", ConsoleColor::Red));

    // The open reads the status of the device it found; the read after it fails.
    dev->chip.icStatusOk = false;
    dev->chip.icStatusAnswered = 1;
    EXPECT_EQ(dev->Arg_ReadFWVersion(), 0);
    EXPECT_EQ(g_dwErrorCode.load(), msg::ReadI2CFail);

    g_dwErrorCode = 0;
    dev->chip.openOk = false;
    EXPECT_EQ(dev->Arg_ReadFWVersion(), 0);
    EXPECT_EQ(g_dwErrorCode.load(), msg::DetectDeviceFail);
    EXPECT_TRUE(console.Has("Current FwVersion is Unknown!", ConsoleColor::Red));
}

TEST_F(HubFlow, ReadAndErase) {
    test::AnswerPrompt prompt;
    prompt.answer = 1;
    fields(*dev).m_pFlashSizePrompt = &prompt;
    ASSERT_EQ(dev->DEV_Read(), 1);
    EXPECT_NE(dev->Find("hub read 0 0x400"), npos);
    EXPECT_EQ(fields(*dev).m_Image2.size(), 1024u);
    EXPECT_FALSE(fields(*dev).m_bRead);

    ASSERT_EQ(dev->DEV_Erase(), 1);
    EXPECT_EQ(posts.Of(UM_SUCCESS), (std::vector<uintptr_t>{msg::ReadFlashSucceed, msg::EraseFlashSucceed}));
    // The flash size is asked before the chip is touched, and the dialog says it waits.
    EXPECT_EQ(posts.Of(UM_PHASE),
              test::phases({Phase::AskFlashSize, Phase::Read, Phase::EnterRom, Phase::Erase}));
    dev->chip.eraseOk = false;
    EXPECT_EQ(dev->DEV_Erase(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::EraseFlashFail});
}

TEST_F(HubFlow, StatusReadIsNotSupportedOnTheHub) {
    // Refused with an error id rather than a bare 0, so the caller can report why.
    EXPECT_EQ(dev->Arg_ReadStatus(), 0);
    EXPECT_EQ(g_dwErrorCode.load(), msg::NotSupport);
}

} // namespace
} // namespace korvix
