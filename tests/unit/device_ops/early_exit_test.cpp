// The ways out of the flash operations before they finish: every failure
// leaves an identifier, and what can be refused is refused before the chip
// hears of it.
#include "scripted_device.h"

#include "settings/ic_keys.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace korvix {
namespace {

using test::FlowTest;
using test::Scripted;
using test::ScriptedUsb;
namespace host = test::host;

// A file that can't be opened yields an empty vector instead of an error, because the iterators of
// a failed stream compare equal at once. A compare file that was not written therefore shows up as
// a content mismatch.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The braces pick the iterator-range constructor: stream iterators do not convert to uint8_t,
    // so the initializer-list constructor does not apply.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream lives until the end of this statement, so the bytes are flushed and the
    // file is closed before the function returns and an operation opens it. Opening truncates
    // whatever was there.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class EarlyExit : public FlowTest {
  protected:
    // With the answer reset, the flash size question goes unanswered, which the
    // ReadSizeQuestionCancelled case relies on. Two tests also call this by hand to start over
    // within one test body.
    void SetUp() override {
        FlowTest::SetUp();
        prompt.answer.reset();
    }
    // One device per case: the scripted chip is the last one made.
    Scripted<CFlashInfo_SM>& Sm(uint8_t busClass = BUS_CLASS_SM) {
        // The new device replaces and destroys the previous one, so a reference from an earlier
        // Sm() or CcTool() call dangles afterwards. Settings(busClass) is evaluated here, so
        // anything a test wants in the settings goes in before the call.
        sm = std::make_unique<Scripted<CFlashInfo_SM>>(Settings(busClass));
        // The trailing slash makes this a plain prefix for a file name. The compare files ori.bin
        // and cmp.bin end up in the test's own directory, where dir.file() finds them.
        fields(*sm).m_szCompareDir = dir.path() + "/";
        fields(*sm).m_pFlashSizePrompt = &prompt;
        // The default image is valid: 0x8000 bytes with its tag at 0x7F00, so the tag block fills
        // the last 0x100 bytes. A test that wants a refusal replaces it after this call.
        fields(*sm).m_Image.data = Image(0x8000, 0x7F00);
        return *sm;
    }
    // Prepares the hub device the same way as Sm(), but keeps it in its own pointer, so making one
    // kind of device leaves the other alive.
    ScriptedUsb& Usb() {
        usb = std::make_unique<ScriptedUsb>(Settings(BUS_CLASS_USB));
        fields(*usb).m_szCompareDir = dir.path() + "/";
        fields(*usb).m_pFlashSizePrompt = &prompt;
        fields(*usb).m_Image.data = Image(0x8000, 0x7F00);
        return *usb;
    }
    // A device behind the CC tool.
    Scripted<CFlashInfo_SM>& CcTool() {
        // The CC device is stored in sm as well, so CcTool() ends the life of a device made by
        // Sm() earlier in the same test.
        auto& dev = Sm(BUS_CLASS_CC);
        dev.chip.AnswerAsCcTool();
        return dev;
    }
    // Returns the full path, ready to be passed to Arg_Download. A second call with the same name
    // overwrites the first file.
    std::string ImageFile(const std::vector<uint8_t>& bytes, const char* name = "fw.bin") {
        write_file(dir.file(name), bytes);
        return dir.file(name);
    }

    // Declared before the devices, which hold a raw pointer to it. Members are destroyed in
    // reverse order, so the prompt outlives both devices.
    test::AnswerPrompt prompt;
    std::unique_ptr<Scripted<CFlashInfo_SM>> sm;
    std::unique_ptr<ScriptedUsb> usb;
};

// ---------------------------------------------------------------- failures leave an id

