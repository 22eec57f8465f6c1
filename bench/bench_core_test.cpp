#include "bench_core.h"

#include "device/image.h"
#include "hubaccess/bus_types.h"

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

TEST(TraceCount, WaitLines) {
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
}

TEST(Summary, LinesAddUpAndOthersAreSkipped) {
    ClockSummary sum = parse_summary("wire_us=100 data_us=60 wait_us=7000 transfers=12 waits=3\n"
                                     "something else\n"
                                     "wire_us=5 data_us=0 wait_us=0 transfers=1 waits=0 library_us=16000 "
                                     "chip_us=20 before_us=100 polls=4");
    EXPECT_EQ(sum.lines, 2);
    EXPECT_EQ(sum.wireUs, 105u);
    EXPECT_EQ(sum.dataUs, 60u);
    EXPECT_EQ(sum.waitUs, 7000u);
    EXPECT_EQ(sum.transfers, 13u);
    EXPECT_EQ(sum.waits, 3u);
    EXPECT_EQ(sum.libraryUs, 16000u);
    EXPECT_EQ(sum.chipUs, 20u);
    EXPECT_EQ(sum.beforeUs, 100u);
    EXPECT_EQ(sum.polls, 4u);
    EXPECT_EQ(sum.VirtualUs(), 105u + 7000 + 16000 + 20 + 100);
    EXPECT_EQ(sum.ToolWaitUs(), 7100u);
    EXPECT_EQ(parse_summary("").lines, 0);
}

