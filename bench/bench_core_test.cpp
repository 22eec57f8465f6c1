#include "bench_core.h"

#include "device/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace korvix::bench;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "korvix-bench-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

} // namespace

// The tool must find the tag in the last block, and nowhere else once the flow
// has blanked it: a stray tag would make the simulated chip boot half an image.
TEST(BenchImage, TagOnlyInTheLastBlockAndVersionBytesSet) {
    std::vector<uint8_t> image = make_image(7, 13);
    ASSERT_EQ(image.size(), 128u * 1024);
    EXPECT_EQ(korvix::FindImageTag(image.data(), image.size(), 0), std::optional<size_t>(0x1FF00));
    EXPECT_EQ(image[0x7F3E], 7);
    EXPECT_EQ(image[0x7F3D], 13);

    std::fill(image.begin() + 0x1FF00, image.end(), 0xFF);
    EXPECT_EQ(korvix::FindImageTag(image.data(), image.size(), 0), std::nullopt);
}

TEST(TraceCount, LinesByKind) {
    struct Case {
        const char* line;
        uint64_t calls, written, read;
    } cases[] = {
        {"MvHub_SmbusWriteFlash2(0x1004, 0x1ff00, [29 bytes], 0x1d, 0xd4) = 0x0", 1, 29, 0},
        {"MvHub_SmbusReadFlash2(0x1004, 0x0, [24 bytes], 0x18, 0xd4) = 0x0", 1, 0, 24},
        {"MvHub_PD3PDFUData(0x1000, [4096 bytes], 0x1000) = 0x0", 1, 4096, 0},
        {"MvHub_WriteFlash2(0x1000, 0x0, null, 0x0) = 0x1", 1, 0, 0},
        {"MvHub_SmbusGetICStatus2(0x1002, [20 bytes], 0x14, 0xd4) = 0x0", 1, 0, 0},
        {"VoDided_Close() = 0x1", 1, 0, 0},
        {"[KorvixSim] refused: write outside mode 3", 0, 0, 0},
        {"", 0, 0, 0},
        {"(0x1) = 0x0", 0, 0, 0},
    };
    for (const Case& c : cases) {
        TraceCounts counts;
        count_trace_line(c.line, counts);
        EXPECT_EQ(counts.calls, c.calls) << c.line;
        EXPECT_EQ(counts.bytesWritten, c.written) << c.line;
        EXPECT_EQ(counts.bytesRead, c.read) << c.line;
    }
}

TEST(TraceCount, WholeTraceWithCrLfAndNoFinalLineEnd) {
    TraceCounts counts = count_trace("MvHub_Open2([4 bytes]) = 0x1000\r\n"
                                     "MvHub_SmbusWriteFlash2(0x1000, 0x0, [29 bytes], 0x1d, 0xd4) = 0x0\r\n"
                                     "MvHub_SmbusWriteFlash2(0x1000, 0x1d, [3 bytes], 0x3, 0xd4) = 0x0");
    EXPECT_EQ(counts.calls, 3u);
    EXPECT_EQ(counts.bytesWritten, 32u);
    EXPECT_EQ(counts.perExport["MvHub_SmbusWriteFlash2"], 2u);
    EXPECT_EQ(counts.perExport["MvHub_Open2"], 1u);
}

TEST_F(TempFolder, ChildRunsInItsFolderWithItsEnvironmentAndOutputs) {
    fs::path out = dir / "out", err = dir / "err";
    ChildRun r = run_child("/bin/sh", {"sh", "-c", "pwd; echo \"$BENCH_X\"; echo oops >&2; exit 3"},
                           dir.string(), {"BENCH_X=given", "PATH=/usr/bin:/bin"}, out.string(), err.string());
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(read_file(out), fs::canonical(dir).string() + "\ngiven\n");
    EXPECT_EQ(read_file(err), "oops\n");
    EXPECT_GT(r.wallMs, 0);
    EXPECT_GT(r.peakRssKiB, 0);
}

TEST_F(TempFolder, ChildThatCannotStartIsReportedNotRun) {
    ChildRun r = run_child((dir / "missing").string(), {"missing"}, dir.string(), {}, (dir / "out").string(),
                           (dir / "err").string());
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("missing"), std::string::npos) << r.error;

    r = run_child("/bin/true", {"true"}, (dir / "no-such-folder").string(), {}, (dir / "out").string(),
                  (dir / "err").string());
    EXPECT_FALSE(r.started);
}

TEST(ChildEnvironment, DropsAndReplaces) {
    ASSERT_EQ(setenv("BENCH_DROPPED", "x", 1), 0);
    ASSERT_EQ(setenv("BENCH_REPLACED", "old", 1), 0);
    ASSERT_EQ(setenv("BENCH_KEPT", "k", 1), 0);
    auto env = child_environment({"BENCH_DROPPED"}, {"BENCH_REPLACED=new"});
    auto has = [&](const std::string& e) { return std::count(env.begin(), env.end(), e); };
    EXPECT_EQ(has("BENCH_DROPPED=x"), 0);
    EXPECT_EQ(has("BENCH_REPLACED=old"), 0);
    EXPECT_EQ(has("BENCH_REPLACED=new"), 1);
    EXPECT_EQ(has("BENCH_KEPT=k"), 1);
}

TEST(Median, OddEvenEmpty) {
    EXPECT_EQ(median({3, 1, 2}), 2);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median({}), 0);
}