class FailureLeavesAnId;
// The fixture is only forward declared above because the two types need each other: the fixture
// derives from WithParamInterface<ExitCase>, while the case takes the fixture by reference. A
// reference to an incomplete type is enough for the signature, and the lambdas are written once
// the fixture is complete.
struct ExitCase {
    const char* name;
    std::function<int(FailureLeavesAnId&)> run; // arranges the fault and runs the operation
    uint32_t id;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ExitCase. Without it a failing case would be printed as raw object bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

// The lambdas of the table are not members of the fixture, so they can't reach its protected
// helpers. The using declarations make those they need public; a case that needs another helper
// needs another line here.
class FailureLeavesAnId : public EarlyExit, public ::testing::WithParamInterface<ExitCase> {
  public:
    using EarlyExit::CcTool;
    using EarlyExit::dir;
    using EarlyExit::ImageFile;
    using EarlyExit::Sm;
    using EarlyExit::Usb;
};

// Each case must return 0 and leave the same identifier in two places: the global error code and
// the last UM_FAIL post. Earlier posts may carry other identifiers, since a step can post its own
// reason before the operation posts the final one.
TEST_P(FailureLeavesAnId, AndItIsTheLastFailurePosted) {
    EXPECT_EQ(GetParam().run(*this), 0);
    EXPECT_EQ(g_dwErrorCode.load(), GetParam().id);
    std::vector<uintptr_t> fails = posts.Of(UM_FAIL);
    // Has to be the fatal form, because back() on an empty vector is undefined.
    ASSERT_FALSE(fails.empty());
    EXPECT_EQ(fails.back(), GetParam().id);
}

using T = FailureLeavesAnId;
INSTANTIATE_TEST_SUITE_P(Operations, FailureLeavesAnId,
                         ::testing::Values(
                             // The EC preparation of the EC hosts.
                             ExitCase{"DownloadEcPreparation",
                                      [](T& t) {
                                          auto& d = t.Sm();
                                          fields(d).SmbusHostType = host::kQskEc;
                                          d.chip.ecInitOk = false;
                                          return d.DEV_Download();
                                      },
                                      msg::DetectDeviceFail},
                             ExitCase{"CommandLineDownloadEcPreparation",
                                      [](T& t) {
                                          auto& d = t.Sm();
                                          fields(d).SmbusHostType = host::kBrenvikEc;
                                          d.chip.ecInitOk = false;
                                          return d.Arg_Download(t.ImageFile(fields(d).m_Image.data));
                                      },
                                      msg::DetectDeviceFail},
                             // (The status hosts' own ECs are always switched: SPB, T907.)
                             ExitCase{"CommandLineStatusEcPreparation",
                                      [](T& t) {
                                          auto& d = t.Sm();
                                          fields(d).SmbusHostType = host::kBrenvikEc;
                                          d.chip.ecInitOk = false;
                                          return d.Arg_ReadStatus();
                                      },
                                      msg::DetectDeviceFail},
                             // A ROM open that ends without a posted reason (the CC tool does not answer).
                             ExitCase{"EraseOpenWithoutReason",
                                      [](T& t) {
                                          auto& d = t.CcTool();
                                          d.chip.hubStatusOk = false;
                                          return d.DEV_Erase();
                                      },
                                      msg::DetectDeviceFail},
                             ExitCase{"ReadOpenWithoutReason",
                                      [](T& t) {
                                          auto& d = t.CcTool();
                                          d.chip.hubStatusOk = false;
                                          return d.DEV_Read();
                                      },
                                      msg::ReadFlashFail},
                             // A failed read ends with its own id after the step's reason.
                             ExitCase{"ReadSizeQuestionCancelled", [](T& t) { return t.Sm().DEV_Read(); },
                                      msg::ReadFlashFail},
                             ExitCase{"CommandLineReadDeviceMissing",
                                      [](T& t) {
                                          auto& d = t.Sm();
                                          d.chip.openOk = false;
                                          return d.Arg_Read(t.dir.file("out.bin"));
                                      },
                                      msg::ReadFlashFail},
                             ExitCase{"CommandLineVersionDeviceMissing",
                                      [](T& t) {
                                          auto& d = t.Sm();
                                          d.chip.openOk = false;
                                          return d.Arg_ReadFWVersion();
                                      },
                                      msg::DetectDeviceFail},
                             ExitCase{"CommandLineVersionStatusUnread",
                                      [](T& t) {
                                          auto& d = t.Sm();
                                          d.chip.icStatusOk = false;
                                          return d.Arg_ReadFWVersion();
                                      },
                                      msg::ReadI2CFail},
                             ExitCase{"CommandLineStatusWithoutStatusPath",
                                      [](T& t) { return t.Sm().Arg_ReadStatus(); }, msg::NotSupport},
                             ExitCase{"CommandLineStatusUnread",
                                      [](T& t) {
                                          auto& d = t.Sm();
                                          fields(d).SmbusHostType = host::kT907Ec;
                                          d.chip.statusOk = false;
                                          return d.Arg_ReadStatus();
                                      },
                                      msg::ReadI2CFail},
                             // The hub family.
                             ExitCase{"HubDownloadRomOpen",
                                      [](T& t) {
                                          auto& d = t.Usb();
                                          test::refuse_product_id(d);
                                          return d.FFU_Download();
                                      },
                                      msg::DetectDeviceFail},
                             ExitCase{"HubEraseRomOpen",
                                      [](T& t) {
                                          auto& d = t.Usb();
                                          test::refuse_product_id(d);
                                          return d.DEV_Erase();
                                      },
                                      msg::DetectDeviceFail},
                             ExitCase{"HubReadRomOpen",
                                      [](T& t) {
                                          auto& d = t.Usb();
                                          test::refuse_product_id(d);
                                          return d.DEV_Read();
                                      },
                                      msg::DetectDeviceFail},
                             ExitCase{"CommandLineHubVersionDeviceMissing",
                                      [](T& t) {
                                          auto& d = t.Usb();
                                          d.chip.openOk = false;
                                          return d.Arg_ReadFWVersion();
                                      },
                                      msg::DetectDeviceFail},
                             ExitCase{"HubVersionStatusUnread",
                                      [](T& t) {
                                          auto& d = t.Usb();
                                          d.chip.icStatusOk = false;
                                          d.chip.icStatusAnswered = 1; // the open's own read
                                          return d.Arg_ReadFWVersion();
                                      },
                                      msg::ReadI2CFail}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EarlyExit, CommandLineDownloadWithAnUnpreparedEcPrintsTheFailureAndTouchesNothing) {
    auto& d = Sm();
    fields(d).SmbusHostType = host::kBrenvikEc;
    d.chip.ecInitOk = false;
    EXPECT_EQ(d.Arg_Download(ImageFile(fields(d).m_Image.data)), 0);
    EXPECT_TRUE(console.Has("Update firmware failed\r\n", ConsoleColor::Red));
    // The EC is asked for its forwarding register (0x5F) to switch it on, and
    // again to switch it back; it answers neither, and nothing else is sent.
    const std::vector<std::string> askRegister{"port 0x6e 0x80", "port 0x6a 0x5f"};
    std::vector<std::string> twice = askRegister;
    twice.insert(twice.end(), askRegister.begin(), askRegister.end());
    EXPECT_EQ(d.calls, twice);
}

// ---------------------------------------------------------------- flash type

struct FlashTypeCase {
    const char* name;
    int (CFlashInfo_SM::*smOp)();   // the SM-bus family's operation, or
    int (CFlashInfo_USB::*hubOp)(); // the hub family's
};

class UnknownFlashType : public EarlyExit, public ::testing::WithParamInterface<FlashTypeCase> {};

TEST_P(UnknownFlashType, IsRefusedBeforeTheChipIsTouched) {
    const FlashTypeCase& c = GetParam();
    std::vector<std::string>* calls = nullptr;
    int result = 1;
    if (c.hubOp) {
        ScriptedUsb& d = Usb();
        calls = &d.calls;
        fields(d).m_dwFlashType = 99;
        result = (d.*c.hubOp)();
    } else {
        Scripted<CFlashInfo_SM>& d = Sm();
        calls = &d.calls;
        fields(d).m_dwFlashType = 99;
        result = (d.*c.smOp)();
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(calls->empty()) << "first call: " << calls->front();
    EXPECT_EQ(g_dwErrorCode.load(), msg::NotSupport);
    EXPECT_TRUE(console.Has("Flash type 99 is not supported.\r\n", ConsoleColor::Red));
}

INSTANTIATE_TEST_SUITE_P(Operations, UnknownFlashType,
                         ::testing::Values(FlashTypeCase{"Download", &CFlashInfo_SM::FFS_Download, nullptr},
                                           FlashTypeCase{"Erase", &CFlashInfo_SM::FFS_Erase, nullptr},
                                           FlashTypeCase{"Read", &CFlashInfo_SM::FFS_Read, nullptr},
                                           FlashTypeCase{"HubDownload", nullptr,
                                                         &CFlashInfo_USB::FFU_Download},
                                           FlashTypeCase{"HubErase", nullptr, &CFlashInfo_USB::FFU_Erase}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the image

struct ImageCase {
    const char* name;
    uint8_t busClass;
    uint32_t host; // the SM-bus host type
    size_t size;
    // Offset of the tag block, or nullopt for an image without one. Where it is set, the rows keep
    // it 0x100 below the size, so the block ends exactly with the image.
    std::optional<size_t> tagAt;
    int32_t flashCodeSize; // 0: none
    // The expected error code. Rows fill the fields by position and may stop here, leaving the two
    // flags below false. A row that sets billboard2 has to spell out afterHubStatus first.
    uint32_t id;
    // The cable's write unit follows from the hub status: the hub is opened
    // and read first. Every other refusal comes before the first library call.
    bool afterHubStatus = false;
    // The EC assist of the CC path, the QSK prelude of the USB path.
    bool billboard2 = false;
};

class RefusedImage : public EarlyExit, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(RefusedImage, LeavesTheChipUntouched) {
    const ImageCase& c = GetParam();
    if (c.flashCodeSize) Setting(ic_keys::kVendorSection, ic_keys::kFlashCodeSize, c.flashCodeSize);
    Setting(ic_keys::kConfigSection, ic_keys::kRetryCnt, 2);
    CFlashInfo* d = nullptr;
    const std::vector<std::string>* calls = nullptr;
    const std::vector<uint8_t>* flash = nullptr;
    if (c.busClass == BUS_CLASS_USB) {
        d = &Usb();
        calls = &usb->calls;
        flash = &usb->chip.flash;
    } else {
        d = &Sm(c.busClass);
        calls = &sm->calls;
        flash = &sm->chip.flash;
    }
    fields(*d).SmbusHostType = c.host;
    fields(*d).m_byBillboard2 = c.billboard2 ? 1 : 0;
    fields(*d).m_Image.data = Image(c.size, c.tagAt);
    const std::vector<uint8_t> before = *flash;
    const test::FakeChip& chip = c.busClass == BUS_CLASS_USB ? usb->chip : sm->chip;
    EXPECT_EQ(d->DEV_Download(), 0);
    EXPECT_EQ(g_dwErrorCode.load(), c.id);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{c.id});
    if (c.afterHubStatus) {
        auto count = [&](const std::string& prefix) {
            return std::count_if(calls->begin(), calls->end(),
                                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
        };
        for (const char* step : {"reset2rom", "erase", "write", "icstatus"})
            EXPECT_EQ(count(step), 0) << step;
        EXPECT_LE(count("open"), 1) << "a refused image is not retried";
        // The open found the chip; after the hub status only the close.
        const auto status = std::find(calls->begin(), calls->end(), "hubstatus");
        ASSERT_NE(status, calls->end());
        EXPECT_EQ(std::vector<std::string>(status + 1, calls->end()),
                  (std::vector<std::string>{"hub vdcmd 0", "close"}));
    } else {
        EXPECT_TRUE(calls->empty()) << "first call: " << calls->front();
    }
    EXPECT_TRUE(chip.portWrites.empty()) << "port " << chip.portWrites.front().first;
    EXPECT_EQ(*flash, before);
    EXPECT_FALSE(console.writes.empty());
    EXPECT_EQ(console.writes.back().text.rfind("Firmware image refused: ", 0), 0u);
    EXPECT_EQ(console.writes.back().color, ConsoleColor::Red);
}

constexpr uint8_t kSm = BUS_CLASS_SM, kCc = BUS_CLASS_CC, kUsb = BUS_CLASS_USB;
// Both names have the same value, so they tell the reader of the table which kind of refusal a row
// is about, while the assertion on the identifier treats them alike.
constexpr uint32_t kRefused = msg::LoadFlashDataFail, kTooLarge = msg::LoadFlashDataFail;

// Sizes are chosen to trip one rule at a time. 0x8010 is 128 units of 256 bytes plus 16, so it has
// a tag and fits but leaves a partial unit. 0x40100 is the four banks (0x40000) plus one whole
// unit, so its length is the only thing wrong. 0x60000 fits a FlashCodeSize of 0x80000 and is
// still refused over the SM bus, while 0x8000 exceeds a FlashCodeSize of 0x4000 and is refused for
// that.
INSTANTIATE_TEST_SUITE_P(
    Images, RefusedImage,
    ::testing::Values(
        ImageCase{"OneByte", kSm, host::kSmBusCable, 1, std::nullopt, 0, kRefused},
        ImageCase{"Bytes255", kSm, host::kSmBusCable, 255, std::nullopt, 0, kRefused},
        ImageCase{"NoTagBlock", kSm, host::kSmBusCable, 0x8000, std::nullopt, 0, kRefused},
        // The USB PD update too: no chip of the family starts an image without one.
        ImageCase{"NoTagBlockOverCc", kCc, host::kSmBusCable, 0x8000, std::nullopt, 0, kRefused},
        ImageCase{"NoTagBlockBeforeTheEcAssistOfCc", kCc, host::kSmBusCable, 0x8000, std::nullopt, 0,
                  kRefused, false, true},
        ImageCase{"NoTagBlockBeforeTheQskPrelude", kUsb, 0, 0x8000, std::nullopt, 0, kRefused, false, true},
        // The SM-bus write takes whole 256-byte units unless the slave address switches.
        ImageCase{"PartOfAWriteUnit", kSm, host::kSmBusCable, 0x8010, 0x7F10, 0, kRefused, true},
        ImageCase{"PartOfAWriteUnitOverAnEc", kSm, host::kQskEc, 0x8010, 0x7F10, 0, kRefused},
        // The four 64 KiB banks of the SM-bus write commands.
        ImageCase{"PastTheSmBusAddressWindow", kSm, host::kPchSmBus, 0x40100, 0x40000, 0, kTooLarge},
        ImageCase{"PastTheSmBusAddressWindowOverTheCable", kSm, host::kSmBusCable, 0x60000, 0x5FF00, 0,
                  kTooLarge},
        ImageCase{"FlashCodeSizeCannotWidenTheSmBusWindow", kSm, host::kSmBusCable, 0x60000, 0x5FF00, 0x80000,
                  kTooLarge},
        // Past the largest flash of the family where nothing states the size.
        ImageCase{"LargerThanAnyFlashOverCc", kCc, host::kSmBusCable, 0x60000, 0x5FF00, 0, kTooLarge},
        ImageCase{"LargerThanAnyFlashOverCcWithTheEcAssist", kCc, host::kSmBusCable, 0x60000, 0x5FF00, 0,
                  kTooLarge, false, true},
        ImageCase{"LargerThanAnyFlashOverUsb", kUsb, 0, 0x60000, 0x5FF00, 0, kTooLarge, false, true},
        ImageCase{"LargerThanFlashCodeSize", kSm, host::kSmBusCable, 0x8000, 0x7F00, 0x4000, kTooLarge},
        ImageCase{"LargerThanFlashCodeSizeOverUsb", kUsb, 0, 0x8000, 0x7F00, 0x4000, kTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

// The Billboard driver's installer refused the administrator rights it asks
// for: the update says so and ends with that reason, before the chip hears
// of it. Any other start failure is said and the update goes on.
TEST_F(EarlyExit, ARefusedDriverInstallEndsTheUpdateWithItsReason) {
    struct RefusingHost : DriverHost {
        uint32_t error = kErrorElevationRequired;
        bool DriversNeeded() override { return true; }
        int IsWow64() override { return 0; }
        bool Is64BitProcess() override { return true; }
        std::string ProgramDir() override { return "C:\\Korvix\\"; }
        platform::ProcessRun Run(const std::vector<std::string>&) override { return {false, error, 0}; }
    } host;
    auto& d = Usb();
    d.UseDriverHost(host);
    EXPECT_EQ(d.DEV_Download(), 0);
    EXPECT_EQ(posts.Of(UM_FAIL), std::vector<uintptr_t>{msg::DriverNeedsAdmin});
    EXPECT_EQ(g_dwErrorCode.load(), msg::DriverNeedsAdmin);
    EXPECT_TRUE(d.calls.empty()) << "first call: " << d.calls.front();

    SetUp();
    auto& again = Usb();
    host.error = 2; // the installer is missing
    again.UseDriverHost(host);
    EXPECT_EQ(again.DEV_Download(), 1);
    EXPECT_TRUE(console.Has("MvInstaller could not be started.\r\n", ConsoleColor::Red));
}

TEST_F(EarlyExit, PartialWriteUnitsPassWhereThePathWritesThem) {
    // The slave address switch writes in 4096-byte units and then the rest.
    auto& d = Sm();
    // Must be set before the download, because the write unit follows from the hub status. This
    // value selects the address switch path, where 0x8010 bytes are eight units of 4096 and a rest
    // of 16. With the default status the PartOfAWriteUnit case refuses the same image.
    d.chip.hubStatus[14] = 0x41;
    fields(d).m_Image.data = Image(0x8010, 0x7F10);
    EXPECT_EQ(d.FFS_Download(), 1);
    EXPECT_EQ(g_dwErrorCode.load(), 0u);

    // The CC tool takes any length.
    auto& cc = CcTool();
    // CcTool() has replaced the device behind d, so the image has to be set again on the new one.
    fields(cc).m_Image.data = Image(0x8010, 0x7F10);
    EXPECT_EQ(cc.FFS_Download(), 1);
    EXPECT_EQ(g_dwErrorCode.load(), 0u);
}

TEST_F(EarlyExit, HubRefusesAnImageWithoutTagBeforeTheRomOpen) {
    auto& d = Usb();
    fields(d).m_Image.data = Image(0x8000, std::nullopt);
    EXPECT_EQ(d.FFU_Download(), 0);
    EXPECT_EQ(g_dwErrorCode.load(), msg::LoadFlashDataFail);
    EXPECT_TRUE(d.calls.empty()) << "first call: " << d.calls.front();
}

// ---------------------------------------------------------------- compare files

TEST_F(EarlyExit, CompareFilesNeverOverwriteTheImageBeingFlashed) {
    // The source image lies in the compare directory under a name the update uses for its own
    // output, once for each of the two names.
    for (const char* name : {"ori.bin", "cmp.bin"}) {
        SCOPED_TRACE(name);
        [&] { // a row that fails goes on to the next
            SetUp();
            auto& d = Sm();
            // A copy, so that the later comparisons do not depend on what the update does with the
            // device's own buffer.
            const std::vector<uint8_t> image = fields(d).m_Image.data;
            const std::string path = ImageFile(image, name);
            ASSERT_EQ(d.Arg_Download(path), 1);
            EXPECT_EQ(read_file(path), image);
            // The other compare file is still written.
            const std::string other = dir.file(std::string(name) == "ori.bin" ? "cmp.bin" : "ori.bin");
            std::vector<uint8_t> blanked = image;
            // Compare files hold the image with its tag block as 0xFF: here the 0x100 bytes from
            // 0x7F00 to 0x8000. A source overwritten with this would have lost its tag block, and
            // images without one are refused.
            std::fill(blanked.begin() + 0x7F00, blanked.end(), uint8_t{0xFF});
            EXPECT_EQ(read_file(other), blanked);
            // A second update from the same file writes the same image.
            ASSERT_EQ(d.Arg_Download(path), 1);
            // Compares as many bytes as the image has, from the start of the flash, and ignores
            // what lies behind. The range includes the tag block, so the chip must end up with the
            // real tag and not the blanked one.
            EXPECT_TRUE(std::equal(image.begin(), image.end(), d.chip.flash.begin()));
            TearDown();
        }();
    }
}

#ifndef _WIN32
// A compare file name that is a link: the update replaces the link and leaves
// the file it pointed at as it was.
TEST_F(EarlyExit, CompareFilesReplaceALinkNeverWriteThroughIt) {
    // Content unlike any image, so a write through the link would be noticed.
    const std::vector<uint8_t> precious{'k', 'e', 'e', 'p'};
    write_file(dir.file("precious.bin"), precious);
    std::filesystem::create_symlink(dir.file("precious.bin"), dir.file("cmp.bin"));
    // This link points at a file that does not exist. Writing through it would create
    // elsewhere.bin, which covers the second way a link can be followed; cmp.bin covers the
    // overwriting of an existing file.
    std::filesystem::create_symlink(dir.file("elsewhere.bin"), dir.file("ori.bin"));
    auto& d = Sm();
    // Built before the update from the image about to be written, and expected in both compare
    // files.
    std::vector<uint8_t> blanked = fields(d).m_Image.data;
    std::fill(blanked.begin() + 0x7F00, blanked.end(), uint8_t{0xFF});
    ASSERT_EQ(d.FFS_Download(), 1);
    EXPECT_EQ(read_file(dir.file("precious.bin")), precious);
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere.bin")));
    for (const char* name : {"ori.bin", "cmp.bin"}) {
        // is_symlink looks at the name itself, while read_file follows links. Both checks are
        // needed to show that a regular file with the right content has taken the link's place.
        EXPECT_FALSE(std::filesystem::is_symlink(dir.file(name))) << name;
        EXPECT_EQ(read_file(dir.file(name)), blanked) << name;
    }
}
#endif

} // namespace
} // namespace korvix
