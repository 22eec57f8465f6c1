// The hub flash memory operations: chunks, retries, cancel and progress.
#include "flow_fixture.h"
#include "test_support/field_access.h"
#include "report/progress_model.h"

namespace korvix::test {
namespace {

// Bus class USB on host 0 sends these operations through the plain hub exports. The first argument
// in the expected texts is the handle 0x1000 that Use stores in m_hHub.
class MemoryOps : public FlowTest {
  protected:
    // The base SetUp has to run first: it resets the fakes and the time scale, and Use then binds
    // the flow built here to them.
    void SetUp() override {
        FlowTest::SetUp();
        Use(0, BUS_CLASS_USB);
    }
    // Arguments are counted from the handle at 0, so for MvHub_WriteFlash2 (handle, address, data,
    // length) index 3 picks the length.
    std::vector<uint64_t> Lengths(const std::string& name, size_t arg) const {
        std::vector<uint64_t> out;
        for (const FakeCall& c : fake_libs().CallsOf(name))
            out.push_back(c.args[arg].value);
        return out;
    }
};

// 0xA00 bytes split into 0x400, 0x400 and a shorter last chunk of 0x200, each address following on
// from the chunk before.
TEST_F(MemoryOps, ReadGoesInFlashBlockSizeChunksWithProgress) {
    Setting("Vendor Info M1", "Flash BlockSize", "0x400");
    std::vector<uint8_t> buffer(0xA00);
    EXPECT_EQ(flow.MP_ReadFlash(0x1000, buffer.data(), 0xA00), 1);
    EXPECT_EQ(fake_libs().Texts(), (std::vector<std::string>{"MvHub_ReadFlash2(0x1000, 0x1000, p, 0x400)",
                                                             "MvHub_ReadFlash2(0x1000, 0x1400, p, 0x400)",
                                                             "MvHub_ReadFlash2(0x1000, 0x1800, p, 0x200)"}));
    // The figures fit a read-back range of 55 to 90, rounded down: 0x400 of 0xA00 is 40 percent of
    // 35, so 55 + 14 = 69, then 55 + 28 = 83, and 90 at the end.
    EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{69, 83, 90}));
    ASSERT_FALSE(console.writes.empty());
    EXPECT_EQ(console.writes.back().text, "Update flash code complete 90%.");
    EXPECT_TRUE(console.writes.back().overwrite);
}

// While an update runs the progress line adds the time left, the step's
// start names the step, and the dialog hears the seconds; the bar's values
// stay the same.
TEST_F(MemoryOps, AnUpdatesProgressLineSaysTheTimeLeft) {
    Setting("Vendor Info M1", "Flash BlockSize", "0x400");
    UpdatePath usb;
    usb.kind = PathKind::Usb;
    ProgressModel::Current().Begin(plan_time(usb, std::vector<uint8_t>(0xA00, 0x11), false));
    flow.PostPhase(Phase::Verify);
    ASSERT_FALSE(console.writes.empty());
    EXPECT_EQ(console.writes.back().text.rfind("Verifying the image, about ", 0), 0u)
        << console.writes.back().text;
    std::vector<uint8_t> buffer(0xA00);
    EXPECT_EQ(flow.MP_ReadFlash(0x1000, buffer.data(), 0xA00), 1);
    EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{69, 83, 90}));
    EXPECT_FALSE(sink.Of(UM_TIME_LEFT).empty());
    const std::string line = console.writes.back().text;
    EXPECT_EQ(line.rfind("Update flash code complete 90%, about ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 6), " left.");
    ProgressModel::Current().End();
    // Without an update the line is as it was.
    EXPECT_EQ(flow.MP_ReadFlash(0x1000, buffer.data(), 0xA00), 1);
    EXPECT_EQ(console.writes.back().text, "Update flash code complete 90%.");
}

// The pull-up setting overrides the configured block size of 4096, which would have taken all 600
// bytes in one write. With 256-byte chunks they go as 256, 256 and 88.
TEST_F(MemoryOps, PullUpForcesTwoHundredFiftySixByteChunks) {
    Setting("Vendor Info M1", "Flash BlockSize", "4096");
    // The first Setting has already built the flow with a pointer to ini, so this one writes the
    // entry without building the flow again.
    Setting("Korvix Config", "EECS PULL UP", "1");
    std::vector<uint8_t> data(600);
    EXPECT_EQ(flow.MP_UpdateFlash(0, data.data(), 600), 1);
    EXPECT_EQ(Lengths("MvHub_WriteFlash2", 3), (std::vector<uint64_t>{256, 256, 88}));
    // The pull-up goes before every write.
    EXPECT_EQ(Count("MvHub_WriteMem"), 3u);
    EXPECT_EQ(fake_libs().CallsOf("MvHub_WriteMem").at(0).text, "MvHub_WriteMem(0x1000, 0xdf36, p, 0x1)");
    // The write range fits 20 to 55, rounded down: 256 of 600 bytes is 14.9 of 35, giving 34; 512
    // gives 29.8 and so 49; the last chunk reaches 55.
    EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{34, 49, 55}));
}

