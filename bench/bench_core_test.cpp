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
