// Finding and opening the device, the USB resets and the ROM device open.
#include "flow_fixture.h"
#include "test_support/host_numbers.h"
#include "test_support/ic_status_ids.h"
#include "test_support/field_access.h"

namespace korvix::test {
namespace {

// Hubs at open indices 0 .. speeds.size() - 1 with those speeds; handle 0x1000 + index.
void Hubs(std::vector<uint8_t> speeds) {
    // Call this after any Reset of the fakes, since the hooks set here replace what a test had for
    // the same exports.
    FakeLibs& f = fake_libs();
    // With the dummy driver absent, a walk can succeed only through a hub open.
    f.results["VoDided_Open"] = 0;
    // The export takes the open index through a pointer. Past the last hub it returns 0, which the
    // flow reads as no device: with two hubs, index 1 gives 0x1001 and index 2 gives 0.
    f.hooks["MvHub_Open2"] = [n = speeds.size()](const std::vector<FakeArg>& a) -> int64_t {
        const uint32_t index = *static_cast<uint32_t*>(a[0].ptr);
        return index < n ? 0x1000 + index : 0;
    };
    // The speed is looked up from the handle, so the handle has to be one the open hook above gave
    // out. The list is captured by value because the hook outlives this call.
    f.hooks["MvHub_Speed"] = [speeds](const std::vector<FakeArg>& a) {
        fill(a[1], &speeds[a[0].value - 0x1000], 1);
        return int64_t{0};
    };
    // The check sum carries the open index, 0xC503 for the hub at index 3, so a test can tell
    // which hub a recorded value came from.
    f.hooks["MvHub_GetAddrCheckSum"] = [](const std::vector<FakeArg>& a) {
        *static_cast<uint32_t*>(a[1].ptr) = static_cast<uint32_t>(0xC500 + (a[0].value - 0x1000));
        return int64_t{0};
    };
}

// Most of these tests start from a closed device, whereas the fixture's Use leaves m_hHub at
// 0x1000 as if a hub were open.
class Open : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        // A status read without an open handle fails, as the library's would.
        fake_libs().hooks["MvHub_GetICStatus"] = [](const std::vector<FakeArg>& a) -> int64_t {
            return a[0].value == 0 ? 1 : 0;
        };
    }
    // Use builds the flow again, so any field a test needs has to be set after this call, and the
    // handle is cleared last for the same reason.
    void UseClosed(uint32_t host, uint8_t busClass) {
        Use(host, busClass);
        fields(flow).m_hHub = 0;
    }
    // Counts attempts, not successes: an open that returned 0 is included.
    size_t Opens() const { return Count("MvHub_Open2") + Count("VoDided_Open"); }
};

TEST_F(Open, WithoutADeviceEveryWalkEndsAtItsFirstOpen) {
    struct Walk {
        const char* name;
        std::function<int(CMpFlow&)> run;
        size_t opens; // hub and dummy-driver opens tried
    };
    // The expected numbers add up the attempts on both exports, so a walk that kept trying after
    // its first failed open would exceed them.
    const Walk walks[] = {
        {"USB3", [](CMpFlow& f) { return f.MP_OpenDevice_USB3(); }, 2},
        {"BB", [](CMpFlow& f) { return f.MP_OpenDevice_BB(); }, 1},
        {"USB2 by speed", [](CMpFlow& f) { return f.MP_OpenDevice_USB2_by_speed(2, false, true); }, 4},
        {"count", [](CMpFlow& f) { return static_cast<int>(f.GetHlvHubCountWithSpeed(2)); }, 2},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        // Each row needs its own count of opens, so the fakes are reset first and the empty hub
        // list is installed again afterwards.
        fake_libs().Reset();
        UseClosed(host::kSmBusCable, BUS_CLASS_SM);
        Hubs({});
        EXPECT_EQ(w.run(flow), 0);
        EXPECT_EQ(Opens(), w.opens);
    }
}

