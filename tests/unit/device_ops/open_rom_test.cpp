// Opening the Type-C controller in ROM mode over the CC tool and the SM bus.
#include "scripted_device.h"
#include "test_support/host_numbers.h"
#include "flow/chip_quirks.h"
#include "hubaccess/ic_status.h"
#include "test_support/field_access.h"

namespace korvix {
namespace {

using test::FlowTest;
using test::Scripted;
constexpr size_t npos = std::string::npos;

// Each test drives the real MP_OpenRomDevice of one scripted controller and then reads the call
// log, the recorded posts and the fields it left behind. The device from SetUp sits on the SM bus.
// CcTool replaces it, so fields or chip answers set before that call are lost.
class OpenRom : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        dev = std::make_unique<Scripted<CFlashInfo_SM>>(Settings(BUS_CLASS_SM));
    }
    // A new device on the bus class behind the CC tool's hub.
    void CcTool(uint16_t fw, uint8_t pdMode, uint8_t busClass = BUS_CLASS_CC) {
        dev = std::make_unique<Scripted<CFlashInfo_SM>>(Settings(busClass));
        auto& h = dev->chip.hubStatus;
        h[0] = 0x3A, h[1] = 0x27, h[2] = 0x03, h[3] = 0x11;
        // The firmware number goes high byte first: 0x8887 becomes 0x88 in byte 10 and 0x87 in
        // byte 11.
        h[10] = static_cast<uint8_t>(fw >> 8), h[11] = static_cast<uint8_t>(fw);
        h[14] = pdMode;
    }
    std::unique_ptr<Scripted<CFlashInfo_SM>> dev;
};

// 0x8887 is one below the 0x8888 that the other tests open with. The open has to end before
// "vdcmd" and "reset2rom", the first steps that would touch the controller.
TEST_F(OpenRom, ForeignCcToolFirmwareStopsBeforeTheController) {
    CcTool(0x8887, 0);
    EXPECT_EQ(dev->MP_OpenRomDevice(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::CheckFwVersionFail});
    EXPECT_EQ(dev->Count("vdcmd"), 0u);
    EXPECT_EQ(dev->Count("reset2rom"), 0u);

    // With retries left nothing is posted.
    posts.posted.clear();
    fields(*dev).m_iRetryCnt = 1;
    EXPECT_EQ(dev->MP_OpenRomDevice(), 0);
    EXPECT_TRUE(posts.Of(UM_FAIL).empty());
}

// PD mode byte 0x81 on a CC tool takes the PD path: success without a ROM reset, a 4096-byte read
// unit and a single progress post of 10. FF_UpdatePD later cuts its blocks by that read unit.
TEST_F(OpenRom, PdFirmwareUpdateNeedsNoRomMode) {
    CcTool(0x8888, 0x81);
    EXPECT_EQ(dev->MP_OpenRomDevice(), 1);
    EXPECT_TRUE(fields(*dev).m_bPD30Mode);
    EXPECT_EQ(fields(*dev).m_dwReadUnit, 4096u);
    EXPECT_EQ(dev->Count("reset2rom"), 0u);
    EXPECT_EQ(posts.Of(UM_PROGRESS), std::vector<uintptr_t>{10});
}

// The same 0x81 tool, but m_bErasing overrides the PD path: the controller is reset to ROM and the
// read unit is 16 instead of 4096.
TEST_F(OpenRom, EraseOverAPdCapableControllerStillResets) {
    CcTool(0x8888, 0x81);
    fields(*dev).m_bErasing = true;
    EXPECT_EQ(dev->MP_OpenRomDevice(), 1);
    EXPECT_FALSE(fields(*dev).m_bPD30Mode);
    EXPECT_EQ(fields(*dev).m_dwReadUnit, 16u);
    EXPECT_EQ(dev->Count("reset2rom"), 1u);
}

TEST_F(OpenRom, UnitSizesFromThePdModeByte) {
    struct Case {
        uint8_t bus;
        uint8_t mode;
        uint32_t writeUnit;
        uint32_t readUnit;
        bool slaveSwitch;
    };
    for (Case c : {Case{BUS_CLASS_CC, 0x00, 256, 16, false}, Case{BUS_CLASS_CC, 0x41, 4096, 4096, false},
                   Case{BUS_CLASS_SM, 0x00, 256, 16, false}, Case{BUS_CLASS_SM, 0x41, 4096, 16, true}}) {
        // The framework runs SetUp once per test, so each row calls it again for empty recorders
        // and a fresh device. CcTool has to come after it, or SetUp would replace the device just
        // configured.
        SetUp();
        CcTool(0x8888, c.mode, c.bus);
        EXPECT_EQ(dev->MP_OpenRomDevice(), 1);
        EXPECT_EQ(fields(*dev).m_dwWriteUnit, c.writeUnit) << int(c.bus) << " " << int(c.mode);
        EXPECT_EQ(fields(*dev).m_dwReadUnit, c.readUnit) << int(c.bus) << " " << int(c.mode);
        EXPECT_EQ(fields(*dev).m_bSlaveAddrSwitch, c.slaveSwitch);
        // Find gives npos when the call is missing, so one comparison covers both directions: the
        // address 0xd4 must be set in the SM row with mode 0x41 and must be absent in the other
        // three.
        EXPECT_EQ(dev->Find("dlslave 1 0xd4") != npos, c.slaveSwitch);
        EXPECT_EQ(dev->Count("reset2rom"), 1u);
        TearDown();
    }
}