TEST(TraceCount, WaitLinesAndMailboxRequests) {
    TraceCounts counts = count_trace("# wait 1000000 us\n"
                                     "ITI2C_WriteBlock(0x641, 0x10, [16 bytes]) = 0x0\n"
                                     "# wait 8000 us\n"
                                     "ITI2C_WriteBlock(0x640, 0x1, [1 bytes]) = 0x0\n"
                                     "ITI2C_WriteBlock(0x646, 0x1, [1 bytes]) = 0x0\n"
                                     "ITI2C_WriteBlock(0x640, 0x4, [4 bytes]) = 0x0\n"
                                     "ITI2C_Read32Byte([128 bytes], 0x647) = 0x0\n"
                                     "# clock wire_us=1 data_us=0 wait_us=1008000 transfers=1 waits=2\n");
    EXPECT_EQ(counts.waitUs, 1008000u);
    EXPECT_EQ(counts.waits, 2u);
    EXPECT_EQ(counts.calls, 5u) << "comment lines are no calls";
    EXPECT_EQ(counts.iteRequests, 1u);
    EXPECT_EQ(counts.iteReceives, 1u);
    EXPECT_EQ(counts.iteReads, 1u);
}

TEST(Summary, LinesAddUpAndOthersAreSkipped) {
    ClockSummary sum = parse_summary("wire_us=100 data_us=60 wait_us=7000 transfers=12 waits=3\n"
                                     "something else\n"
                                     "wire_us=5 data_us=0 wait_us=0 transfers=1 waits=0");
    EXPECT_EQ(sum.lines, 2);
    EXPECT_EQ(sum.wireUs, 105u);
    EXPECT_EQ(sum.dataUs, 60u);
    EXPECT_EQ(sum.waitUs, 7000u);
    EXPECT_EQ(sum.transfers, 13u);
    EXPECT_EQ(sum.waits, 3u);
    EXPECT_EQ(sum.VirtualUs(), 7105u);
    EXPECT_EQ(parse_summary("").lines, 0);
}

TEST(BenchImage, SizesKeepTheTagLastAndTheVersion) {
    for (size_t kib : {32, 256}) {
        std::vector<uint8_t> image = make_image(1, 2, kib * 1024);
        ASSERT_EQ(image.size(), kib * 1024);
        EXPECT_EQ(korvix::FindImageTag(image.data(), image.size(), 0),
                  std::optional<size_t>(image.size() - 256));
        EXPECT_EQ(image[0x7F3E], 1);
    }
}

// The whole process against the simulator: the virtual clock's waits are the
// waits the tool made (the trace lists each), and they are exactly the waits
// the flows must make on that path, nothing more.
class ClockRun : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        prog = dir / "prog";
        fs::create_directories(prog);
        for (const char* name : {"korvix", "HalHubLib.so", "VoDided.so", "iTECWMIIDll.so"})
            fs::copy_file(fs::path(KORVIX_BIN_DIR) / name, prog / name);
        std::vector<uint8_t> image = make_image(3, 4, 32 * 1024);
        std::ofstream(prog / "fw.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        std::ofstream(dir / "sim.ini")
            << "[Simulator]\nStateDir=" << (dir / "state").string()
            << "\nTraceFile=" << (dir / "trace.log").string()
            << "\nSummaryFile=" << (dir / "summary.txt").string() << "\n[Hub]\nReconnectOpens=0\n";
    }
    void update(int busType, bool slave) {
        std::vector<std::string> args{"./korvix", "-x", "-f", "0", "-t", std::to_string(busType)};
        if (slave) args.push_back("0xD4");
        args.push_back("fw.bin");
        auto env = child_environment({"KORVIX_TRACE"},
                                     {"KORVIX_TIME_SCALE=0", "KORVIX_SIM=" + (dir / "sim.ini").string()});
        ChildRun r = run_child((prog / "korvix").string(), args, prog.string(), env, (dir / "out").string(),
                               (dir / "err").string());
        ASSERT_TRUE(r.started) << r.error;
        ASSERT_EQ(r.exitCode, 0) << read_file(dir / "out");
    }
    fs::path prog;
};

TEST_F(ClockRun, WaitsAreTheFlowsOwnOnEveryKindOfPath) {
    struct Case {
        int busType;
        bool slave;
        uint64_t fixedMs; // the waits that do not repeat per call, for this 32 KiB image
    } cases[] = {
        {0, true, 7000},              // cable: 1000 after the erase, 3000 + 3000 around the reset to ROM
        {1, false, 20000 + 18 * 128}, // Billboard: two resets, 128 ms after each of 18 flash calls
        {2, false, 11000},            // CC: 1000 + the CC reset's 10000
        {10, true, 8000},             // EC: 1000 + legacy reset 5000 + EC init and release 1000 each
        {13, true, 0},                // ITE: per mailbox request, checked against the trace's counts below
        {27, false, 14100},           // CC with the EC assist: + 100 + 3000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bus type " + std::to_string(c.busType));
        fs::remove_all(dir / "state");
        fs::remove(dir / "trace.log");
        fs::remove(dir / "summary.txt");
        update(c.busType, c.slave);
        const ClockSummary clock = parse_summary(read_file(dir / "summary.txt"));
        const TraceCounts counts = count_trace(read_file(dir / "trace.log"));
        ASSERT_EQ(clock.lines, 1);
        EXPECT_EQ(clock.waitUs, counts.waitUs) << "the clock counts every wait the tool made";
        EXPECT_EQ(clock.waits, counts.waits);
        const PartWaits part = part_waits(c.busType, counts);
        EXPECT_EQ(clock.waitUs, part.ms * 1000) << part.how;
        if (c.busType == 13)
            EXPECT_GT(counts.iteReceives, 1000u) << "every vendor command polls the chip through the mailbox";
        else
            EXPECT_EQ(part.ms, c.fixedMs) << part.how;
        EXPECT_GT(clock.dataUs, 0u);
        EXPECT_LE(clock.dataUs, clock.wireUs);
    }
}