TEST_F(Open, FullSpeedCcBridgeHubIsSkippedByTheUsb2Walk) {
    UseClosed(0, BUS_CLASS_USB);
    Hubs({1, 1});
    fake_libs().hooks["MvHub_Status"] = [](const std::vector<FakeArg>& a) {
        uint8_t status[32] = {};
        // Bytes 10 and 11 form the version in the trace. The first hub answers 0x88 twice, read as
        // 0x8888, and is passed over; the second answers other bytes and is kept.
        status[10] = a[0].value == 0x1000 ? 0x88 : 0x01;
        status[11] = a[0].value == 0x1000 ? 0x88 : 0x02;
        fill(a[1], status, 32);
        return int64_t{0};
    };
    EXPECT_EQ(flow.MP_OpenDevice_USB2(), 1);
    // The handle belongs to open index 1, so the walk went on after rejecting index 0.
    EXPECT_EQ(fields(flow).m_hHub, 0x1001u);
    EXPECT_TRUE(Traced("---->CMpFlow::MP_OpenDevice_USB2_by_speed FW version = 0x8888\n"));
    EXPECT_TRUE(Traced("Find FullSpeed hub and support ICStatus, return\n"));
}

TEST_F(Open, SuperSpeedHubIsTakenOnlyWhenItCarriesSmbusVendorCommands) {
    UseClosed(host::kSmBusCable, BUS_CLASS_SM);
    // Index 0 has speed 2 and is not super-speed; indices 1 and 2 have speed 3, and the hook below
    // makes index 1 refuse SM-bus vendor commands.
    Hubs({2, 3, 3});
    fake_libs().hooks["MvHub_SmbusVdCmdEnable2"] = [](const std::vector<FakeArg>& a) -> int64_t {
        return a[0].value == 0x1001 ? 1 : 0; // the first super-speed hub has no SM bus
    };
    EXPECT_EQ(flow.MP_OpenDevice(), 1);
    EXPECT_EQ(fields(flow).m_hHub, 0x1002u);
    // Both hubs that were not taken, indices 0 and 1, are closed again; the chosen one stays open.
    EXPECT_EQ(Count("MvHub_Close"), 2u);
}

TEST_F(Open, SpbHostNeverTouchesUsb) {
    // Host 3 is the SPB row. The exact call list holds no MvHub export: the bridge is opened, then
    // vendor commands are enabled by command 0x01 with length 1.
    UseClosed(3, BUS_CLASS_SM);
    EXPECT_EQ(flow.MP_OpenDevice(), 1);
    EXPECT_EQ(fake_libs().Texts(),
              (std::vector<std::string>{"MvSpb_Open()", "MvSpb_BlockOut(0xd4, 0x1, 0x3a27, p, 0x1)"}));
}

TEST_F(Open, HidHostOpensTheBridgeWithTheConfiguredIds) {
    UseClosed(2, BUS_CLASS_SM);
    // This entry supplies the third argument of MvHid_Open, 0x1234; the other arguments in the
    // expected text do not come from the test.
    Setting("Korvix Config", "ITE Hid PID", "0x1234");
    EXPECT_EQ(flow.MP_OpenDevice(), 1);
    EXPECT_EQ(fake_libs().Texts(),
              (std::vector<std::string>{"MvHid_Open(0x0, 0x3f0, 0x1234, 0x1)",
                                        "MvHid_BlockOut(0x2000, 0xd4, 0x1, 0x3a27, p, 0x1)"}));
    // Reset comes before the new result is set, so that the failing open is not wiped and the
    // block-out count starts from zero.
    fake_libs().Reset();
    UseClosed(2, BUS_CLASS_SM);
    fake_libs().results["MvHid_Open"] = 0;
    EXPECT_EQ(flow.MP_OpenDevice_Hid(), 0);
    // A failed open must end the step: without a bridge handle, no vendor command may be sent.
    EXPECT_EQ(Count("MvHid_BlockOut"), 0u);
}