// A third of the padded image is 0xFF: those units are not written after the
// erase; the read-back covers every byte; the tag goes out last whatever.
TEST(UpdatePlan, UnitsFromTheImageAndThePathsRules) {
    const std::vector<uint8_t> padded = make_padded_image(1, 2, 0x20000, 0x15800);
    ASSERT_EQ(korvix::FindImageTag(padded.data(), padded.size(), 0), std::optional<size_t>(0x1FF00));
    EXPECT_EQ(padded[0x7F3E], 1);
    EXPECT_EQ(padded[0x157FF], 0x157FF % 251);
    EXPECT_EQ(padded[0x15800], 0xFF);
    struct Case {
        int busType;
        bool skip;
        uint64_t writeUnits, readUnits, writtenBytes, readBytes, writeBlocks, readBlocks;
    } const cases[] = {
        // SM bus: 512 units of 256, the tag block blanked (left out as blank) and written last.
        {0, false, 512, 512, 0x20000 + 256, 0x20000 + 256, 513 * 9, 513 * 9},
        {0, true, 344, 512, 344 * 256 + 256, 0x20000 + 256, 345 * 9, 513 * 9},
        // CC: only the two tag bytes blanked; 0x15800 / 256 = 344 units of code and the tag's.
        {2, true, 345, 512, 345 * 256 + 2, 0x20000 + 2, 345 * 9 + 1, 512 * 9 + 1},
        // USB: 32 chunks of 4096, 22 hold code (0x15800 / 4096 = 21.5), one the tag.
        {1, true, 23, 32, 23 * 4096 + 2, 0x20000 + 2, 23 * 142 + 1, 32 * 133 + 1},
        {1, false, 32, 32, 0x20000 + 2, 0x20000 + 2, 32 * 142 + 1, 32 * 133 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bus type " << c.busType << (c.skip ? " skipping" : ""));
        const UpdatePlan p = plan_update(c.busType, padded, c.skip);
        EXPECT_EQ(p.writeUnits, c.writeUnits);
        EXPECT_EQ(p.readUnits, c.readUnits);
        EXPECT_EQ(p.writtenBytes, c.writtenBytes);
        EXPECT_EQ(p.readBytes, c.readBytes);
        EXPECT_EQ(p.writeBlocks, c.writeBlocks);
        EXPECT_EQ(p.readBlocks, c.readBlocks);
    }
    // The floor: 9 bits a byte at 100 kHz, 832 bytes a full-speed frame, 10 bits a byte at 300 kbit/s.
    const UpdatePlan sm = plan_update(0, padded, false);
    EXPECT_EQ(floor_us(0, sm, 100), (sm.writtenBytes + sm.readBytes) * 90);
    EXPECT_EQ(floor_us(1, plan_update(1, padded, false), 100), (0x20002u + 0x20002u) * 1000 / 832);
    EXPECT_EQ(floor_us(2, plan_update(2, padded, false), 100), (0x20002u + 0x20002u) * 100 / 3);
}

// The floor no tool could beat: above the data alone on every path; on the
// Billboard device the chip's programming, not the wire, sets it; the SM bus
// pays its framing and polls; CC its PD frames.
TEST(UpdatePlan, ProtocolFloorFramesTheDataAndWaitsForTheChip) {
    const std::vector<uint8_t> image = make_image(1, 2);
    for (int t = 0; t < static_cast<int>(korvix::kBusTypeCount); ++t) {
        const UpdatePlan plan = plan_update(t, image, true);
        const ProtocolFloor f = protocol_floor(t, plan, 100, 20, 53500);
        EXPECT_GT(f.Us(), floor_us(t, plan, 100)) << t;
        EXPECT_EQ(f.Us(), std::max(f.writeWireUs, f.programUs) + f.readWireUs) << t;
    }
    const UpdatePlan usb = plan_update(1, image, true);
    const ProtocolFloor billboard = protocol_floor(1, usb, 100, 20, 53500);
    EXPECT_EQ(billboard.programUs, 20000u + (usb.writtenBytes / 2) * 53500 / 1000); // 3.53 s
    EXPECT_GT(billboard.programUs, billboard.writeWireUs);
    // SM bus: 4,617 blocks of 29 bytes, each 76 bits of frame and poll beyond its data.
    const UpdatePlan sm = plan_update(0, image, true);
    EXPECT_EQ(protocol_floor(0, sm, 100, 20, 53500).writeWireUs,
              (sm.writeBlocks * 76 + sm.writtenBytes * 9) * 10);
    // CC: a 20-byte request costs 916 bits and four gaps, 3.15 ms.
    const ProtocolFloor cc = protocol_floor(2, plan_update(2, image, true), 100, 20, 53500);
    EXPECT_EQ(cc.writeWireUs, (0x20002u + 19) / 20 * (916u * 1000 / 300 + 100));
}

TEST(Chart, StackedBarsWithTheFloorMarked) {
    const std::string svg =
        bus_type_chart_svg({{0, 37.2, 7.1, 0, 0, 30.0}, {13, 32.5, 454.5, 0, 0, 30.0}}, 100);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("44.3 s"), std::string::npos);
    EXPECT_NE(svg.find("487.0 s (cut)"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// The ITE mailbox samples a busy chip 13 ms after the command reached it,
// asks a 0 again after 40 ms (58 ms more, sampling at 71), then polls after
// a sleep of 10 (28 ms more, at 99), and asks that 0 again (58 more, at 157).
TEST(ItePolls, ExtraWaitsOfABusyChip) {
    EXPECT_EQ(ite_busy_poll_ms(0), 0u);
    EXPECT_EQ(ite_busy_poll_ms(13), 0u);
    EXPECT_EQ(ite_busy_poll_ms(14), 58u);
    EXPECT_EQ(ite_busy_poll_ms(71), 58u);
    EXPECT_EQ(ite_busy_poll_ms(72), 58u + 28u);
    EXPECT_EQ(ite_busy_poll_ms(99), 58u + 28u);
    EXPECT_EQ(ite_busy_poll_ms(100), 58u + 28u + 58u);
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
// waits the tool made (the trace lists each, the start-up's apart), and they
// are exactly the waits the flows must make on that path, counted from the
// image and the path's rules, nothing more.
class ClockRun : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        prog = dir / "prog";
        fs::create_directories(prog);
        for (const char* name : {"korvix", "HalHubLib.so", "VoDided.so", "iTECWMIIDll.so"})
            fs::copy_file(fs::path(KORVIX_BIN_DIR) / name, prog / name);
        image = make_image(3, 4, 32 * 1024);
        std::ofstream(prog / "fw.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // The update with the scenario's extra lines; its clock summary.
    // extra: sections of the scenario; hub: lines of its [Hub] section.
    ClockSummary update(int busType, bool slave, const std::string& extra = {},
                        const std::string& hub = "ReconnectOpens=0\n") {
        fs::remove_all(dir / "state");
        fs::remove(dir / "trace.log");
        fs::remove(dir / "summary.txt");
        std::ofstream(dir / "sim.ini") << "[Simulator]\nStateDir=" << (dir / "state").string()
                                       << "\nTraceFile=" << (dir / "trace.log").string()
                                       << "\nSummaryFile=" << (dir / "summary.txt").string() << "\n"
                                       << extra << "[Hub]\n"
                                       << hub;
        std::vector<std::string> args{"./korvix", "-x", "-f", "0", "-t", std::to_string(busType)};
        if (slave) args.push_back("0xD4");
        args.push_back("fw.bin");
        auto env = child_environment({"KORVIX_TRACE"},
                                     {"KORVIX_TIME_SCALE=0", "KORVIX_SIM=" + (dir / "sim.ini").string()});
        ChildRun r = run_child((prog / "korvix").string(), args, prog.string(), env, (dir / "out").string(),
                               (dir / "err").string());
        EXPECT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.exitCode, 0) << read_file(dir / "out");
        return parse_summary(read_file(dir / "summary.txt"));
    }
    fs::path prog;
    std::vector<uint8_t> image;
};

// The embedded flash of the default chip erases in 20 ms: over the ITE mailbox
// the erase's status poll finds it busy once.
constexpr uint32_t kEraseMs = 20;

TEST_F(ClockRun, WaitsAreTheFlowsOwnOnEveryKindOfPath) {
    struct Case {
        int busType;
        bool slave;
        uint64_t ms; // for this 32 KiB image
    } cases[] = {
        {0, true, 7100},                // cable: 1000 after the erase, 3000 + 3000 around the reset to ROM
        {1, false, 20100 + 19 * 128},   // Billboard: two resets, 128 ms after each of 19 flash calls
        {2, false, 11100},              // CC: 1000 + the CC reset's 10000
        {10, true, 8100},               // EC: 1000 + legacy reset 5000 + EC init and release 1000 each
        {13, true, 6250 + 112942 + 58}, // ITE: per mailbox exchange, and the erase's busy poll
        {27, false, 14200},             // CC with the EC assist: + 100 + 3000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bus type " + std::to_string(c.busType));
        const ClockSummary clock = update(c.busType, c.slave);
        const TraceCounts counts = count_trace(read_file(dir / "trace.log"));
        ASSERT_EQ(clock.lines, 1);
        EXPECT_EQ(clock.waitUs, counts.waitUs) << "the clock counts every wait the tool made";
        EXPECT_EQ(clock.waits, counts.waits);
        EXPECT_EQ(clock.beforeUs, 100000u) << "the start-up's sleep, before the library was loaded";
        const PartWaits part = part_waits(c.busType, image, true, kEraseMs);
        EXPECT_EQ(part.ms, c.ms) << part.how;
        EXPECT_EQ(clock.ToolWaitUs(), part.ms * 1000) << part.how;
        EXPECT_GT(clock.dataUs, 0u);
        EXPECT_LE(clock.dataUs, clock.wireUs);
    }
}

// "Beyond" is the run's waits over those the rules predict: an exchange the
// rules do not know moves it by its own wait, so an extra exchange cannot hide
// in the run's own counts.
TEST_F(ClockRun, AnExtraExchangeMovesBeyond) {
    struct Case {
        int busType;
        bool slave;
        const char* extra;
        const char* hub;
        uint64_t beyondMs;
    } cases[] = {
        // The device is back 6.4 s after the reset, the first look comes at 6 s:
        // one more open, 500 ms after the failed one.
        {0, true, "", "ReconnectOpens=0\nReconnectMs=6400\n", 500},
        // A flash write that fails once is sent again 128 ms later.
        {1, false, "[Faults]\nFailExport=VoDided_WriteFlash\nFailAt=3\n", "ReconnectOpens=0\n", 128},
        // The erase takes 60 ms longer: one more poll of the mailbox.
        {13, true, "[Timing]\nEmbeddedEraseMs=80\n", "ReconnectOpens=0\n", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bus type " + std::to_string(c.busType));
        const PartWaits part = part_waits(c.busType, image, true, kEraseMs);
        EXPECT_EQ(update(c.busType, c.slave).ToolWaitUs(), part.ms * 1000) << "nothing beyond without it";
        const ClockSummary clock = update(c.busType, c.slave, c.extra, c.hub);
        EXPECT_EQ(clock.ToolWaitUs() - part.ms * 1000, c.beyondMs * 1000) << part.how;
    }
}