TEST_F(OpenRom, HubStatusFailurePostsWhateverTheRetries) {
    dev->chip.hubStatusOk = false;
    fields(*dev).m_iRetryCnt = 2;
    EXPECT_EQ(dev->MP_OpenRomDevice(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::CcHubStatusFail});
}

// With 0x73 and 0x4F the id reads 0x734F, and without its low nibble 0x7340, which matches. 0x4F
// and 0x73 give the same id in the other byte order. 0x73 and 0x50 give 0x7350, which no order
// turns into a match.
TEST_F(OpenRom, ProductIdCheckTriesBothByteOrdersAndIgnoresTheLowNibble) {
    struct Case {
        uint8_t b11, b12;
        bool accepted;
    };
    for (Case c : {Case{0x73, 0x4F, true}, Case{0x4F, 0x73, true}, Case{0x73, 0x40, true},
                   Case{0x73, 0x50, false}, Case{0x00, 0x00, false}}) {
        SetUp();
        // Has to follow SetUp, which installs the post recorder as the sink again.
        set_ui_sink(nullptr); // command line: the mismatch is printed
        fields(*dev).m_dwCheckIcPid = 1;
        fields(*dev).m_dwIcPid = kProduct7340;
        dev->chip.icStatus[ic_status::kPidLow] = c.b11;
        dev->chip.icStatus[ic_status::kPidHigh] = c.b12;
        EXPECT_EQ(dev->MP_OpenRomDevice(), c.accepted ? 1 : 0) << std::hex << int(c.b11) << " " << int(c.b12);
        EXPECT_EQ(dev->Count("reset2rom"), c.accepted ? 1u : 0u);
        EXPECT_EQ(console.Has("IC version is Wrong!\n", ConsoleColor::Red), !c.accepted);
        // A rejected product id leaves the process-wide error code at 0, so here the return value
        // and the console line are what tell of the mismatch.
        EXPECT_EQ(g_dwErrorCode.load(), 0u);
        TearDown();
    }
}

TEST_F(OpenRom, DownloadModeUsesTheFlashThenTheRomSlaveAddress) {
    fields(*dev).m_dwSMBusDLMode = 2;
    fields(*dev).m_dwFlashSlaveAddr = 0xA0;
    fields(*dev).m_dwRomSlaveAddr = 0xB0;
    EXPECT_EQ(dev->MP_OpenRomDevice(), 1);
    size_t flash = dev->Find("dlslave 1 0xa0");
    size_t reset = dev->Find("reset2rom");
    size_t rom = dev->Find("dlslave 1 0xb0");
    // Checking rom alone is enough. npos is the largest size_t, so a missing flash or reset call
    // makes one of the two comparisons below fail.
    ASSERT_NE(rom, npos);
    EXPECT_LT(flash, reset);
    EXPECT_LT(reset, rom);
}

TEST_F(OpenRom, HostOpenFailurePostsOnlyOnTheLastAttempt) {
    struct Case {
        uint32_t host;
        const char* call;
        const char* line;
    };
    // The walks of one open that find no hub make one record.
    for (Case c : {Case{0, "open 0", "Open HLV Hub failed\r\n"},
                   Case{2, "open hid", "MP_OpenRomDevice -> Open HID2I2C dev failed\r\n"},
                   Case{3, "open spb", "MP_OpenRomDevice -> Open SPB driver failed\r\n"}}) {
        SetUp();
        fields(*dev).SmbusHostType = c.host;
        dev->chip.openOk = false;
        fields(*dev).m_iRetryCnt = 1;
        EXPECT_EQ(dev->MP_OpenRomDevice(), 0);
        EXPECT_TRUE(posts.Of(UM_FAIL).empty());
        EXPECT_EQ(dev->calls, std::vector<std::string>{c.call});
        dev->calls.clear();
        fields(*dev).m_iRetryCnt = 0;
        EXPECT_EQ(dev->MP_OpenRomDevice(), 0);
        EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::DetectDeviceFail});
        EXPECT_EQ(dev->calls, std::vector<std::string>{c.call}) << "the last attempt opens as the first";
        EXPECT_TRUE(console.Has(c.line, ConsoleColor::Default));
        TearDown();
    }
}

TEST_F(OpenRom, EcHostsNeedNoOpen) {
    fields(*dev).SmbusHostType = test::host::kBrenvikEc;
    EXPECT_EQ(dev->MP_OpenRomDevice(), 1);
    // Count matches prefixes, so zero here also rules out "open hid" and "open spb".
    EXPECT_EQ(dev->Count("open"), 0u);
}

} // namespace
} // namespace korvix
