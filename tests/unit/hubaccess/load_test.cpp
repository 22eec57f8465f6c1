/*
 * Loads CHlvFun's libraries from a temporary folder in which a test places copies of one stub file
 * under the library names it wants found. The fixture points the static library folder there
 * before a test and resets it afterwards, because that setting is shared by all devices. Tests
 * then call LoadHlvHubLib, compare the trace lines and read the device's handles and function
 * pointers through fields().
 */
#include "unit/hubaccess/fake_exports.h"
#include "hubaccess/hlvfun.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "settings/ictypeini.h"
#include "test_support/temp_dir.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvix {
namespace {

namespace fs = std::filesystem;

// Loading from a folder of the test's own making; the program's folder is
// exercised later against the simulator.
class LoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::set_time_scale(0);
        CHlvFun::ReleaseProcessLibraries();
        CHlvFun::SetLibraryDir(dir.dir());
    }
    void TearDown() override {
        // Windows refuses to delete a library file that is still loaded, so the handles go before
        // the members, dir among them, are destroyed.
        dev.UnloadHlvHubLib();
        CHlvFun::ReleaseProcessLibraries();
        CHlvFun::SetLibraryDir({});
        CHlvFun::ForgetITEInit();
    }

    // Places the stub library file under a library's name.
    void Provide(const std::string& name) {
        const std::string stub = platform::program_dir() + platform::dynlib_file_name("hubaccess_stub");
        fs::copy_file(test::from_utf8(stub), test::from_utf8(Path(name)),
                      fs::copy_options::overwrite_existing);
    }
    std::string Path(const std::string& name) const { return dir.file(platform::dynlib_file_name(name)); }

    test::TempDir dir;
    CHlvFun dev;
};

TEST_F(LoadTest, MissingHubLibraryFailsTheLoad) {
    test::TraceCapture trace;
    EXPECT_EQ(dev.LoadHlvHubLib(), 0);
    // Error 126 is the Windows code for a module that was not found. Comparing the whole list also
    // proves that loading stopped there, with no line for VoDided.
    EXPECT_EQ(trace.lines,
              std::vector<std::string>{"LoadHlvHubLib Fail, strPath=" + Path("HalHubLib") + ",error=126 \n"});
    EXPECT_EQ(fields(dev).m_hHalHubLib.handle, nullptr);
    EXPECT_EQ(fields(dev).m_Hlv.MvHub_Open2, nullptr);
}

TEST_F(LoadTest, MissingDummyLibraryFailsTheLoadAndFreesTheHubLibrary) {
    Provide("HalHubLib");
    test::TraceCapture trace;
    EXPECT_EQ(dev.LoadHlvHubLib(), 0);
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"LoadHlvHubLib Success, error=0 \n",
                                        "LoadVoDided Fail, strPath=" + Path("VoDided") + ",error=126 \n"}));
    // The hub library did load, as the first trace line shows, so a null handle here means the
    // failed load undid it.
    EXPECT_EQ(fields(dev).m_hHalHubLib.handle, nullptr);
    EXPECT_EQ(fields(dev).m_Hlv.MvHub_Open2, nullptr);
}

TEST_F(LoadTest, MissingIteLibraryStillLoadsAndBinds) {
    Provide("HalHubLib");
    Provide("VoDided");
    test::TraceCapture trace;
    EXPECT_EQ(dev.LoadHlvHubLib(), 1);
    EXPECT_TRUE(trace.Has("LoadVoDided Success, error=0 \n"));
    EXPECT_TRUE(trace.Has("Load iTECWMIIDll Fail, strPath=" + Path("iTECWMIIDll") + ",error=126 \n"));

    // Bound by name; what the file lacks stays null and its wrapper fails.
    EXPECT_NE(fields(dev).m_Hlv.MvHub_Open2, nullptr);
    EXPECT_NE(fields(dev).m_Hlv.VoDided_Open, nullptr);
    EXPECT_EQ(fields(dev).m_Hlv.MvHub_Close, nullptr);
    // The stub does export ITI2C_ReadB; it is null because no file was provided as iTECWMIIDll.
    // MvHub_Close is null because the stub lacks it.
    EXPECT_EQ(fields(dev).m_Hlv.ITI2C_ReadB, nullptr);
    uint32_t index = 0;
    EXPECT_EQ(dev.HH_Open(&index), 1);
    // 0x77 is what the stub's MvHub_Open2 returns for a non-null index, so the call went through
    // the bound pointer.
    EXPECT_EQ(fields(dev).m_hHub, 0x77u);
    EXPECT_EQ(dev.HH_VdCmdEnable(1), 0);

    uint8_t data[4] = {1};
    fields(dev).SmbusHostType = test::host::kItePchSmBus;
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x01, 0x3A27, data, 1, 0), 0);

    dev.UnloadHlvHubLib();
    EXPECT_EQ(fields(dev).m_hHalHubLib.handle, nullptr);
    EXPECT_EQ(fields(dev).m_hVoDided.handle, nullptr);
    EXPECT_EQ(fields(dev).m_Hlv.MvHub_Open2, nullptr);
    EXPECT_EQ(fields(dev).m_hHub, 0u);
}

TEST_F(LoadTest, ProcessIteLibraryIsBoundAndInitialisedOnceForAnIteDevice) {
    Provide("HalHubLib");
    Provide("VoDided");
    Provide("iTECWMIIDll");
    CHlvFun::ForgetITEInit();
    {
        test::TraceCapture trace;
        EXPECT_EQ(CHlvFun::LoadProcessLibraries(), 1);
        // The exact list shows that the process-wide load does not run the init; that comes with
        // the device's load below.
        EXPECT_EQ(trace.lines, std::vector<std::string>{"Load iTECWMIIDll Success, error=0 \n"});
    }
    CHlvFun sm{DeviceSettings{BUS_CLASS_SM}};
    fields(sm).SmbusHostType = test::host::kItePchSmBus;
    test::TraceCapture trace;
    EXPECT_EQ(sm.LoadHlvHubLib(), 1);
    EXPECT_NE(fields(sm).m_Hlv.ITI2C_ReadB, nullptr);
    EXPECT_TRUE(trace.Has("Load iTECWMIIDll Success, error=0 \n"));
    EXPECT_TRUE(trace.Has("m_pfnITI2C_WMIInit() return 0\n"));
    EXPECT_TRUE(CHlvFun::ITEInitSucceeded());

    trace.Clear();
    EXPECT_EQ(sm.LoadHlvHubLib(), 1);
    // The success is remembered, so a second load must not run the init again.
    EXPECT_FALSE(trace.Has("m_pfnITI2C_WMIInit() return 0\n"));
}

} // namespace
} // namespace korvix