// The hub family's image write: a chunk of 0xFF only is left out when asked,
// the last shorter chunk too; the read goes over every chunk.
TEST_F(MemoryOps, BlankChunksAreLeftOutOfAnUpdateOnlyWhenAsked) {
    Setting("Vendor Info M1", "Flash BlockSize", "256");
    std::vector<uint8_t> data(600, 0xFF);
    // Byte 300 lies in the second chunk (256 to 511). The first chunk and the last one of 88 bytes
    // stay blank.
    data[300] = 0x12;
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        // Both rows share one flow and one sink. Without clearing, the second row would also count
        // the first row's calls and progress.
        fake_libs().calls.clear();
        sink.posted.clear();
        fields(flow).m_bSkipBlankUnits = skip;
        EXPECT_EQ(flow.MP_UpdateFlash(0x1000, data.data(), 600), 1);
        std::vector<uint64_t> addresses;
        for (const FakeCall& c : fake_libs().CallsOf("MvHub_WriteFlash2"))
            addresses.push_back(c.args[1].value);
        const std::vector<uint64_t> expected =
            skip ? std::vector<uint64_t>{0x1100} : std::vector<uint64_t>{0x1000, 0x1100, 0x1200};
        EXPECT_EQ(addresses, expected);
        // Progress is the same in both rows, so a chunk left out still counts as done.
        EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{34, 49, 55}));
        std::vector<uint8_t> back(600);
        EXPECT_EQ(flow.MP_ReadFlash(0x1000, back.data(), 600), 1);
        EXPECT_EQ(Count("MvHub_ReadFlash2"), 3u);
    }
}

TEST_F(MemoryOps, CancelBetweenChunksEndsWithoutFurtherTransfers) {
    Setting("Vendor Info M1", "Flash BlockSize", "256");
    // The stop request turns true once a write has been recorded, so of the four chunks in 1024
    // bytes the first goes out and the next is never started.
    sink.stop = [&] { return Count("MvHub_WriteFlash2") >= 1 ? 1 : 0; };
    std::vector<uint8_t> data(1024);
    EXPECT_EQ(flow.MP_UpdateFlash(0, data.data(), 1024), 0);
    EXPECT_EQ(Count("MvHub_WriteFlash2"), 1u);
}

TEST_F(MemoryOps, ChunkTransfersRetryThreeTimes) {
    int writes = 0;
    // A non-zero result means failure here: writes 1 and 2 return 1, and the third returns 0 and
    // ends the retries.
    fake_libs().hooks["MvHub_WriteFlash2"] = [&](const std::vector<FakeArg>&) -> int64_t {
        return ++writes < 3;
    };
    uint8_t data[16] = {};
    // The fixture sets the time scale to 0, so the pauses between attempts are checked through the
    // tick count: three of 128 make at least 384.
    const uint32_t before = platform::tick_count();
    EXPECT_EQ(flow.MP_WriteFlashEx(0, data, 16), 1);
    EXPECT_EQ(writes, 3);
    EXPECT_GE(platform::tick_count() - before, 3u * 128);

    // A fixed result of 1 fails every attempt. The 16 bytes fit one chunk, so three recorded calls
    // are three attempts at the same chunk.
    fake_libs().results["MvHub_ReadFlash2"] = 1;
    EXPECT_EQ(flow.MP_ReadFlashEx(0, data, 16), 0);
    EXPECT_EQ(Count("MvHub_ReadFlash2"), 3u);
}

TEST_F(MemoryOps, EraseUsesTheFlashTypeAndTimeOutAndRetries) {
    Setting("Korvix Config", "Erase Timeout", "0x61A8");
    // Set after Setting, because the first Setting destroys and rebuilds the flow, and a field
    // written earlier would be lost.
    fields(flow).m_dwFlashType = 0;
    fake_libs().results["MvHub_EraseFlash2"] = 1;
    EXPECT_EQ(flow.MP_EraseFlash(), 0);
    EXPECT_EQ(Count("MvHub_EraseFlash2"), 3u);
    EXPECT_EQ(fake_libs().CallsOf("MvHub_EraseFlash2").at(0).text, "MvHub_EraseFlash2(0x1000, 0x0, 0x61a8)");
}

TEST_F(MemoryOps, FailedPullUpEndsTheEraseAndEnablesVendorCommandsAgain) {
    Setting("Korvix Config", "EECS PULL UP", "1");
    // The pull-up is a one-byte memory write at 0xdf36. When it fails, no MvHub_EraseFlash2 may
    // follow, and the write itself is not repeated.
    fake_libs().results["MvHub_WriteMem"] = 1;
    EXPECT_EQ(flow.MP_EraseFlash(), 0);
    EXPECT_EQ(fake_libs().Texts(), (std::vector<std::string>{"MvHub_WriteMem(0x1000, 0xdf36, p, 0x1)",
                                                             "MvHub_VdCmdEnable(0x1000, 0x1)"}));
    EXPECT_TRUE(Traced("MP_EE_CS_PullUp failed\n"));
}

TEST_F(MemoryOps, ZeroBlockSizeStillAdvances) {
    // A step of 0 would never move past the first address. Two reads for 8192 bytes show that a
    // non-zero chunk size is used in its place.
    Setting("Vendor Info M1", "Flash BlockSize", "0");
    std::vector<uint8_t> buffer(8192);
    EXPECT_EQ(flow.MP_ReadFlash(0, buffer.data(), 8192), 1);
    EXPECT_EQ(Count("MvHub_ReadFlash2"), 2u);
}

} // namespace
} // namespace korvix::test
