// Rebuilding the device object closes an open device first: vendor commands
// off and its handle closed, before the libraries go.
#include "app/application.h"
#include "settings/ictypeini.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvix {
namespace {

TEST(DeviceRebuild, ClosesTheOpenDeviceBeforeUnloading) {
    // ctest names the scenario in KORVIX_SIM; the test writes it before the first call reads it.
    const char* env = std::getenv("KORVIX_SIM");
    if (!env || std::string(env) != KORVIX_SIM_SCENARIO) GTEST_SKIP() << "run through ctest";
    test::TempDir dir;
    std::ofstream(KORVIX_SIM_SCENARIO)
        << "[Simulator]\nStateDir=" << dir.file("state") << "\nTraceFile=" << dir.file("trace.txt") << "\n";
    CHlvFun::SetLibraryDir(KORVIX_SIM_BIN_DIR "/");
    rebuild_device_object(PROJECT_FLASH, BUS_CLASS_SM);
    CDevFlow* device = current_device();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Hub().LoadHlvHubLib());
    ASSERT_TRUE(device->MP_OpenDevice());
    ASSERT_TRUE(device->MP_SM_Enable_VDCMD(1));
    const auto traced = [&] {
        std::stringstream s;
        s << std::ifstream(dir.file("trace.txt")).rdbuf();
        return s.str();
    };
    const size_t before = traced().size();

    rebuild_device_object(PROJECT_FLASH, BUS_CLASS_SM);
    const std::string after = traced().substr(before);
    EXPECT_NE(after.find("VdCmdEnable"), std::string::npos) << after;
    EXPECT_NE(after.find("MvHub_Close"), std::string::npos) << after;
    EXPECT_LT(after.find("VdCmdEnable"), after.find("MvHub_Close"));
    CHlvFun::SetLibraryDir("");
}

} // namespace
} // namespace korvix