TEST_F(Open, BillboardThatCarriesTheDownloadSwitchesItsSlaveAddress) {
    UseClosed(host::kSmBusCable, BUS_CLASS_SM);
    fake_libs().results["MvHub_Open2"] = 0;
    // The VoDided exports report success as 1, the opposite of the MvHub ones, where 0 is success.
    // Returning 0 here would look like a failed status read.
    fake_libs().hooks["VoDided_Status"] = [](const std::vector<FakeArg>& a) {
        uint8_t status[32] = {};
        // This status byte is what makes the flow go on to the slave address switch seen in the
        // call list below.
        status[14] = 0x41;
        fill(a[0], status, 32);
        return int64_t{1};
    };
    EXPECT_EQ(flow.MP_OpenDevice_BB(), 1);
    // The order matters: the address is switched on, vendor commands are enabled, the address is
    // switched off, and they are enabled again. Each switch is followed by its own enable.
    EXPECT_EQ(
        fake_libs().Texts(),
        (std::vector<std::string>{"VoDided_Open(p)", "VoDided_VdCmdEnable(0x1)", "VoDided_Status(p, 0x20)",
                                  "VoDided_SetDLSlaveAddr(0x1, 0xd4)", "VoDided_VdCmdEnable(0x1)",
                                  "VoDided_SetDLSlaveAddr(0x0, 0xd4)", "VoDided_VdCmdEnable(0x1)"}));
    EXPECT_EQ(Count("MvHub_Open2"), 0u);
}

TEST_F(Open, NinthCountedHubIsCountedButNotRecorded) {
    UseClosed(0, BUS_CLASS_USB);
    // Ten hubs, of which index 2 has speed 1 and is not counted. That leaves nine with speed 2,
    // one more than m_dwHubIndex has room for.
    Hubs({2, 2, 1, 2, 2, 2, 2, 2, 2, 2});
    EXPECT_EQ(flow.GetHlvHubCountWithSpeed(2), 9);
    // The eight recorded indices skip 2 and stop at 8. Index 9 still raises the count but must not
    // be written past the end of the array.
    EXPECT_EQ(fields(flow).m_dwHubIndex, (std::array<uint32_t, 8>{0, 1, 3, 4, 5, 6, 7, 8}));
    // Slots follow the order of recording, not the open index: the third counted hub is index 3,
    // hence 0xC503.
    EXPECT_EQ(fields(flow).m_dwHubAddrCheckSum[2], 0xC503u);
    EXPECT_EQ(Count("MvHub_GetAddrCheckSum"), 8u);
    // Every hub opened during the count is closed again, including the one with the wrong speed
    // and the one not recorded.
    EXPECT_EQ(Count("MvHub_Close"), 10u);
}

TEST_F(Open, ResetToFlashWithoutDeviceCheckReturnsRightAfterTheReset) {
    UseClosed(0, BUS_CLASS_USB);
    Setting("Vendor Info M1", "Check Device After DL", "0");
    const uint32_t before = platform::tick_count();
    // The argument selects the reset: 0x22 goes out as MvHub_ResetCode, while the tests below see
    // MvHub_FWReset for 0x21 and MvHub_SWReset for 0.
    EXPECT_EQ(flow.MP_ResetDev(0x22), 1);
    EXPECT_EQ(Count("MvHub_ResetCode"), 1u);
    EXPECT_EQ(Opens(), 0u);
    EXPECT_LT(platform::tick_count() - before, 1000u);
}

TEST_F(Open, ResetWaitsAndReopensUntilTheDeviceIsBack) {
    UseClosed(0, BUS_CLASS_USB);
    Setting("Korvix Config", "Wait Time", "100");
    int opens = 0;
    // The first six opens of the dummy driver fail and the seventh returns 1. Hub opens keep
    // failing, so the device can only come back through this export.
    fake_libs().hooks["VoDided_Open"] = [&](const std::vector<FakeArg>&) -> int64_t { return ++opens > 6; };
    fake_libs().results["MvHub_Open2"] = 0;
    const uint32_t before = platform::tick_count();
    EXPECT_EQ(flow.MP_ResetDev(0x21), 1);
    // One reset although several opens failed: the waiting loop repeats the search, not the reset.
    EXPECT_EQ(Count("MvHub_FWReset"), 1u);
    // The first round finds nothing; the second finds the Billboard device.
    EXPECT_GE(platform::tick_count() - before, 5000u + 100u);
}

