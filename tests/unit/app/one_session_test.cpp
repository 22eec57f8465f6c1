// The dialog loads the hub libraries once and runs every operation of its
// session on them: the simulated chip's time carries from one update to the
// next, as a real chip's does.
#include "app/application.h"
#include "hubaccess/bus_types.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"
#include "test_support/temp_dir.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace korvix {
namespace {

std::string tagged_image(const test::TempDir& dir, uint8_t major) {
    std::vector<uint8_t> image(0x8000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i % 251);
    image[0x7F00] = 0x55;
    image[0x7F01] = 0xAA;
    image[0x7F3E] = major;
    image[0x7F3D] = 1;
    const std::string path = dir.file("fw" + std::to_string(major) + ".bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    return path;
}

TEST(OneSession, UpdatesFollowEachOtherOnOneLoadedLibrary) {
    // ctest names the scenario in KORVIX_SIM; the test writes it before the first call reads it.
    const char* env = std::getenv("KORVIX_SIM");
    if (!env || std::string(env) != KORVIX_SIM_SCENARIO) GTEST_SKIP() << "run through ctest";
    test::TempDir dir;
    std::ofstream(KORVIX_SIM_SCENARIO) << "[Simulator]\nStateDir=" << dir.file("state") << "\n";
    platform::set_time_scale(0);
    CHlvFun::SetLibraryDir(KORVIX_SIM_BIN_DIR "/");
    rebuild_device_object(PROJECT_FLASH, BUS_CLASS_SM);
    CDevFlow* device = current_device();
    ASSERT_NE(device, nullptr);
    apply_bus_selection(device->Hub(), select_bus_type(0, true, 0xD4, 0, 0));
    fields(*device).m_dwSlaveAddr = 0xD4;
    ASSERT_TRUE(device->Hub().LoadHlvHubLib());
    platform::TimeMark idleFrom = platform::time_mark();
    for (uint8_t major : {2, 3, 4}) {
        SCOPED_TRACE("update to " + std::to_string(major) + ".1");
        // The operator reads the last result and presses Update again, as
        // the worker tells it; right after a restart the chip takes nothing.
        platform::idle_ms(1000);
        platform::tell_time_since(idleFrom);
        g_dwErrorCode = 0;
        EXPECT_EQ(device->Arg_Download(tagged_image(dir, major)), 1) << "error " << g_dwErrorCode.load();
        idleFrom = platform::time_mark();
    }
    rebuild_device_object(PROJECT_FLASH, BUS_CLASS_SM);
    CHlvFun::SetLibraryDir("");
}

} // namespace
} // namespace korvix
