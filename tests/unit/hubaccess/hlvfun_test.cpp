#include "unit/hubaccess/fake_exports.h"
#include "hubaccess/hlvfun.h"
#include "hubaccess/ic_status.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace korvix {
namespace {

namespace host = test::host;

using test::fake_libs;

class HlvFunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::set_time_scale(0);
        fake_libs().Reset();
        fake_libs().Bind(dev);
        fields(dev).m_hHub = 0x1000;
        fields(dev).m_hHid = 0x2000;
    }

    std::vector<std::string> Calls() const { return fake_libs().Texts(); }
    void Rebind() { fake_libs().Bind(dev); }

    CHlvFun dev{DeviceSettings{BUS_CLASS_SM}};
    uint8_t buf[64] = {};
    uint32_t len = 0;
};

// HalHubLib wrappers: 0 from the export is success, anything else failure, and
// an unbound export fails without a call.
struct HubWrapperCase {
    const char* exportName;
    const char* expectedCall;
    std::function<int(CHlvFun&, uint8_t*)> call;
};

TEST_F(HlvFunTest, HubWrappersInvertTheResultAndFailWhenUnbound) {
    const std::vector<HubWrapperCase> cases = {
        {"MvHub_SmbusVdCmdEnable2", "MvHub_SmbusVdCmdEnable2(0x1000, 0x1, 0xd4)",
         [](CHlvFun& d, uint8_t*) { return d.HH_SmbusVdCmdEnable(1, 0xD4); }},
        {"MvHub_SmbusEraseFlash2", "MvHub_SmbusEraseFlash2(0x1000, 0x1, 0x61a8, 0xd4)",
         [](CHlvFun& d, uint8_t*) { return d.HH_SmbusEraseFlash(1, 25000, 0xD4); }},
        {"MvHub_SmbusWriteFlash2", "MvHub_SmbusWriteFlash2(0x1000, 0x1ff00, p, 0x1d, 0xd4)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_SmbusWriteFlash(0x1FF00, b, 29, 0xD4); }},
        {"MvHub_SmbusSetDLMode2", "MvHub_SmbusSetDLMode2(0x1000, 0x1, 0xa0, 0xa0, 0xd4)",
         [](CHlvFun& d, uint8_t*) { return d.HH_SmbusSetDLMode2(1, 0xA0, 0xA0, 0xD4); }},
        {"MvHub_SmbusCheckCodeCRCValid",
         "MvHub_SmbusCheckCodeCRCValid(0x1000, 0x2, 0x20000, 0x20000, 0xd4, p)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_SmbusCheckCodeCRCValid(2, 0x20000, 0x20000, 0xD4, b); }},
        {"MvHub_VDMEraseFlash2", "MvHub_VDMEraseFlash2(0x1000, 0x61a8, 0x1)",
         [](CHlvFun& d, uint8_t*) { return d.HH_VDMEraseFlash(25000, 1); }},
        {"MvHub_VDMReset2Rom2", "MvHub_VDMReset2Rom2(0x1000, 0x81)",
         [](CHlvFun& d, uint8_t*) { return d.HH_VDMReset2Rom2(0x81); }},
        {"MvHub_ResetCode", "MvHub_ResetCode(0x1000, 0x0, 0x0)",
         [](CHlvFun& d, uint8_t*) { return d.HH_HubResetCode(0, 0); }},
        {"MvHub_PD3PDFUData", "MvHub_PD3PDFUData(0x1000, 0x1000, p, 0x388)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_PD3PDFUData(0x1000, b, 904); }},
        {"MvHub_PD3GetFWID", "MvHub_PD3GetFWID(0x1000)",
         [](CHlvFun& d, uint8_t*) { return d.HH_PD3GetFWID(); }},
        // No handle on these.
        {"MvHub_SmbusBlockIn", "MvHub_SmbusBlockIn(0xd4, 0x3a, 0x0, p, 0x14, 0x0)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_SmbusBlockIn(0xD4, 0x3A, 0, b, 20, 0); }},
        {"MvHub_SmbusReInit", "MvHub_SmbusReInit(0x0, 0x1f, 0x4)",
         [](CHlvFun& d, uint8_t*) { return d.HH_SmbusReInit(0, 31, 4); }},
        {"MvHub_ReadPortUCHAR", "MvHub_ReadPortUCHAR(0x73, p)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_ReadPortUCHAR(0x73, b); }},
        {"MvHub_WriteMemoryUCHAR", "MvHub_WriteMemoryUCHAR(0xfdaf0538, p, 0x1)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_WriteMemoryUCHAR(0xFDAF0538, b, 1); }},
        {"MvHub_ECSmbusBlockWrite3", "MvHub_ECSmbusBlockWrite3(0xd4, 0x8, p, 0xa, 0x64)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_QSKECSmbusBlockWrite(0xD4, 0x08, b, 10, 100); }},
        {"MvSpb_Open", "MvSpb_Open()", [](CHlvFun& d, uint8_t*) { return d.HH_SpbOpen(); }},
        // HID handle first.
        {"MvHid_BlockOut", "MvHid_BlockOut(0x2000, 0xd4, 0x1, 0x3a27, p, 0x1)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_HidBlockOut(0xD4, 0x01, 0x3A27, b, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exportName);
        fake_libs().Reset();
        Rebind();
        fields(dev).m_hHub = 0x1000;
        fields(dev).m_hHid = 0x2000;
        EXPECT_EQ(c.call(dev, buf), 1);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.expectedCall});

        fake_libs().results[c.exportName] = 1;
        EXPECT_EQ(c.call(dev, buf), 0);
        fake_libs().results[c.exportName] = -1;
        EXPECT_EQ(c.call(dev, buf), 0);

        fake_libs().calls.clear();
        fake_libs().missing.insert(c.exportName);
        Rebind();
        fields(dev).m_hHub = 0x1000;
        fields(dev).m_hHid = 0x2000;
        EXPECT_EQ(c.call(dev, buf), 0);
        EXPECT_TRUE(Calls().empty());
    }
}

// Dual operations: the hub export with the hub handle, or the VoDided export
// without one when the dummy driver is open; VoDided's result is the flag.
struct DualCase {
    const char* hubCall;
    const char* dummyName;
    const char* dummyCall;
    std::function<int(CHlvFun&, uint8_t*)> call;
};

TEST_F(HlvFunTest, DualOperationsFollowTheDummyFlag) {
    const std::vector<DualCase> cases = {
        {"MvHub_Status(0x1000, p, 0x20)", "VoDided_Status", "VoDided_Status(p, 0x20)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_HubStatus(b, 32); }},
        {"MvHub_GetICStatus(0x1000, p, 0x14)", "VoDided_GetICStatus", "VoDided_GetICStatus(p, 0x14)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_GetICStatus(b, 20); }},
        {"MvHub_VdCmdEnable(0x1000, 0x1)", "VoDided_VdCmdEnable", "VoDided_VdCmdEnable(0x1)",
         [](CHlvFun& d, uint8_t*) { return d.HH_VdCmdEnable(1); }},
        {"MvHub_ChangeMCUClk(0x1000, 0x3)", "VoDided_ChangeMCUClk", "VoDided_ChangeMCUClk(0x3)",
         [](CHlvFun& d, uint8_t*) { return d.HH_ChangeMCUClk(3); }},
        {"MvHub_CheckCodeCRCValid(0x1000, 0x1, 0x20000, 0x20000, p)", "VoDided_CheckCodeCRCValid",
         "VoDided_CheckCodeCRCValid(0x1, 0x20000, 0x20000, p)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_CheckCodeCRCValid(1, 0x20000, 0x20000, b); }},
        {"MvHub_EraseFlash2(0x1000, 0x1, 0x61a8)", "VoDided_EraseFlash", "VoDided_EraseFlash(0x1, 0x61a8)",
         [](CHlvFun& d, uint8_t*) { return d.HH_EraseFlash(1, 25000); }},
        {"MvHub_ReadFlash2(0x1000, 0x100, p, 0x10)", "VoDided_ReadFlash", "VoDided_ReadFlash(0x100, p, 0x10)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_ReadFlash(0x100, b, 16); }},
        {"MvHub_WriteFlash2(0x1000, 0x100, p, 0x10)", "VoDided_WriteFlash",
         "VoDided_WriteFlash(0x100, p, 0x10)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_WriteFlash(0x100, b, 16); }},
        {"MvHub_ReadMem(0x1000, 0xabda, p, 0x4)", "VoDided_ReadMem", "VoDided_ReadMem(0xabda, p, 0x4)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_ReadMem(0xABDA, b, 4); }},
        {"MvHub_WriteMem(0x1000, 0xdf36, p, 0x1)", "VoDided_WriteMem", "VoDided_WriteMem(0xdf36, p, 0x1)",
         [](CHlvFun& d, uint8_t* b) { return d.HH_WriteMem(0xDF36, b, 1); }},
        {"MvHub_SWReset(0x1000)", "VoDided_SwReset", "VoDided_SwReset()",
         [](CHlvFun& d, uint8_t*) { return d.HH_SWReset(); }},
        {"MvHub_ResetCode(0x1000, 0x1, 0x1)", "VoDided_ResetCode", "VoDided_ResetCode(0x1, 0x1)",
         [](CHlvFun& d, uint8_t*) { return d.HH_ResetCode(); }},
        {"MvHub_FWReset(0x1000, 0x8)", "VoDided_FwReset", "VoDided_FwReset(0x8)",
         [](CHlvFun& d, uint8_t*) { return d.HH_FWReset(8); }},
        {"MvHub_SetDLSlaveAddr(0x1000, 0x1, 0xd4)", "VoDided_SetDLSlaveAddr",
         "VoDided_SetDLSlaveAddr(0x1, 0xd4)",
         [](CHlvFun& d, uint8_t*) { return d.HH_SetDLSlaveAddr(1, 0xD4); }},
        {"MvHub_SetDLSlaveAddrSub(0x1000, 0x2, 0xa0)", "VoDided_SetDLSlaveAddrSub",
         "VoDided_SetDLSlaveAddrSub(0x2, 0xa0)",
         [](CHlvFun& d, uint8_t*) { return d.HH_SetDLSlaveAddrSub(2, 0xA0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hubCall);
        fake_libs().calls.clear();
        fake_libs().results.clear();
        fields(dev).m_bDummyOpen = 0;
        EXPECT_EQ(c.call(dev, buf), 1);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.hubCall});

        fake_libs().calls.clear();
        fields(dev).m_bDummyOpen = 1;
        EXPECT_EQ(c.call(dev, buf), 1);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.dummyCall});
        fake_libs().results[c.dummyName] = 0;
        EXPECT_EQ(c.call(dev, buf), 0);
        fake_libs().results[c.dummyName] = 7;
        EXPECT_EQ(c.call(dev, buf), 1);
    }
}

TEST_F(HlvFunTest, SpeedOnTheDummyDriverIsFullSpeedWithoutACall) {
    fields(dev).m_bDummyOpen = 1;
    uint8_t speed = 0;
    EXPECT_EQ(dev.HH_Speed(&speed), 1);
    EXPECT_EQ(speed, 1);
    EXPECT_TRUE(Calls().empty());

    fields(dev).m_bDummyOpen = 0;
    fake_libs().hooks["MvHub_Speed"] = [](const std::vector<test::FakeArg>& a) {
        *static_cast<uint8_t*>(a[1].ptr) = 3;
        return 0;
    };
    EXPECT_EQ(dev.HH_Speed(&speed), 1);
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(Calls(), std::vector<std::string>{"MvHub_Speed(0x1000, p)"});
}

TEST_F(HlvFunTest, OpenPrefersTheHubAndFallsBackToTheDummyDriver) {
    fields(dev).m_hHub = 0;
    uint32_t index = 2;
    EXPECT_EQ(dev.HH_Open(&index), 1);
    EXPECT_EQ(fields(dev).m_hHub, 0x1000u);
    EXPECT_EQ(fields(dev).m_bDummyOpen, 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"MvHub_Open2(p)"});
    EXPECT_EQ(dev.HH_Close(), 1);
    EXPECT_EQ(fields(dev).m_hHub, 0u);

    // No hub at this index: the dummy driver's answer is the flag and the result.
    fake_libs().calls.clear();
    fake_libs().results["MvHub_Open2"] = 0;
    EXPECT_EQ(dev.HH_Open(&index), 1);
    EXPECT_EQ(fields(dev).m_bDummyOpen, 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"MvHub_Open2(p)", "VoDided_Open(p)"}));
    fake_libs().calls.clear();
    EXPECT_EQ(dev.HH_Close(), 1);
    EXPECT_EQ(fields(dev).m_bDummyOpen, 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"VoDided_Close()"});

    fake_libs().results["VoDided_Open"] = 0;
    EXPECT_EQ(dev.HH_Open(&index), 0);

    // Skipping the hub never touches it.
    fake_libs().calls.clear();
    fake_libs().results.clear();
    EXPECT_EQ(dev.HH_Open(&index, true), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"VoDided_Open(p)"});
    EXPECT_EQ(fields(dev).m_hHub, 0u);

    // Nothing to close: still success, no call.
    dev.HH_Close();
    fake_libs().calls.clear();
    EXPECT_EQ(dev.HH_Close(), 1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(HlvFunTest, OpenWithoutAnyOpenExportFails) {
    fake_libs().missing = {"MvHub_Open2", "VoDided_Open"};
    Rebind();
    uint32_t index = 0;
    EXPECT_EQ(dev.HH_Open(&index), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(HlvFunTest, HidOpenKeepsTheHandleAndCloseZeroesIt) {
    fields(dev).m_hHid = 0;
    EXPECT_EQ(dev.HH_HidOpen(0, 0x03F0, 0x0B51, 1), 1);
    EXPECT_EQ(fields(dev).m_hHid, 0x2000u);
    EXPECT_EQ(dev.HH_HidClose(), 1);
    EXPECT_EQ(fields(dev).m_hHid, 0u);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"MvHid_Open(0x0, 0x3f0, 0xb51, 0x1)", "MvHid_Close(0x2000)"}));

    fake_libs().results["MvHid_Open"] = 0;
    EXPECT_EQ(dev.HH_HidOpen(0, 0x03F0, 0x0B51, 1), 0);
}

// Every host type reaches its export family with its extra arguments.
struct DispatchCase {
    uint32_t host;
    const char* outCall;
    const char* inCall;
};

TEST_F(HlvFunTest, DispatchPicksTheExportOfEachHostType) {
    const std::vector<DispatchCase> cases = {
        {0, "MvHub_SmbusBlockOut(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_SmbusBlockIn(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {1, "MvHub_SmbusBlockOut(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_SmbusBlockIn(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {2, "MvHid_BlockOut(0x2000, 0xd4, 0x4, 0x1234, p, 0x1d)",
         "MvHid_BlockIn(0x2000, 0xd4, 0x4, 0x1234, p, 0x1d)"},
        {3, "MvSpb_BlockOut(0xd4, 0x4, 0x1234, p, 0x1d)", "MvSpb_BlockIn(0xd4, 0x4, 0x1234, p, 0x1d)"},
        {4, "MvHub_ECSmbusBlockOut2(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn2(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {5, "MvHub_ECSmbusBlockOut3(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn3(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {6, "MvHub_ECSmbusBlockOut7(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa, 0x5, 0x6)",
         "MvHub_ECSmbusBlockIn7(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa, 0x5, 0x6)"},
        {7, "MvHub_ECSmbusBlockOut5(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn5(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {8, "MvHub_ECSmbusBlockOut6(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn6(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {10, "MvHub_ECSmbusBlockOut9(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn9(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {11, "MvHub_ECSmbusBlockOut8(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn8(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {12, "MvHub_ECSmbusBlockOut10(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn10(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {13, "MvHub_ECSmbusBlockOut11(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn11(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {14, "MvHub_ECSmbusBlockOut12(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn12(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {15, "MvHub_ECSmbusBlockOut13(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn13(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {16, "MvHub_ECSmbusBlockOut14(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn14(0x3, 0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {17, "MvHub_ECSmbusBlockOut15(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn15(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
        {18, "MvHub_ECSmbusBlockOut16(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)",
         "MvHub_ECSmbusBlockIn16(0xd4, 0x4, 0x1234, p, 0x1d, 0xa)"},
    };
    fields(dev).m_byECVariant = 3;
    fields(dev).m_dwT907IdleTime = 5;
    fields(dev).m_dwT907ProtocolIdleTime = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        fields(dev).SmbusHostType = c.host;
        fake_libs().calls.clear();
        EXPECT_EQ(dev.VdBlockOut(0xD4, 0x04, 0x1234, buf, 29, 10), 1);
        EXPECT_EQ(dev.VdBlockIn(0xD4, 0x04, 0x1234, buf, 29, 10), 1);
        EXPECT_EQ(Calls(), (std::vector<std::string>{c.outCall, c.inCall}));

        // The library's nonzero result is a failure.
        const std::string outName = std::string(c.outCall).substr(0, std::string(c.outCall).find('('));
        fake_libs().results[outName] = 2;
        EXPECT_EQ(dev.VdBlockOut(0xD4, 0x04, 0x1234, buf, 29, 10), 0);
        fake_libs().results.clear();
    }
}

TEST_F(HlvFunTest, DispatchOverTheIteHostUsesTheMailbox) {
    // A mailbox that completes at once and a chip that reports done.
    fake_libs().hooks["ITI2C_ReadB"] = [](const std::vector<test::FakeArg>& a) {
        return a[0].value == 0x642 ? 0xFA : 0x01;
    };
    fields(dev).SmbusHostType = host::kItePchSmBus;
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x01, 0x3A27, buf, 1, 100), 1);
    ASSERT_FALSE(fake_libs().CallsOf("ITI2C_WriteBlock").empty());
    for (const auto& c : fake_libs().calls)
        EXPECT_EQ(c.name.rfind("ITI2C_", 0), 0u) << c.text;
}

TEST_F(HlvFunTest, DispatchOverTheIteHostWaitsThePreCommandDelayFirst) {
    fields(dev).SmbusHostType = host::kItePchSmBus;
    fields(dev).m_dwITEDelay = 1000;
    const uint32_t before = platform::tick_count();
    dev.VdBlockIn(0xD4, 0x3A, 0, buf, 20, 100);
    EXPECT_GE(platform::tick_count() - before, 1000u);
}

TEST_F(HlvFunTest, DispatchOnAnUnknownHostTypeFailsWithoutACall) {
    fields(dev).SmbusHostType = kSmbusHostTypeCount;
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x01, 0x3A27, buf, 1, 100), 0);
    EXPECT_EQ(dev.VdBlockIn(0xD4, 0x3A, 0, buf, 20, 100), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(HlvFunTest, SmbusBlockOutTracesItsDelay) {
    test::TraceCapture trace;
    fields(dev).SmbusHostType = host::kSmBusCable;
    dev.VdBlockOut(0xD4, 0x05, 0x3A27, buf, 1, 8000);
    EXPECT_TRUE(trace.Has("ulDelayMs = 8000 ms\n"));
}

TEST_F(HlvFunTest, StatusReadsOfT907AndSpbPassTheirExtraArguments) {
    fields(dev).m_byECVariant = 3;
    fields(dev).m_dwT907IdleTime = 20;
    fields(dev).m_dwT907ProtocolIdleTime = 30;
    const uint8_t out[3] = {0x00, 0x12, 0x00};
    len = sizeof(buf);
    EXPECT_EQ(dev.HH_T907ARDOECSmbusBlockIn2(0xD4, 0x0E, out, 3, buf, &len, 100), 1);
    EXPECT_EQ(dev.HH_SpbBlockIn2(0xD4, 0x09, out, 3, buf, &len), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "MvHub_ECSmbusBlockIn7_2(0x3, 0xd4, 0xe, p, 0x3, p, p, 0x64, 0x14, 0x1e)",
                           "MvSpb_BlockIn2(0xd4, 0x9, p, 0x3, p, p)"}));
}

TEST_F(HlvFunTest, PhyAccessTracesRegisterAndBothBytes) {
    test::TraceCapture trace;
    fake_libs().hooks["MvHub_PhyRead"] = [](const std::vector<test::FakeArg>& a) {
        auto* data = static_cast<uint8_t*>(a[4].ptr);
        data[0] = 0x12;
        data[1] = 0x34;
        return 0;
    };
    uint8_t two[2] = {};
    EXPECT_EQ(dev.HH_PhyRead(0, 0, 0x13A, two, 2), 1);
    EXPECT_TRUE(trace.Has("HH_PhyRead reg = 0x13a, data = 0x12 0x34\n"));
    const uint8_t w[2] = {0xAB, 0xCD};
    EXPECT_EQ(dev.HH_VDMWriteAPhy(0x13C, w, 2), 1);
    EXPECT_TRUE(trace.Has("HH_VDMWriteAPhy reg = 0x13c, data = 0xab 0xcd\n"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"MvHub_PhyRead(0x1000, 0x0, 0x0, 0x13a, p, 0x2)",
                                                 "MvHub_VDMWriteAPhy(0x1000, 0x13c, p, 0x2)"}));
}

TEST_F(HlvFunTest, SmbusReInitOnlyForAMovedPchControllerOnTheSmBus) {
    test::TraceCapture trace;
    EXPECT_EQ(dev.SmbusReInitIfNeeded(), 1);
    EXPECT_TRUE(Calls().empty());

    CHlvFun usb{DeviceSettings{BUS_CLASS_USB}};
    fields(usb).m_byPchFunc = 4;
    fake_libs().Bind(usb);
    EXPECT_EQ(usb.SmbusReInitIfNeeded(), 1);
    EXPECT_TRUE(Calls().empty());

    fields(dev).m_byPchFunc = 4;
    Rebind();
    EXPECT_EQ(dev.SmbusReInitIfNeeded(), 1);
    EXPECT_TRUE(trace.Has("ReInit SMBUS to BUS-0, DEV-31, FUNC-4\n"));
    EXPECT_EQ(Calls(), std::vector<std::string>{"MvHub_SmbusReInit(0x0, 0x1f, 0x4)"});
    fake_libs().results["MvHub_SmbusReInit"] = 1;
    EXPECT_EQ(dev.SmbusReInitIfNeeded(), 0);
}

TEST_F(HlvFunTest, PdFlashModeSwitchTracesAndIgnoresTheLibraryResult) {
    test::TraceCapture trace;
    fake_libs().results["EntryPDFlashMode"] = 5;
    EXPECT_EQ(dev.HH_ITEPCHSmbusEntryPDFlashMode(0), 1);
    EXPECT_EQ(dev.HH_ITEPCHSmbusExitPDFlashMode(0, 1), 1);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"HH_ITEPCHSmbusEntryPDFlashMode PdID=0\n",
                                                     "m_pfnITEPCH_EntryPDFlashMode return 5\n",
                                                     "HH_ITEPCHSmbusExitPDFlashMode PdID=0, bResuld=1\n",
                                                     "m_pfnITEPCH_ExitPDFlashMode return 0\n"}));

    fake_libs().missing = {"EntryPDFlashMode", "ExitPDFlashMode"};
    Rebind();
    EXPECT_EQ(dev.HH_ITEPCHSmbusEntryPDFlashMode(0), 0);
    EXPECT_EQ(dev.HH_ITEPCHSmbusExitPDFlashMode(0, 1), 0);
}

class IteInitTest : public HlvFunTest {
  protected:
    void SetUp() override {
        HlvFunTest::SetUp();
        CHlvFun::ForgetITEInit();
        fake_libs().calls.clear();
    }
    void TearDown() override {
        CHlvFun::ForgetITEInit();
        HlvFunTest::TearDown();
    }
};

TEST_F(IteInitTest, RunsOncePerProcessForAnIteDeviceOffUsb) {
    test::TraceCapture trace;
    fields(dev).SmbusHostType = host::kItePchSmBus;
    Rebind();
    EXPECT_EQ(fake_libs().CallsOf("ITI2C_WMIInit").size(), 1u);
    EXPECT_TRUE(CHlvFun::ITEInitSucceeded());
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"m_pfnITI2C_WMIInit() return 0\n", "m_bITEPCHWMIInitRes = 1\n"}));

    CHlvFun other{DeviceSettings{BUS_CLASS_SM}};
    fields(other).SmbusHostType = host::kItePchSmBus;
    fake_libs().Bind(other);
    EXPECT_EQ(fake_libs().CallsOf("ITI2C_WMIInit").size(), 1u);
}

TEST_F(IteInitTest, FailedInitIsRecordedAndNotRetried) {
    fake_libs().results["ITI2C_WMIInit"] = 3;
    fields(dev).SmbusHostType = host::kItePchSmBus;
    Rebind();
    EXPECT_TRUE(CHlvFun::ITEInitAttempted());
    EXPECT_FALSE(CHlvFun::ITEInitSucceeded());
    Rebind();
    EXPECT_EQ(fake_libs().CallsOf("ITI2C_WMIInit").size(), 1u);
}

TEST_F(IteInitTest, NotRunOnUsbOrOtherHosts) {
    CHlvFun usb{DeviceSettings{BUS_CLASS_USB}};
    fields(usb).SmbusHostType = host::kItePchSmBus;
    fake_libs().Bind(usb);
    fields(dev).SmbusHostType = host::kT907Ec;
    Rebind();
    EXPECT_TRUE(fake_libs().CallsOf("ITI2C_WMIInit").empty());
    EXPECT_FALSE(CHlvFun::ITEInitAttempted());
}

TEST(IcStatus, VersionTextNamesTheRomLoaderOrTheFirmware) {
    struct Case {
        std::array<uint8_t, 5> bytes;
        size_t length;
        const char* text;
    };
    const Case cases[] = {
        {{1, 0, 0, 2, 17}, 5, "2.17"},
        {{0, 0, 0, 2, 17}, 5, "ROM code"},
        {{1, 0, 0, 2, 17}, 4, ""}, // too short to name the low byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(ic_status::version_text(c.bytes.data(), c.length), c.text) << c.length << " " << c.text;
}

} // namespace
} // namespace korvix