TEST_F(Open, ResetGivesUpWhenCancelled) {
    UseClosed(0, BUS_CLASS_USB);
    fake_libs().results["MvHub_SWReset"] = 1;
    int asked = 0;
    // The first question is answered with no and the second with yes, so the flow gets as far as
    // one failed reset and then stops instead of trying again.
    sink.stop = [&] { return ++asked > 1; };
    EXPECT_EQ(flow.MP_ResetDev(0), 0);
    EXPECT_EQ(Count("MvHub_SWReset"), 1u);
}

TEST_F(Open, UsbResetToRomUsesTheGpioFlagAndSkipsAChipAlreadyInRom) {
    Use(0, BUS_CLASS_USB);
    AnswerICStatus();
    Setting("Korvix Config", "GPIO Control", "1");
    Setting("Vendor Info M1", "Check Device After DL", "1");
    Hubs({1});
    EXPECT_EQ(flow.MP_Reset2Rom(), 1);
    // With "GPIO Control" set, the reset passes 8 as its second argument.
    EXPECT_EQ(fake_libs().CallsOf("MvHub_FWReset").at(0).args[1].value, 8u);

    fake_libs().calls.clear();
    // The first status read reports firmware and later ones report the ROM loader. No reset
    // follows, so a single reading of running firmware does not decide it.
    onICRead = [](int n, std::array<uint8_t, 20>& s) { s[ic_status::kFwMajor] = n == 1 ? 1 : 0; };
    // The hook is given this counter, so it has to restart for the next read to be number 1.
    icReads = 0;
    EXPECT_EQ(flow.MP_Reset2Rom(), 1);
    EXPECT_EQ(Count("MvHub_FWReset"), 0u);
}

TEST_F(Open, RomOpenPostsDetectFailureOnlyWhenNoRetriesRemain) {
    UseClosed(0, BUS_CLASS_USB);
    Hubs({});
    // One retry is left, so the caller can still try again: the step fails with a return of 0 and
    // posts no failure to the user interface.
    fields(flow).m_iRetryCnt = 1;
    EXPECT_EQ(flow.MP_OpenRomDevice(), 0);
    EXPECT_TRUE(sink.Of(UM_FAIL).empty());
    EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{10}));

    sink.posted.clear();
    fields(flow).m_iRetryCnt = 0;
    EXPECT_EQ(flow.MP_OpenRomDevice(), 0);
    // The whole list is compared, which also shows that a failed open on the last try posts no
    // progress.
    EXPECT_EQ(sink.posted, (std::vector<Posted>{{UM_PHASE, static_cast<uintptr_t>(Phase::EnterRom)},
                                                {UM_FAIL, msg::DetectDeviceFail}}));
    EXPECT_EQ(g_dwErrorCode.load(), msg::DetectDeviceFail);
}

TEST_F(Open, RomOpenDuringAReadNeverResetsNorChangesTheClock) {
    UseClosed(0, BUS_CLASS_USB);
    Hubs({});
    fields(flow).m_iRetryCnt = 2;
    fields(flow).m_bRead = true;
    // The clock change is switched on so that its absence below comes from m_bRead, not from the
    // setting.
    fields(flow).m_dwChangeMCUClkEnable = 1;
    EXPECT_EQ(flow.MP_OpenRomDevice(), 0);
    EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{10, 20}));
    EXPECT_TRUE(sink.Of(UM_FAIL).empty());
    EXPECT_EQ(Count("MvHub_FWReset") + Count("MvHub_ChangeMCUClk"), 0u);
    EXPECT_TRUE(sink.Of(UM_PHASE).empty()) << "a read names no ROM loader";
}

TEST_F(Open, RomOpenAcceptsTheProductIdInEitherByteOrder) {
    // The two rows hold the same two bytes swapped, and both have to match the one configured
    // product id.
    for (auto [low, high] : {std::pair<uint8_t, uint8_t>{0x73, 0x4F}, {0x4F, 0x73}}) {
        fake_libs().Reset();
        UseClosed(0, BUS_CLASS_USB);
        Hubs({1});
        AnswerICStatus();
        ic[ic_status::kFwMajor] = 0; // already in ROM
        ic[ic_status::kPidLow] = low;
        ic[ic_status::kPidHigh] = high;
        // Turns on the product id check inside the ROM open; like the id below, it is set after
        // UseClosed, which rebuilds the flow.
        fields(flow).m_dwCheckIcPid = 1;
        fields(flow).m_dwIcPid = kProduct7340;
        sink.posted.clear();
        EXPECT_EQ(flow.MP_OpenRomDevice(), 1);
        EXPECT_TRUE(Traced("Value of IC Version is match\n"));
        EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{10, 20}));
    }
}

