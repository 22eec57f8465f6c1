// The built HalHubLib and VoDided loaded as the tool loads them.
#include "hubaccess/hub_exports.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace korvix::test {
namespace {

TEST(SimLibrary, AnswersTheIcStatusThroughTheLoadedLibraries) {
    // ctest names the scenario in KORVIX_SIM; the test writes it before the first call reads it.
    const char* env = std::getenv("KORVIX_SIM");
    if (!env || std::string(env) != KORVIX_SIM_SCENARIO) GTEST_SKIP() << "run through ctest";
    TempDir dir;
    {
        std::FILE* f = platform::open_file(KORVIX_SIM_SCENARIO, "wb");
        ASSERT_NE(f, nullptr);
        const std::string text = "[Simulator]\nStateDir=" + dir.file("state") +
                                 "\nTraceFile=" + dir.file("trace.txt") +
                                 "\n[Controller]\nProductId=0x7341\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const std::string bin = KORVIX_SIM_BIN_DIR "/";
    platform::DynLib hub = platform::dynlib_open(bin + platform::dynlib_file_name("HalHubLib"));
    platform::DynLib dummy = platform::dynlib_open(bin + platform::dynlib_file_name("VoDided"));
    ASSERT_NE(hub.handle, nullptr);
    ASSERT_NE(dummy.handle, nullptr);
    auto open = reinterpret_cast<PFN_MvHub_Open2>(platform::dynlib_symbol(hub, "MvHub_Open2"));
    auto enable = reinterpret_cast<PFN_MvHub_SmbusVdCmdEnable2>(
        platform::dynlib_symbol(hub, "MvHub_SmbusVdCmdEnable2"));
    auto status = reinterpret_cast<PFN_MvHub_SmbusGetICStatus2>(
        platform::dynlib_symbol(hub, "MvHub_SmbusGetICStatus2"));
    auto dopen = reinterpret_cast<PFN_VoDided_Open>(platform::dynlib_symbol(dummy, "VoDided_Open"));
    ASSERT_TRUE(open && enable && status && dopen);

    uint32_t index = 0;
    const HLV_HANDLE h = open(&index);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(enable(h, 1, 0xD4), 0);
    uint8_t s[20] = {};
    ASSERT_EQ(status(h, s, 20, 0xD4), 0);
    EXPECT_EQ(s[3], 1);
    EXPECT_EQ(s[11] | (s[12] << 8), 0x7341);
    EXPECT_EQ(dopen(&index), 1) << "VoDided reaches the same model";

    platform::dynlib_close(dummy);
    platform::dynlib_close(hub);
    const std::string trace = dir.read("trace.txt");
    EXPECT_NE(trace.find("MvHub_SmbusGetICStatus2("), std::string::npos);
    EXPECT_NE(trace.find("VoDided_Open([4 bytes]) = 0x1"), std::string::npos);
    EXPECT_EQ(dir.read("state/controller.bin").size(), 0x40000u);
}

} // namespace
} // namespace korvix::test
