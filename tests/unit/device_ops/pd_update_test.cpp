// The USB PD firmware update through the CC tool.
#include "scripted_device.h"
#include "test_support/field_access.h"

namespace korvix {
namespace {

using test::FlowTest;
using test::Scripted;
using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

class PdUpdate : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        dev = std::make_unique<Scripted<CFlashInfo_SM>>(Settings(BUS_CLASS_CC));
        fields(*dev).m_dwReadUnit = 4096;
        // The update runs on the CC tool the ROM open opened.
        ASSERT_EQ(dev->MP_OpenDevice(), 1);
    }
    int Run(size_t size) {
        image.assign(size, 0x5A);
        return dev->FF_UpdatePD(image.data(), static_cast<uint32_t>(size));
    }
    std::unique_ptr<Scripted<CFlashInfo_SM>> dev;
    std::vector<uint8_t> image;
};

// The data phase moves progress from 30 to 90 by bytes sent. For 5000 bytes the first block gives
// 30 + 60 * 4096 / 5000 = 79, and the 904-byte remainder ends at 90. 8192 bytes give 60 and 90
// from the blocks, then 90 once more although no remainder is left.
TEST_F(PdUpdate, BlocksOffsetsAndProgress) {
    struct Case {
        size_t size;
        Blocks blocks;
        std::vector<uintptr_t> progress;
    };
    for (const Case& c :
         {Case{8192, {{0, 4096}, {0x1000, 4096}}, {20, 30, 60, 90, 90}},
          Case{5000, {{0, 4096}, {4096, 904}}, {20, 30, 79, 90}}, Case{1000, {{0, 1000}}, {20, 30, 90}}}) {
        SetUp();
        EXPECT_EQ(Run(c.size), 1) << c.size;
        EXPECT_EQ(dev->chip.pdfuData, c.blocks) << c.size;
        EXPECT_EQ(posts.Of(UM_PROGRESS), c.progress) << c.size;
        EXPECT_TRUE(posts.Of(UM_FAIL).empty());
        TearDown();
    }
}

TEST_F(PdUpdate, ProgressLineOverwritesTheConsole) {
    ASSERT_EQ(Run(8192), 1);
    ASSERT_FALSE(console.writes.empty());
    EXPECT_EQ(console.writes.back().text, "Update flash code complete 90%.");
    EXPECT_TRUE(console.writes.back().overwrite);
}

// 10000 bytes make two full blocks and a remainder of 1808. The failing call, index 1, is still
// recorded, but the remainder is not sent and progress stays at 54, from 30 + 60 * 4096 / 10000.
TEST_F(PdUpdate, DataFailureOnTheSecondBlockSendsNoRemainder) {
    dev->chip.pdfuDataFailAt = 1;
    fields(*dev).m_iRetryCnt = 3; // posted whatever the retries
    EXPECT_EQ(Run(10000), 0);
    EXPECT_EQ(dev->chip.pdfuData, (Blocks{{0, 4096}, {0x1000, 4096}}));
    EXPECT_EQ(posts.Of(UM_PROGRESS), (std::vector<uintptr_t>{20, 30, 54}));
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::PdfuDataFail});
    EXPECT_TRUE(console.Has("PDFUData fail.\r\n", ConsoleColor::Red));
}

// With 5000 bytes, index 1 is the 904-byte remainder rather than a full block. Unlike a failed
// full block, it posts 90 before the failure id.
TEST_F(PdUpdate, FailedRemainderStillPostsNinety) {
    dev->chip.pdfuDataFailAt = 1;
    EXPECT_EQ(Run(5000), 0);
    EXPECT_EQ(posts.Of(UM_PROGRESS).back(), 90u);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::PdfuDataFail});
}

// Each row clears one success flag through a member pointer and expects that step's own id, posted
// although two retries are left.
TEST_F(PdUpdate, EachStepHasItsId) {
    struct Case {
        bool test::FakeChip::*fault;
        uint32_t id;
        const char* line;
    };
    for (Case c : {Case{&test::FakeChip::fwIdOk, msg::GetFwIdFail, "GetFWID fail.\r\n"},
                   Case{&test::FakeChip::pdfuInitOk, msg::PdfuInitFail, "PDFUInit fail.\r\n"},
                   Case{&test::FakeChip::pdfuValidateOk, msg::PdfuValidateFail, "PDFUValidate fail.\r\n"}}) {
        SetUp();
        fields(*dev).m_iRetryCnt = 2;
        // Set after SetUp, because the flags belong to the chip inside the new device.
        dev->chip.*c.fault = false;
        EXPECT_EQ(Run(4096), 0);
        EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{c.id});
        EXPECT_TRUE(console.Has(c.line, ConsoleColor::Red));
        TearDown();
    }
}

TEST_F(PdUpdate, DownloadGoesThroughPdWithoutRomSteps) {
    dev->chip.AnswerAsCcTool(0x81);
    // Like every image the download takes, it carries a tag block.
    fields(*dev).m_Image.data.assign(5000, 0x11);
    // 4744 is 5000 - 256, the start of the last 256 bytes, where the signature 0x55 0xAA marks the
    // tag block.
    fields(*dev).m_Image.data[4744] = 0x55;
    fields(*dev).m_Image.data[4745] = 0xAA;
    EXPECT_EQ(dev->FFS_Download(), 1);
    EXPECT_EQ(dev->chip.pdfuData, (Blocks{{0, 4096}, {4096, 904}}));
    EXPECT_EQ(dev->Count("reset2rom"), 0u);
    EXPECT_EQ(dev->Count("write"), 0u);
    EXPECT_EQ(posts.Of(UM_SUCCESS), std::vector<uintptr_t>{msg::UpdateFlashSucceed});
}

} // namespace
} // namespace korvix
