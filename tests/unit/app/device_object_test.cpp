// The device object: which leaf each (project type, bus class) pair gets, and
// the answers of the operations a leaf does not support.
#include "app/application.h"
#include "device/history_entry.h"
#include "device/flashinfo.h"
#include "report/messages.h"
#include "report/show_info.h"
#include "settings/ictypeini.h"
#include "test_support/recorders.h"
#include "test_support/temp_dir.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace korvix {
namespace {

struct LeafCase {
    uint8_t project_type;
    uint8_t bus_class;
    const std::type_info* leaf; // null: no device object
};

class LeafTable : public ::testing::TestWithParam<LeafCase> {};

TEST_P(LeafTable, RebuildCreatesTheLeafAndClearsTheErrorCode) {
    const LeafCase& c = GetParam();
    g_dwErrorCode = 41704;
    rebuild_device_object(c.project_type, c.bus_class);
    EXPECT_EQ(g_dwErrorCode.load(), 0u);
    CDevFlow* device = current_device();
    if (!c.leaf) {
        EXPECT_EQ(device, nullptr);
        return;
    }
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(typeid(*device), *c.leaf);
    EXPECT_EQ(device->BusClass(), c.bus_class) << "the device keeps what it was built for";
}

INSTANTIATE_TEST_SUITE_P(
    DeviceObject, LeafTable,
    ::testing::Values(LeafCase{0, 0, &typeid(CEfuseInfo_USB)}, LeafCase{0, 1, &typeid(CEfuseInfo_PCIE)},
                      LeafCase{0, 2, nullptr}, LeafCase{1, 0, &typeid(CFlashInfo_USB)},
                      LeafCase{1, 1, &typeid(CFlashInfo_PCIE)}, LeafCase{1, 2, &typeid(CFlashInfo_SM)},
                      LeafCase{1, 3, &typeid(CFlashInfo_SM)}, LeafCase{1, 4, nullptr},
                      LeafCase{2, 0, &typeid(CEepromInfo_USB)}, LeafCase{2, 1, &typeid(CEepromInfo_PCIE)},
                      LeafCase{3, 0, &typeid(CSerialFlashInfo_USB)},
                      LeafCase{3, 1, &typeid(CSerialFlashInfo_PCIE)}, LeafCase{3, 3, nullptr},
                      LeafCase{4, 0, nullptr}));

TEST(DeviceObject, CcDeviceIsReachedThroughTheHubBridge) {
    rebuild_device_object(PROJECT_FLASH, BUS_CLASS_SM);
    fields(*current_device()).SmbusHostType = test::host::kBrenvikEc;
    rebuild_device_object(PROJECT_FLASH, BUS_CLASS_CC);
    EXPECT_EQ(fields(*current_device()).SmbusHostType, test::host::kSmBusCable);
}

TEST(DeviceObject, UnsupportedOperationsPostNotSupportAndCommandLineOnesOnlyLeaveTheCode) {
    CEepromInfo_USB device;
    test::PostRecorder sink;
    set_ui_sink(&sink);
    g_dwErrorCode = 0;
    EXPECT_EQ(device.DEV_Download(), 0);
    ASSERT_FALSE(sink.posted.empty());
    EXPECT_EQ(sink.posted.back(), (test::Posted{UM_FAIL, msg::NotSupport}));
    EXPECT_EQ(g_dwErrorCode.load(), static_cast<uint32_t>(msg::NotSupport));

    sink.posted.clear();
    g_dwErrorCode = 0;
    EXPECT_EQ(device.Arg_ReadFWVersion(), 0);
    EXPECT_TRUE(sink.posted.empty());
    EXPECT_EQ(g_dwErrorCode.load(), static_cast<uint32_t>(msg::NotSupport));
    set_ui_sink(nullptr);
}

// The refusal is the operation's outcome, handed to its record: the same
// code left by an earlier run must not make it read as no failure.
TEST(DeviceObject, AnUnsupportedCommandLineOperationIsItsRecordsFailure) {
    CEepromInfo_USB device;
    for (uint32_t before : {0u, uint32_t(msg::NotSupport), uint32_t(msg::DetectDeviceFail)}) {
        g_dwErrorCode = before;
        uint32_t recorded = 0;
        {
            HistoryEntry entry(device,
                               {.dialog = true,
                                .busType = 1,
                                .device = 1,
                                .operation = "status",
                                .imagePath = {},
                                .onFailure = [&](uint32_t id, const std::string&) { recorded = id; }});
            entry.Finish(device.Arg_ReadStatus());
        }
        EXPECT_EQ(recorded, static_cast<uint32_t>(msg::NotSupport)) << "code before " << before;
        EXPECT_EQ(g_dwErrorCode.load(), static_cast<uint32_t>(msg::NotSupport)) << "the exit code";
    }
    g_dwErrorCode = 0;
}

TEST(DeviceObject, DispatchWithoutTheHubLibrariesStopsBeforeTheOperation) {
    test::TempDir empty;
    CHlvFun::SetLibraryDir(empty.path() + "/");
    CFlashInfo_PCIE device;
    test::PostRecorder sink;
    set_ui_sink(&sink);
    EXPECT_EQ(device.DevCommandDispatch('V', ""), 0);
    ASSERT_FALSE(sink.posted.empty());
    EXPECT_EQ(sink.posted.back().message, static_cast<uint32_t>(UM_LOAD_LIB_FAIL));
    EXPECT_EQ(g_dwErrorCode.load(), static_cast<uint32_t>(msg::LoadHlvLibFail));
    set_ui_sink(nullptr);
    CHlvFun::SetLibraryDir("");
}

} // namespace
} // namespace korvix