// On the console the mismatch is a red line; in the dialog, a box.
TEST_F(Open, ProductIdMismatchIsShownAndFails) {
    for (bool onConsole : {true, false}) {
        SCOPED_TRACE(onConsole ? "console" : "dialog");
        [&] { // a row that fails goes on to the next
            Use(host::kSmBusCable, BUS_CLASS_SM);
            AnswerICStatus();
            set_product_id(ic, kProduct7350);
            fields(flow).m_dwIcPid = kProduct7340;
            console.writes.clear();
            BoxRecorder boxes;
            LogScope scope(LOG_DEVICE, "test");
            // The second argument picks the channel. Each row also checks that the other channel
            // stayed silent, so the message is never shown twice.
            EXPECT_EQ(flow.CheckICPid(scope, onConsole), 0);
            if (onConsole) {
                ASSERT_EQ(console.writes.size(), 1u);
                EXPECT_EQ(console.writes[0].text, "IC version is Wrong!\n");
                EXPECT_EQ(console.writes[0].color, ConsoleColor::Red);
                EXPECT_TRUE(boxes.shown.empty());
            } else {
                ASSERT_EQ(boxes.shown.size(), 1u);
                EXPECT_EQ(boxes.shown[0].text, "IC version is Wrong!\n");
                EXPECT_EQ(boxes.shown[0].caption, "IC version\n");
                EXPECT_TRUE(console.writes.empty());
            }
        }();
    }
}

TEST_F(Open, RomOpenPostsResetAndClockFailuresOnTheLastTry) {
    UseClosed(0, BUS_CLASS_USB);
    Hubs({1});
    AnswerICStatus();
    // The chip is already in its ROM loader, so no reset is needed and the failing clock change is
    // the first step that can go wrong.
    ic[ic_status::kFwMajor] = 0; // the ROM loader
    fields(flow).m_dwChangeMCUClkEnable = 1;
    fake_libs().results["MvHub_ChangeMCUClk"] = 1;
    EXPECT_EQ(flow.MP_OpenRomDevice(), 0);
    EXPECT_EQ(sink.Of(UM_FAIL), (std::vector<uintptr_t>{msg::ChangeMcuClockFail}));

    sink.posted.clear();
    // Running firmware makes the reset necessary again. The clock result still fails, yet one
    // message is posted, so the flow ends at the failed reset.
    ic[ic_status::kFwMajor] = 1;
    fake_libs().results["MvHub_FWReset"] = 1;
    EXPECT_EQ(flow.MP_OpenRomDevice(), 0);
    EXPECT_EQ(sink.Of(UM_FAIL), (std::vector<uintptr_t>{msg::ResetDeviceFail}));
}

TEST_F(Open, CloseDisablesVendorCommandsAndClosesEveryHandle) {
    Use(0, BUS_CLASS_USB);
    // Use opens only the hub handle, so the HID handle is set by hand to see both closed in one
    // call.
    fields(flow).m_hHid = 0x2000;
    EXPECT_EQ(flow.MP_CloseDevice(), 1);
    // Disabling vendor commands needs the hub handle, so it has to come before MvHub_Close.
    EXPECT_EQ(fake_libs().Texts(), (std::vector<std::string>{"MvHub_VdCmdEnable(0x1000, 0x0)",
                                                             "MvHub_Close(0x1000)", "MvHid_Close(0x2000)"}));
    // The handles go back to 0, the value that stands for closed in these tests.
    EXPECT_EQ(fields(flow).m_hHub, 0u);
    EXPECT_EQ(fields(flow).m_hHid, 0u);
}

} // namespace
} // namespace korvix::test
