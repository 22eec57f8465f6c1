// The Type-C update dialog without a window: layouts and enabling, the update
// sequences, loop mode, the file checks and the reboot cycle, with a recording
// view and host in place of Win32 and the worker.
#include "worker/configini.h"
#include "report/messages.h"
#include "device/flashinfo.h"
#include "platform/clock.h"
#include "test_support/temp_dir.h"
#include "ui/korvix_dlg.h"
#include "ui/korvix_ids.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace korvix {
namespace {

struct ShownBox {
    std::string text, caption;
    DialogView::Box kind;
};

class FakeView : public DialogView {
  public:
    struct Control {
        std::string text;
        bool shown = true, enabled = true, checked = false;
        int selected = -1;
        std::vector<std::string> items;
    };
    std::map<int, Control> controls;
    std::string caption;
    std::vector<ShownBox> boxes;
    bool answerOk = true;
    std::optional<std::string> nextFile;
    std::vector<uint32_t> stepTimers;
    bool stepPending = false;
    bool watching = false, closed = false, ended = false, pulsing = false;
    // Answers of the OK/Cancel questions, in turn; answerOk once they run out.
    std::deque<bool> answers;
    int progress = -1;
    DialogLayout layout = DialogLayout::TwoDevices;

    void SetCaption(const std::string& text) override { caption = text; }
    void FillList(int id, const std::vector<std::string>& labels) override { controls[id].items = labels; }
    void SelectItem(int id, int index) override { controls[id].selected = index; }
    int SelectedItem(int id) override { return controls[id].selected; }
    void SetText(int id, const std::string& text) override { controls[id].text = text; }
    void SetCheck(int id, bool checked) override { controls[id].checked = checked; }
    bool Checked(int id) override { return controls[id].checked; }
    void Show(int id, bool shown) override { controls[id].shown = shown; }
    void Enable(int id, bool enabled) override { controls[id].enabled = enabled; }
    void SetLayout(DialogLayout l) override { layout = l; }
    void SetProgress(int percent) override { progress = percent; }
    bool ShowBox(const std::string& text, const std::string& cap, Box kind) override {
        boxes.push_back({text, cap, kind});
        if (whileResult && kind == Box::Plain) {
            auto run = std::move(whileResult);
            whileResult = nullptr;
            run();
        }
        if (whileAsking && kind == Box::YesNo) {
            // What happens while the question is open, before it is answered.
            auto run = std::move(whileAsking);
            whileAsking = nullptr;
            run();
            if (dismissed) return false;
        }
        if ((kind == Box::OkCancel || kind == Box::YesNo) && !answers.empty()) {
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return answerOk;
    }
    void DismissQuestion() override { dismissed = true; }
    std::function<void()> whileAsking, whileResult;
    bool dismissed = false;
    std::optional<std::string> ChooseFirmwareFile() override { return nextFile; }
    void StartStepTimer(uint32_t ms) override {
        stepTimers.push_back(ms);
        stepPending = true;
    }
    void StartWatchTimer(uint32_t) override { watching = true; }
    void StopWatchTimer() override { watching = false; }
    void StartPulseTimer(uint32_t) override { pulsing = true; }
    void StopPulseTimer() override { pulsing = false; }
    void Close() override { closed = true; }
    void EndDialog() override { ended = true; }
};

class FakeHost : public DialogHost {
  public:
    std::vector<WorkerCommand> posted;
    LoadedFile loaded;
    std::string dir;
    bool runValue = false, readVersion = false;
    std::string runValueText;
    int restarts = 0, releases = 0, savedConfig = 0, dropped = 0;
    bool workerStopped = false;
    // Refusals of the system, with their reasons.
    std::optional<std::string> refuseRunValue, refusePrivilege, refuseRestart;

    void PostToWorker(WorkerCommand command) override { posted.push_back(std::move(command)); }
    LoadedFile LastLoaded() override { return loaded; }
    std::string FailureAdvice(uint32_t id) override { return failure_advice(id, reasons[id]); }
    std::map<uint32_t, std::string> reasons;
    void DropQueued() override { ++dropped; }
    void StopWorker() override { workerStopped = true; }
    std::string ProgramDir() override { return dir; }
    std::string ProgramPath() override { return dir + "Korvix.exe"; }
    bool RunValuePresent() override { return runValue; }
    bool WriteRunValue(const std::string& value, std::string* why) override {
        if (refuseRunValue) {
            *why = *refuseRunValue;
            return false;
        }
        runValue = true;
        runValueText = value;
        return true;
    }
    void DeleteRunValue() override { runValue = false; }
    bool ReadVersionSet() override { return readVersion; }
    void SetReadVersion() override { readVersion = true; }
    void DeleteReadVersion() override { readVersion = false; }
    void GlobalRelease() override { ++releases; }
    void StopLoggingAndSaveConfig() override { ++savedConfig; }
    bool PrepareRestart(std::string* why) override {
        if (refusePrivilege) *why = *refusePrivilege;
        return !refusePrivilege;
    }
    bool Restart(std::string* why) override {
        if (refuseRestart) {
            *why = *refuseRestart;
            return false;
        }
        ++restarts;
        return true;
    }
    uint32_t ScaledMs(uint32_t ms) override { return ms; }
    // Each look at the click clock is clickStep later: a second after the
    // last, unless a test makes the clicks quicker.
    uint32_t ClickClockMs() override { return clickClock += clickStep; }
    uint32_t DoubleClickMs() override { return 500; }
    uint32_t clickClock = 100000, clickStep = 1000;
};

class DialogTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
    CIniFile ini;
    FakeView view;
    FakeHost host;
    std::unique_ptr<CKorvixCusDlg> dlg;

    void SetUp() override { host.dir = tmp.path() + "/"; }

    std::string MakeFile(const std::string& name, size_t size = 64) {
        std::ofstream(tmp.file(name), std::ios::binary) << std::string(size, '\x11');
        return tmp.file(name);
    }
    void Set(const char* key, int32_t value) { ini.WriteInt(kConfigSection, key, value); }
    void Set(const char* key, const std::string& value) { ini.WriteString(kConfigSection, key, value); }

    // Opens the dialog and runs its opening steps to the end.
    void Open() {
        dlg = std::make_unique<CKorvixCusDlg>(view, host, ini, "1.79");
        dlg->OnInitDialog();
        Settle();
    }
    // Fires the step timer until no step waits.
    void Settle() {
        for (int i = 0; i < 50 && view.stepPending; ++i) {
            view.stepPending = false;
            dlg->OnStepTimer();
        }
    }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> m;
        for (const WorkerCommand& c : host.posted)
            m.push_back(c.message);
        return m;
    }
    // What the last command of that message copies into a device.
    // The choice the last command of this kind carried.
    std::optional<DeviceChoice> ChoiceOf(uint32_t message) {
        for (auto it = host.posted.rbegin(); it != host.posted.rend(); ++it)
            if (it->message == message) return it->choice;
        ADD_FAILURE() << "no command " << message;
        return std::nullopt;
    }
    std::unique_ptr<CFlashInfo_SM> Applied(uint32_t message) {
        auto device = std::make_unique<CFlashInfo_SM>();
        for (auto it = host.posted.rbegin(); it != host.posted.rend(); ++it)
            if (it->message == message) {
                if (it->choice) device->Choose(*it->choice);
                return device;
            }
        ADD_FAILURE() << "no command " << message;
        return device;
    }
    const FakeView::Control& C(int id) { return view.controls[id]; }
};

TEST_F(DialogTest, OpeningShowsCaptionListsAndAddressesAndLoadsBothFiles) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Download File2", MakeFile("fw2.bin"));
    Set("Slave Addr", 0xA2);
    Set("Bus Type", 40); // outside the list: the first entry
    Open();
    EXPECT_EQ(view.caption, "Halvora Korvix 1.79");
    // The simulator never passes for hardware.
    dlg->OnMessage(UM_INIT_DONE, 1, 0);
    EXPECT_EQ(view.caption, "Halvora Korvix 1.79 (simulated hub libraries)");
    EXPECT_EQ(C(IDC_BUS_TYPE).items.size(), 28u);
    EXPECT_EQ(C(IDC_BUS_TYPE).items[27], "ZANTOR CC(no cable)");
    EXPECT_EQ(C(IDC_BUS_TYPE).selected, 0);
    EXPECT_EQ(C(IDC_FLASH_TYPE).items[0], "Embedded Flash (HLV734X)");
    EXPECT_EQ(C(IDC_SLAVE_ADDR1).text, "A2");
    EXPECT_EQ(C(IDC_SLAVE_ADDR2).text, "D6");
    // Initialisation first, then FW2, then FW1, each after its wait.
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_INIT, UM_TOOL_LOAD_FILE, UM_TOOL_LOAD_FILE}));
    EXPECT_TRUE(host.posted[0].rebuildBusClass.has_value());
    EXPECT_EQ(*host.posted[1].file, tmp.file("fw2.bin"));
    EXPECT_EQ(*host.posted[2].file, tmp.file("fw1.bin"));
    EXPECT_EQ(view.stepTimers, (std::vector<uint32_t>{1000, 1000, 1000}));
    EXPECT_TRUE(view.watching);
    EXPECT_TRUE(C(IDC_UPDATE).enabled);
}

TEST_F(DialogTest, ARelativeDownloadFileIsTakenFromTheProgramFolder) {
    MakeFile("rel.bin");
    Set("Download File", "rel.bin");
    Open();
    EXPECT_EQ(C(IDC_FW1_PATH).text, host.dir + "rel.bin");
}

struct LayoutCase {
    int bus;
    bool readVersionOnly;
    DialogLayout layout;
    bool slave1, dev2Row, fw2, getStatus, flashType, update;
};

class LayoutTable : public DialogTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTable, ShowsTheControlsOfTheLayout) {
    const LayoutCase& c = GetParam();
    Set("Bus Type", c.bus);
    Set("Read FW version only", c.readVersionOnly ? 1 : 0);
    Open();
    EXPECT_EQ(view.layout, c.layout);
    EXPECT_EQ(C(IDC_SLAVE_ADDR1).shown, c.slave1);
    EXPECT_EQ(C(IDC_DEV2).shown, c.dev2Row);
    EXPECT_EQ(C(IDC_FW2_PATH).shown, c.fw2);
    EXPECT_EQ(C(IDC_GET_STATUS).shown, c.getStatus);
    EXPECT_EQ(C(IDC_FLASH_TYPE).shown, c.flashType);
    EXPECT_EQ(C(IDC_UPDATE).shown, c.update);
    EXPECT_TRUE(C(IDC_READ_VERSION).shown);
    EXPECT_TRUE(C(IDC_EN_SUB1).shown);
    EXPECT_FALSE(C(IDC_EC_SLAVE_ADDR).shown);
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, LayoutTable,
    ::testing::Values(
        // bus, reduced, layout, slave 1, dev 2 row, FW2, Get Status, flash type, Update
        LayoutCase{0, false, DialogLayout::TwoDevices, true, true, true, false, true, true},
        LayoutCase{3, false, DialogLayout::TwoDevices, true, true, true, false, true, true},
        LayoutCase{1, false, DialogLayout::OneDevice, false, false, false, false, true, true},
        LayoutCase{2, false, DialogLayout::OneDevice, false, false, false, false, true, true},
        LayoutCase{4, false, DialogLayout::OneDevice, true, false, false, true, true, true},
        LayoutCase{12, false, DialogLayout::OneDevice, true, false, false, true, true, true},
        LayoutCase{22, false, DialogLayout::OneDevice, true, false, false, false, true, true},
        LayoutCase{27, false, DialogLayout::OneDevice, false, false, false, false, true, true},
        LayoutCase{0, true, DialogLayout::Reduced, true, false, false, false, false, false},
        LayoutCase{6, true, DialogLayout::Reduced, false, false, false, false, false, false}));

TEST_F(DialogTest, EnablingFollowsTheDeviceBoxesAndFixSelection) {
    Set("Fix Selection", 1);
    Open();
    EXPECT_FALSE(C(IDC_BUS_TYPE).enabled);
    EXPECT_FALSE(C(IDC_FW1_BROWSE).enabled);
    EXPECT_TRUE(C(IDC_DEV1).enabled);
    EXPECT_TRUE(C(IDC_SLAVE_ADDR1).enabled);  // Dev1 set by default
    EXPECT_FALSE(C(IDC_SLAVE_ADDR2).enabled); // Dev2 clear
    view.controls[IDC_DEV1].checked = false;
    view.controls[IDC_DEV2].checked = true;
    dlg->OnDeviceBoxClicked();
    EXPECT_FALSE(C(IDC_SLAVE_ADDR1).enabled);
    EXPECT_TRUE(C(IDC_SLAVE_ADDR2).enabled);
    EXPECT_FALSE(C(IDC_ROM_ADDR2).enabled); // needs its EN Sub
    view.controls[IDC_EN_SUB2].checked = true;
    dlg->OnDeviceBoxClicked();
    EXPECT_TRUE(C(IDC_ROM_ADDR2).enabled);
}

// "Locked" of [Station Policy]: the files, the bus type and the flash type
// stay as the configuration names them, whatever the state; the rest works.
TEST_F(DialogTest, ALockedStationKeepsItsFilesAndBus) {
    const std::vector<int> fixed{IDC_FW1_BROWSE, IDC_FW2_BROWSE, IDC_BUS_TYPE, IDC_FLASH_TYPE};
    for (int locked : {0, 1}) {
        ini.WriteInt("Station Policy", "Locked", locked);
        Set("Download File", MakeFile("fw1.bin"));
        Open();
        for (int id : fixed)
            EXPECT_EQ(C(id).enabled, !locked) << "locked " << locked << ", control " << id;
        for (int id : {IDC_UPDATE, IDC_READ_VERSION, IDC_DEV1, IDC_DEV2, IDC_SLAVE_ADDR1})
            EXPECT_TRUE(C(id).enabled) << "locked " << locked << ", control " << id;
        // An update and its end leave the rule as it was.
        dlg->OnUpdate();
        Settle();
        dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
        Settle();
        for (int id : fixed)
            EXPECT_EQ(C(id).enabled, !locked) << "after an update, locked " << locked << ", control " << id;
        dlg.reset();
    }
}

TEST_F(DialogTest, BusTypeChangeRebuildsForItsClassAndCopiesItsSettings) {
    Open();
    host.posted.clear();
    view.controls[IDC_BUS_TYPE].selected = 9;
    dlg->OnBusTypeChanged();
    ASSERT_FALSE(host.posted.empty());
    EXPECT_EQ(host.posted[0].message, UM_TOOL_INIT);
    EXPECT_EQ(*host.posted[0].rebuildBusClass, 0); // USB
    // Bus type 9 takes 0xAC, in the dialog too.
    EXPECT_EQ(C(IDC_SLAVE_ADDR1).text, "AC");
    auto device = Applied(UM_TOOL_INIT);
    EXPECT_EQ(fields(*device).m_dwSlaveAddr, 0xACu);
    EXPECT_EQ(fields(*device).m_byBillboard2, 1);
    EXPECT_EQ(fields(*device).m_bDisTPCPDBefRst2Rom, fields(*device).m_dwCheckStatusEnable ? 0 : 1);

    view.controls[IDC_BUS_TYPE].selected = 13;
    dlg->OnBusTypeChanged();
    EXPECT_EQ(fields(*Applied(UM_TOOL_INIT)).m_dwITEDelay, 1000u);
    EXPECT_EQ(fields(*Applied(UM_TOOL_INIT)).SmbusHostType, test::host::kItePchSmBus);
}

struct BusChoiceCase {
    int bus;
    bool subDevice, ecAddress;
};

class BusChoiceTable : public DialogTest, public ::testing::WithParamInterface<BusChoiceCase> {};

// A bus type change stores what its row resolves and the dialog's fields its
// behaviour names; the flash type and Check CRC go with each operation instead.
TEST_P(BusChoiceTable, ABusTypeChangeLeavesWhatItDoesNotChooseAlone) {
    const BusChoiceCase& c = GetParam();
    Open();
    dlg->OnAddressEdit(IDC_ROM_ADDR1, "A0");
    dlg->OnAddressEdit(IDC_FLASH_ADDR1, "A2");
    dlg->OnAddressEdit(IDC_EC_SLAVE_ADDR, "A4");
    dlg->m_dwDlSubDev1 = 3;
    view.controls[IDC_BUS_TYPE].selected = c.bus;
    dlg->OnBusTypeChanged();

    CFlashInfo_SM device;
    fields(device).m_dwFlashType = 7;
    fields(device).m_dwSMBusDLMode = 9;
    fields(device).m_dwRomSlaveAddr = fields(device).m_dwFlashSlaveAddr = 0x11;
    const auto init = std::find_if(host.posted.rbegin(), host.posted.rend(),
                                   [](const WorkerCommand& w) { return w.message == UM_TOOL_INIT; });
    ASSERT_NE(init, host.posted.rend());
    ASSERT_TRUE(init->choice);
    device.Choose(*init->choice);
    EXPECT_EQ(fields(device).m_dwFlashType, 7u);
    EXPECT_FALSE(init->choice->checkCrc);
    EXPECT_EQ(fields(device).m_dwSMBusDLMode, c.subDevice ? 3u : 9u);
    EXPECT_EQ(fields(device).m_dwRomSlaveAddr, c.subDevice ? 0xA0u : 0x11u);
    EXPECT_EQ(fields(device).m_dwFlashSlaveAddr, c.subDevice ? 0xA2u : 0x11u);
    // No flow reads the EC address: it goes with the command, the device keeps none.
    EXPECT_EQ(init->choice->ecSlaveAddr, c.ecAddress ? std::optional<uint32_t>(0xA4) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Dialog, BusChoiceTable,
                         ::testing::Values(
                             // bus, sub-device fields, EC address
                             BusChoiceCase{0, true, false}, BusChoiceCase{1, false, false},
                             BusChoiceCase{5, true, true}, BusChoiceCase{17, true, false},
                             BusChoiceCase{27, true, false}));

TEST_F(DialogTest, AddressEditsKeepTheLowByteOfTheHexText) {
    Open();
    dlg->OnAddressEdit(IDC_SLAVE_ADDR2, "1a6");
    EXPECT_EQ(dlg->m_bySlaveAddr2, 0xA6);
    dlg->OnAddressEdit(IDC_SLAVE_ADDR2, "zz"); // not a number: kept
    EXPECT_EQ(dlg->m_bySlaveAddr2, 0xA6);
    EXPECT_EQ(parse_address_text(" d4"), std::optional<uint8_t>(0xD4));
}

TEST_F(DialogTest, TwoDevicesOnOneAddressAreRefused) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Download File2", MakeFile("fw2.bin"));
    Set("Update Dev2", 1);
    Set("Slave Addr2", 0xD4);
    Open();
    host.posted.clear();
    dlg->OnUpdate();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Same Slave Address for different device, Please Check again\n");
    EXPECT_TRUE(host.posted.empty());
    EXPECT_FALSE(dlg->m_bUpdating);
}

TEST_F(DialogTest, TwoDevicesAreUpdatedInTurn) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Download File2", MakeFile("fw2.bin"));
    Set("Update Dev2", 1);
    Set("Delay Between Multi Device ISP", 3000);
    Open();
    host.posted.clear();
    host.loaded.version = "2.3";
    view.stepTimers.clear();
    dlg->OnUpdate();
    EXPECT_EQ(C(IDC_UPDATE).text, "Cancel");
    EXPECT_EQ(C(IDC_STATUS).text, "Update Dev1 FW ...");
    Settle();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_LOAD_FILE, UM_TOOL_DOWNLOAD}));
    EXPECT_EQ(*host.posted[0].file, tmp.file("fw1.bin"));
    EXPECT_EQ(fields(*Applied(UM_TOOL_DOWNLOAD)).m_dwSlaveAddr, 0xD4u);

    // One bar for the job: Dev1's whole update is half of it.
    dlg->OnMessage(UM_PROGRESS, 40, 0);
    EXPECT_EQ(view.progress, 20);
    dlg->OnMessage(UM_PROGRESS, 100, 0);
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Update Dev1 Success (2.3); Dev2 starts in 3 s, keep it connected");
    EXPECT_EQ(view.progress, 50);
    EXPECT_TRUE(view.boxes.empty());
    Settle();
    EXPECT_EQ(view.stepTimers, (std::vector<uint32_t>{1000, 3000, 1000}));
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_LOAD_FILE, UM_TOOL_DOWNLOAD, UM_TOOL_LOAD_FILE,
                                                 UM_TOOL_DOWNLOAD}));
    EXPECT_EQ(*host.posted[2].file, tmp.file("fw2.bin"));
    EXPECT_EQ(fields(*Applied(UM_TOOL_DOWNLOAD)).m_dwSlaveAddr, 0xD6u);
    EXPECT_EQ(C(IDC_STATUS).text, "Update Dev2 FW ...");
    // Dev2's start is no step back: its 10 % is 55 % of the job.
    EXPECT_EQ(view.progress, 50);
    dlg->OnMessage(UM_PROGRESS, 0, 0);
    dlg->OnMessage(UM_PROGRESS, 10, 0);
    EXPECT_EQ(view.progress, 55);
    dlg->OnMessage(UM_PROGRESS, 5, 0);
    EXPECT_EQ(view.progress, 55) << "the bar never moves back while the job runs";

    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Update Flash Code Succeed.");
    EXPECT_EQ(view.boxes[0].caption.rfind("TypeCFF - ", 0), 0u);
    // After the last box the job's outcome stays, every device named.
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1 2.3 updated, Dev2 2.3 updated");
    EXPECT_EQ(C(IDC_UPDATE).text, "Update");
    EXPECT_FALSE(dlg->m_bUpdating);
}

TEST_F(DialogTest, Dev1AloneEndsWithDev1Success) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    host.posted.clear();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_LOAD_FILE, UM_TOOL_DOWNLOAD}));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_FALSE(dlg->m_bUpdating);
}

TEST_F(DialogTest, AFailureShowsItsTextAndLeavesTheDialogUsable) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    host.reasons[msg::UpdateFlashDataFail] =
        "the device stopped answering during the write; the chip waits in its ROM loader";
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
    ASSERT_EQ(view.boxes.size(), 1u);
    // The failure's own text, then why and what to do.
    EXPECT_EQ(view.boxes[0].text,
              "Update Flash Data Fail!\n\nThe device stopped answering during the write; the "
              "chip waits in its ROM loader: reconnect the device, then update it again.");
    EXPECT_EQ(view.boxes[0].caption, "TypeCFF");
    EXPECT_EQ(view.boxes[0].kind, DialogView::Box::Error);
    EXPECT_EQ(view.progress, 0);
    EXPECT_TRUE(C(IDC_UPDATE).enabled);
    EXPECT_EQ(C(IDC_UPDATE).text, "Update");

    // The library missing is fatal: everything stays disabled.
    dlg->OnMessage(UM_LOAD_LIB_FAIL, msg::LoadHlvLibFail, 0);
    EXPECT_FALSE(C(IDC_UPDATE).enabled);
    EXPECT_FALSE(C(IDC_READ_VERSION).enabled);
}

TEST_F(DialogTest, LoopModeWritesItsCountAndCancelStopsItInTheWait) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Loop mode", 1);
    Open();
    host.posted.clear();
    dlg->OnUpdate();
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Loop cnt", -1), 0);
    Settle();
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Loop 0 success, loop 1 start\n");
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Loop cnt", -1), 1);
    EXPECT_TRUE(view.boxes.empty());
    Settle(); // the pass starts again with device 1
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_LOAD_FILE, UM_TOOL_DOWNLOAD, UM_TOOL_LOAD_FILE,
                                                 UM_TOOL_DOWNLOAD}));
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Loop cnt", -1), 2);
    ASSERT_TRUE(view.stepPending);
    // Cancel during the wait between passes: no further pass.
    dlg->OnUpdate();
    EXPECT_EQ(dlg->GetStopFlag(), 1u);
    const size_t before = host.posted.size();
    Settle();
    EXPECT_EQ(host.posted.size(), before);
    EXPECT_FALSE(dlg->m_bUpdating);
    EXPECT_EQ(C(IDC_UPDATE).text, "Update");
}

TEST_F(DialogTest, CancelDuringADownloadSetsTheStopFlag) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    EXPECT_EQ(dlg->GetStopFlag(), 0u);
    dlg->OnUpdate();
    EXPECT_EQ(dlg->GetStopFlag(), 1u);
}

// The second click of a double click on Update lands on the button that now
// reads Cancel: within the system's double-click time it cancels nothing.
TEST_F(DialogTest, ADoubleClickOnUpdateCancelsNothing) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    host.clickStep = 120;
    dlg->OnUpdate();
    Settle();
    dlg->OnUpdate(); // 120 ms later
    EXPECT_EQ(dlg->GetStopFlag(), 0u);
    EXPECT_TRUE(dlg->m_bUpdating);
    host.clickStep = 600; // past the double-click time: a cancel
    dlg->OnUpdate();
    EXPECT_EQ(dlg->GetStopFlag(), 1u);
}

TEST_F(DialogTest, ThePatternIsCheckedWithoutRegardToCase) {
    const std::string good = MakeFile("board_abc12.bin");
    const std::string bad = MakeFile("other.bin");
    Set("Check FW path", 1);
    Set("FW path pattern", "ABC");
    Set("Download File", bad);
    Open();
    // The stored file does not match: cleared at opening.
    EXPECT_EQ(dlg->m_strFw1Path, "");
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Invalid Firmware File for ABC, Pls check again");
    view.nextFile = good;
    dlg->OnFw1Browse();
    EXPECT_EQ(dlg->m_strFw1Path, good);
    EXPECT_EQ(*host.posted.back().file, good);
    view.nextFile = bad;
    dlg->OnFw1Browse();
    EXPECT_EQ(dlg->m_strFw1Path, "");
    EXPECT_EQ(view.boxes.back().text, "Invalid Firmware File for abc, Pls check again");
}

TEST_F(DialogTest, AFileChangedOutsideIsReloadedOnOk) {
    const std::string fw = MakeFile("fw1.bin");
    Set("Download File", fw);
    Open();
    host.posted.clear();
    dlg->OnWatchTimer();
    EXPECT_TRUE(view.boxes.empty());
    std::filesystem::last_write_time(fw, std::filesystem::last_write_time(fw) + std::chrono::seconds(5));
    dlg->OnWatchTimer();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, fw + "\n has modified outside. Do you want to reload it?");
    // The changed file itself is loaded, so its new checksum is the one shown.
    ASSERT_EQ(Messages(), std::vector<uint32_t>{UM_TOOL_LOAD_FILE});
    EXPECT_EQ(host.posted[0].file, fw);
    host.loaded = LoadedFile{};
    host.loaded.file = fw;
    host.loaded.checksum = 0x4242;
    dlg->OnMessage(UM_FILE_LOADED, 1, 0);
    EXPECT_EQ(C(IDC_FW1_CHECKSUM).text, "0x00004242\n");
    dlg->OnWatchTimer(); // asked once per change
    EXPECT_EQ(view.boxes.size(), 1u);
}

// The image written is the one whose checksum the dialog showed: unchanged,
// the download carries its SHA-256; changed on disk, the operator is asked first.
TEST_F(DialogTest, AtUpdateAFileChangedSinceItWasShownIsAskedAboutFirst) {
    const std::string fw = MakeFile("fw1.bin");
    Set("Download File", fw);
    Open();
    auto shown = [&] {
        host.loaded = LoadedFile{};
        host.loaded.file = fw;
        host.loaded.sha256 = "aa";
        host.loaded.writeTime = platform::last_write_time(fw).value_or(0);
        dlg->OnMessage(UM_FILE_LOADED, 1, 0);
    };
    auto download = [&]() -> const WorkerCommand* {
        for (const WorkerCommand& c : host.posted)
            if (c.message == UM_TOOL_DOWNLOAD) return &c;
        return nullptr;
    };
    auto update = [&] {
        host.posted.clear();
        view.boxes.clear();
        dlg->OnUpdate();
        Settle();
    };
    shown();
    update();
    ASSERT_TRUE(download());
    EXPECT_EQ(download()->sha256, std::optional<std::string>("aa")) << "unchanged: only the bytes shown";
    EXPECT_TRUE(view.boxes.empty());
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);

    std::filesystem::last_write_time(fw, std::filesystem::last_write_time(fw) + std::chrono::seconds(5));
    view.answers = {false};
    update();
    ASSERT_FALSE(view.boxes.empty());
    EXPECT_EQ(view.boxes[0].text, "FW1 changed on disk since it was chosen: load it again?");
    EXPECT_EQ(view.boxes[0].kind, DialogView::Box::YesNo);
    EXPECT_EQ(download(), nullptr) << "No: nothing reaches the chip";
    EXPECT_EQ(C(IDC_UPDATE).text, "Update");
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1 not updated: FW1 changed on disk");

    view.answers = {true};
    update();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_LOAD_FILE, UM_TOOL_DOWNLOAD}));
    EXPECT_FALSE(download()->sha256) << "Yes: loaded again, shown, and that is written";
}

TEST_F(DialogTest, ChecksumsGoToTheFileTheDeviceLoaded) {
    const std::string fw1 = MakeFile("fw1.bin"), fw2 = MakeFile("fw2.bin");
    Set("Download File", fw1);
    Set("Download File2", fw2);
    Open();
    host.loaded = LoadedFile{};
    host.loaded.file = fw2;
    host.loaded.checksum = 0x1234;
    dlg->OnMessage(UM_FILE_LOADED, 1, 0);
    EXPECT_EQ(C(IDC_FW2_CHECKSUM).text, "0x00001234\n");
    EXPECT_EQ(C(IDC_FW1_CHECKSUM).text, "0x0");
}

TEST_F(DialogTest, OneDeviceOperationsNeedExactlyOneTarget) {
    Set("Update Dev2", 1);
    Open();
    host.posted.clear();
    dlg->OnReadVersion();
    dlg->OnErase();
    dlg->OnGetStatus();
    EXPECT_TRUE(host.posted.empty());
    ASSERT_EQ(view.boxes.size(), 3u);
    EXPECT_EQ(view.boxes[0].text, "Please select one device as the target device\n");
    view.controls[IDC_DEV1].checked = false;
    dlg->OnReadVersion();
    // The read, then the step that says it has ended.
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_READ_VERSION, UM_TOOL_CALL}));
    EXPECT_EQ(fields(*Applied(UM_TOOL_READ_VERSION)).m_dwSlaveAddr, 0xD6u);
}

TEST_F(DialogTest, DestroySavesTheKeysItOwns) {
    Set("Show Erase", 1);
    Open();
    dlg->OnAddressEdit(IDC_SLAVE_ADDR1, "A8");
    ini.WriteInt(kConfigSection, "Show Erase", 7); // read only: left as it is
    dlg->OnDestroy();
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Slave Addr", 0), 0xA8);
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Update Dev1", 0), 1);
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Show Erase", 0), 7);
}

// What a bus type's row decides beyond its settings: the EC address of the
// TARN EC, the sub-device choices (not for the plain Billboard), and the
// power-off note after a one-device update (QSK EC, QSK Billboard, ZANTOR CC).
TEST_F(DialogTest, BusTypeBehaviourFollowsItsRow) {
    const struct {
        int bus;
        bool ecAddress, subDevice, powerOff;
    } cases[] = {
        {0, false, true, false}, {1, false, false, false}, {2, false, true, false},  {5, true, true, false},
        {7, false, true, true},  {9, false, true, true},   {12, false, true, false}, {27, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bus);
        [&] { // a row that fails goes on to the next
            Set("Bus Type", c.bus);
            Set("EC Slave Addr", 0x5A);
            Set("DL Sub Dev1", 1);
            Set("Download File", MakeFile("fw1.bin"));
            Open();
            const auto device = Applied(UM_TOOL_INIT);
            const std::optional<DeviceChoice> choice = ChoiceOf(UM_TOOL_INIT);
            EXPECT_EQ(choice && choice->ecSlaveAddr == std::optional<uint32_t>(0x5A), c.ecAddress);
            EXPECT_EQ(fields(*device).m_dwSMBusDLMode == 1, c.subDevice);
            if (dlg->m_bTwoDevices) return;
            view.boxes.clear();
            dlg->OnUpdate();
            Settle();
            dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
            ASSERT_EQ(view.boxes.size(), 1u);
            EXPECT_EQ(view.boxes[0].text.find("turn off AC") != std::string::npos, c.powerOff)
                << view.boxes[0].text;
        }();
    }
}

TEST_F(DialogTest, RebootCycleFirstHalfSetsTheFlagAndRestarts) {
    Set("Bus Type", 22);
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    host.posted.clear();
    dlg->OnUpdate();
    ASSERT_EQ(Messages(), std::vector<uint32_t>{UM_TOOL_CALL});
    ASSERT_TRUE(host.posted[0].platformFlag);
    EXPECT_EQ(host.posted[0].platformFlag->reg, 0xFB);
    EXPECT_TRUE(host.posted[0].platformFlag->set);
    EXPECT_TRUE(view.boxes.empty());
    dlg->OnMessage(UM_STEP_DONE, host.posted[0].step, 0);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text.rfind("Press OK to restart and update firmware.", 0), 0u);
    EXPECT_EQ(host.runValueText, "\"" + host.dir + "Korvix.exe\"");
    EXPECT_FALSE(host.readVersion);
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Bus Type", 0), 22);
    ASSERT_EQ(host.posted.size(), 2u);
    host.posted[1].call(nullptr);
    EXPECT_EQ(host.releases, 1);
    dlg->OnMessage(UM_STEP_DONE, host.posted[1].step, 0);
    EXPECT_EQ(host.savedConfig, 1);
    EXPECT_EQ(host.restarts, 1);
    EXPECT_TRUE(view.closed);
    // Nothing ran on the chip.
    for (uint32_t m : Messages())
        EXPECT_EQ(m, UM_TOOL_CALL);
    // The configuration is gone: destroy saves nothing more.
    ini.WriteInt(kConfigSection, "Bus Type", 3);
    dlg->OnDestroy();
    EXPECT_EQ(ini.ReadInt(kConfigSection, "Bus Type", 0), 3);
}

TEST_F(DialogTest, RebootCycleReadVersionSetsItsValue) {
    Set("Bus Type", 23);
    Open();
    dlg->OnReadVersion();
    dlg->OnMessage(UM_STEP_DONE, host.posted.back().step, 0);
    EXPECT_TRUE(host.readVersion);
    EXPECT_EQ(view.boxes[0].text.rfind("Press OK to restart and read firmware version.", 0), 0u);
}

TEST_F(DialogTest, RebootCycleSecondHalfUpdatesThenClearsAndRestarts) {
    Set("Bus Type", 22);
    Set("Download File", MakeFile("fw1.bin"));
    host.runValue = true;
    Open(); // presses Update by itself, 3000 ms after opening
    EXPECT_NE(std::find(view.stepTimers.begin(), view.stepTimers.end(), 3000u), view.stepTimers.end());
    EXPECT_EQ(Messages().back(), UM_TOOL_DOWNLOAD);
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    ASSERT_EQ(Messages().back(), UM_TOOL_CALL);
    ASSERT_TRUE(host.posted.back().platformFlag);
    EXPECT_FALSE(host.posted.back().platformFlag->set);
    dlg->OnMessage(UM_STEP_DONE, host.posted.back().step, 0);
    EXPECT_FALSE(host.runValue);
    EXPECT_EQ(view.boxes.back().text, "Press OK to restart and finish process.\n");
    EXPECT_EQ(host.restarts, 1);
}

TEST_F(DialogTest, RebootCycleVersionReadEndsItAndDropsReadVersion) {
    Set("Bus Type", 22);
    host.runValue = true;
    host.readVersion = true;
    Open();
    EXPECT_EQ(Messages()[Messages().size() - 2], UM_TOOL_READ_VERSION);
    dlg->OnMessage(UM_VERSION_DONE, 0, 0);
    dlg->OnMessage(UM_STEP_DONE, host.posted.back().step, 0);
    EXPECT_FALSE(host.runValue);
    EXPECT_FALSE(host.readVersion);
}

TEST_F(DialogTest, CheckCrcGoesWithEachOperationAsItWasWhenPosted) {
    Open();
    auto posted = [&] {
        const auto it = std::find_if(host.posted.rbegin(), host.posted.rend(),
                                     [](const WorkerCommand& c) { return c.message == UM_TOOL_READ_STATUS; });
        return it == host.posted.rend() ? std::nullopt : it->choice.value_or(DeviceChoice{}).checkCrc;
    };
    dlg->OnGetStatus();
    EXPECT_EQ(posted(), true);
    dlg->OnCheckCrc();
    dlg->OnGetStatus();
    EXPECT_EQ(posted(), false);
    dlg->OnCheckCrc();
    dlg->OnGetStatus();
    EXPECT_EQ(posted(), true);
}

TEST_F(DialogTest, ClosingWhileIdleEndsOnceTheWorkerAnswers) {
    Open();
    host.posted.clear();
    dlg->OnClose();
    EXPECT_TRUE(view.boxes.empty()); // nothing runs: no question
    EXPECT_EQ(dlg->GetStopFlag(), 1u);
    // The dialog never waits for the worker: it asks it to answer when idle.
    EXPECT_FALSE(host.workerStopped);
    EXPECT_FALSE(view.ended);
    ASSERT_EQ(Messages(), std::vector<uint32_t>{UM_TOOL_CALL});
    dlg->OnMessage(UM_STEP_DONE, host.posted[0].step, 0);
    EXPECT_TRUE(host.workerStopped);
    EXPECT_TRUE(view.ended);
}

// ---- what an operator on a line can trust

TEST_F(DialogTest, ALibraryFailureDuringTheOpeningKeepsEverythingDisabledAndStartsNothing) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Auto Start", 1);
    dlg = std::make_unique<CKorvixCusDlg>(view, host, ini, "1.79");
    dlg->OnInitDialog();
    // The worker answers the initialisation while the opening still waits.
    dlg->OnMessage(UM_LOAD_LIB_FAIL, msg::LoadHlvLibFail, 0);
    Settle();
    for (uint32_t m : Messages())
        EXPECT_NE(m, UM_TOOL_DOWNLOAD);
    for (int id : {IDC_UPDATE, IDC_READ_VERSION, IDC_READ, IDC_BUS_TYPE, IDC_FW1_BROWSE})
        EXPECT_FALSE(C(id).enabled) << id;
    const size_t before = host.posted.size();
    dlg->OnUpdate();
    dlg->OnReadVersion();
    EXPECT_EQ(host.posted.size(), before);
}

struct RefusalCase {
    const char* name;
    bool privilege, runValue;
    const char* shown;
};

class RebootRefusal : public DialogTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RebootRefusal, NoRestartWithoutTheWayBackTheFlagIsPutBackAndTheDialogStays) {
    const RefusalCase& c = GetParam();
    Set("Bus Type", 22);
    Set("Download File", MakeFile("fw1.bin"));
    if (!c.privilege) host.refusePrivilege = "A required privilege is not held by the client. (error 1314)";
    if (!c.runValue) host.refuseRunValue = "Access is denied. (error 5)";
    Open();
    host.posted.clear();
    dlg->OnUpdate();
    ASSERT_EQ(Messages(), std::vector<uint32_t>{UM_TOOL_CALL}); // the flag is set
    dlg->OnMessage(UM_STEP_DONE, host.posted[0].step, 0);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].kind, DialogView::Box::Error);
    EXPECT_NE(view.boxes[0].text.find(c.shown), std::string::npos) << view.boxes[0].text;
    EXPECT_EQ(host.restarts, 0);
    EXPECT_EQ(host.releases, 0);
    EXPECT_FALSE(host.runValue);
    // The flag goes back on the worker: lower nibble 0.
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_CALL, UM_TOOL_CALL}));
    dlg->OnMessage(UM_STEP_DONE, host.posted[1].step, 0);
    EXPECT_FALSE(view.closed);
    EXPECT_TRUE(C(IDC_UPDATE).enabled);
    EXPECT_EQ(C(IDC_UPDATE).text, "Update");
}

INSTANTIATE_TEST_SUITE_P(Dialog, RebootRefusal,
                         ::testing::Values(RefusalCase{"registry", true, false, "Access is denied"},
                                           RefusalCase{"privilege", false, true, "privilege is not held"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, ARefusedRestartAfterTheReleaseLeavesNoRunValueBehind) {
    Set("Bus Type", 22);
    Set("Download File", MakeFile("fw1.bin"));
    host.refuseRestart = "The system is shutting down. (error 1115)";
    Open();
    host.posted.clear();
    dlg->OnUpdate();
    dlg->OnMessage(UM_STEP_DONE, host.posted[0].step, 0);
    ASSERT_TRUE(host.runValue);
    dlg->OnMessage(UM_STEP_DONE, host.posted[1].step, 0);
    EXPECT_FALSE(host.runValue); // the tool would otherwise start by itself one day
    EXPECT_NE(view.boxes.back().text.find("error 1115"), std::string::npos);
    EXPECT_TRUE(view.closed);
}

TEST_F(DialogTest, OneDeviceUpdateWritesExactlyTheFileFw1ShowsAndNothingWithoutOne) {
    const std::string fw = MakeFile("fw1.bin");
    Set("Bus Type", 2);
    Set("Download File", fw);
    Open();
    host.posted.clear();
    dlg->OnUpdate();
    // Loaded again, and the download names what it must have loaded.
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{UM_TOOL_LOAD_FILE, UM_TOOL_DOWNLOAD}));
    EXPECT_EQ(host.posted[0].file, fw);
    EXPECT_EQ(host.posted[1].file, fw);
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);

    // Refused by the name pattern: FW1 is empty, and Update touches nothing.
    ini.WriteInt(kConfigSection, "Check FW path", 1);
    ini.WriteString(kConfigSection, "FW path pattern", "board");
    Open();
    EXPECT_EQ(C(IDC_FW1_PATH).text, "");
    host.posted.clear();
    view.boxes.clear();
    dlg->OnUpdate();
    EXPECT_TRUE(host.posted.empty());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Please select correct FW file for Dev1 first\n");
    EXPECT_EQ(C(IDC_UPDATE).text, "Update");
    EXPECT_TRUE(C(IDC_UPDATE).enabled);
}

TEST_F(DialogTest, ReadTakesDevice1sSubDeviceChoiceLikeUpdate) {
    Set("Bus Type", 4);
    Set("DL Sub Dev1", 1);
    Set("Sub Dev Rom Slave Addr1", 0xA0);
    Set("Sub Dev Flash Slave Addr1", 0xA2);
    Open();
    dlg->OnRead();
    auto device = Applied(UM_TOOL_READ);
    EXPECT_EQ(fields(*device).m_dwSMBusDLMode, 1u);
    EXPECT_EQ(fields(*device).m_dwRomSlaveAddr, 0xA0u);
    EXPECT_EQ(fields(*device).m_dwFlashSlaveAddr, 0xA2u);
}

TEST_F(DialogTest, CancelIsACancelInEveryPhaseAndTheButtonReadsCancelUntilTheEnd) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    // In the wait before the download: nothing more is posted.
    dlg->OnUpdate();
    EXPECT_EQ(C(IDC_UPDATE).text, "Cancel");
    dlg->OnUpdate();
    EXPECT_EQ(C(IDC_UPDATE).text, "Cancel");
    EXPECT_TRUE(C(IDC_UPDATE).enabled);
    auto endedAsCancel = [&] {
        EXPECT_EQ(C(IDC_STATUS).text, "Dev1 cancelled");
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_EQ(view.boxes[0].kind, DialogView::Box::Information);
        EXPECT_EQ(C(IDC_UPDATE).text, "Update");
    };
    const size_t before = host.posted.size();
    Settle();
    EXPECT_EQ(host.posted.size(), before);
    endedAsCancel();

    // During the download: the failure it ends with is shown as the cancel.
    view.boxes.clear();
    dlg->OnUpdate();
    Settle();
    dlg->OnUpdate();
    EXPECT_EQ(C(IDC_UPDATE).text, "Cancel"); // until the worker answers
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
    endedAsCancel();

    // A real failure says its own text on the status line.
    view.boxes.clear();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1 failed: Update Flash Data Fail!");
    EXPECT_EQ(view.boxes[0].kind, DialogView::Box::Error);
}

TEST_F(DialogTest, TheCancelBoxSaysWhereTheDeviceLeftTheChip) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    const struct {
        ChipAfterCancel where;
        const char* says;
    } cases[] = {
        {ChipAfterCancel::PreviousFirmware, "The chip runs its previous firmware (1.0)."},
        {ChipAfterCancel::RomLoader, "The chip waits in its ROM loader: update it again."},
        {ChipAfterCancel::Unknown, "If the chip was being written"},
    };
    for (const auto& c : cases) {
        view.boxes.clear();
        dlg->OnUpdate();
        Settle();
        dlg->OnUpdate();
        dlg->OnMessage(UM_CHIP_AFTER_CANCEL, static_cast<uintptr_t>(c.where), 0x0100);
        dlg->OnMessage(UM_FAIL, msg::CancelledByOperator, 0);
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_NE(view.boxes[0].text.find(c.says), std::string::npos) << view.boxes[0].text;
    }
}

TEST_F(DialogTest, TheStatusLineNamesEachStepOfEachDevice) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Download File2", MakeFile("fw2.bin"));
    Set("Update Dev2", 1);
    Open();
    dlg->OnUpdate();
    Settle();
    auto phase = [&](Phase p) {
        dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(p), 0);
        return C(IDC_STATUS).text;
    };
    const struct {
        Phase phase;
        const char* status;
    } steps[] = {
        {Phase::EnterRom, "Dev1: entering the ROM loader"}, {Phase::Erase, "Dev1: erasing the flash"},
        {Phase::Write, "Dev1: writing the image"},          {Phase::Verify, "Dev1: verifying the image"},
        {Phase::WriteTag, "Dev1: writing the tag"},         {Phase::Restart, "Dev1: restarting the chip"},
        {Phase::ReadVersion, "Dev1: reading the version"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(phase(step.phase), step.status);
    EXPECT_TRUE(view.pulsing);

    // Between the devices the outcome stands, and nothing creeps over it.
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    EXPECT_EQ(C(IDC_STATUS).text.rfind("Update Dev1 Success; Dev2 starts in ", 0), 0u);
    EXPECT_FALSE(view.pulsing);
    Settle();
    EXPECT_EQ(phase(Phase::EnterRom), "Dev2: entering the ROM loader");
    EXPECT_EQ(phase(Phase::Write), "Dev2: writing the image");

    // A cancel says so until the operation has ended.
    dlg->OnUpdate();
    EXPECT_EQ(phase(Phase::Verify), "Cancelling at the next safe point ...");
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1 updated, Dev2 cancelled");
    // A step that arrives after the end changes nothing.
    EXPECT_EQ(phase(Phase::Restart), "Dev1 updated, Dev2 cancelled");
}

// The worker tells the time left of its update; the status line adds it for
// the whole job: Dev1's rest, then Dev2's whole update after the pause.
TEST_F(DialogTest, TheStatusLineSaysTheTimeLeftForTheWholeJob) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Download File2", MakeFile("fw2.bin"));
    Set("Update Dev2", 1);
    Set("Delay Between Multi Device ISP", 3000);
    Open();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::Write), 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: writing the image");
    // 300 s left of Dev1's 480: with Dev2's 480 and 3 + 1 s between them.
    dlg->OnMessage(UM_TIME_LEFT, 300, 480);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: writing the image, about 13 min left");
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::Verify), 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev2: verifying the image") << "Dev1's figure does not stand for Dev2";
    dlg->OnMessage(UM_TIME_LEFT, 42, 480);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev2: verifying the image, about 40 s left");
    // A cancel says so, whatever the worker still tells.
    dlg->OnUpdate();
    dlg->OnMessage(UM_TIME_LEFT, 40, 480);
    EXPECT_EQ(C(IDC_STATUS).text, "Cancelling at the next safe point ...");
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
}

TEST_F(DialogTest, OneDeviceAndLoopModeNameTheStepAndSuccessStaysOnTheStatusLine) {
    Set("Download File", MakeFile("fw1.bin"));
    Set("Loop mode", 1);
    Open();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::Erase), 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Loop 0, Dev1: erasing the flash");
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Loop 0 success, loop 1 start\n");
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::Erase), 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Loop 1, Dev1: erasing the flash");
    dlg->OnUpdate(); // cancel
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);

    // One device (bus type 2): its outcome, not its last step, stays.
    ini.WriteInt(kConfigSection, "Loop mode", 0);
    Set("Bus Type", 2);
    Open();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::Restart), 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: restarting the chip");
    host.loaded.version = "3.4";
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1 3.4 updated");
    EXPECT_FALSE(view.pulsing);
    // A failure names its device and its reason.
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_FAIL, msg::CompareDataFail, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1 failed: Compare Data Fail!");
}

// The waits of a step (a reset, the library's own delays) say the tool is
// alive: the bar creeps once a second while the worker is quiet, never to
// what the step's end posts, and the status line counts the seconds.
TEST_F(DialogTest, ALongWaitStillMovesTheBarAndTheStatusLine) {
    platform::set_time_scale(0);
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_PROGRESS, 10, 0);
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::EnterRom), 0);
    auto second = [&] {
        platform::sleep_ms(1000);
        dlg->OnPulseTimer();
    };
    second();
    EXPECT_EQ(view.progress, 11);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: entering the ROM loader");
    second();
    EXPECT_EQ(view.progress, 12);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: entering the ROM loader (2 s)");
    for (int i = 0; i < 20; ++i)
        second();
    EXPECT_EQ(view.progress, 19) << "the ROM loader's end posts 20";
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: entering the ROM loader (22 s)");

    // While the worker reports, its numbers alone move the bar.
    dlg->OnMessage(UM_PROGRESS, 20, 0);
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::Write), 0);
    platform::sleep_ms(500);
    dlg->OnPulseTimer();
    EXPECT_EQ(view.progress, 20);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: writing the image");

    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
    EXPECT_FALSE(view.pulsing);
    EXPECT_EQ(view.progress, 0);
    platform::set_time_scale(1);
}

// Another program holds the host path: the status line says why nothing
// happens and counts the seconds; the bar does not pretend progress.
TEST_F(DialogTest, WaitingForTheHostPathIsSaidAndTheBarStands) {
    platform::set_time_scale(0);
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::WaitHostPath), 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: waiting for another Korvix on this host path");
    const int before = view.progress;
    for (int i = 0; i < 3; ++i) {
        platform::sleep_ms(1000);
        dlg->OnPulseTimer();
    }
    EXPECT_EQ(view.progress, before);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: waiting for another Korvix on this host path (3 s)");
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::EnterRom), 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: entering the ROM loader");
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
    platform::set_time_scale(1);
}

// A cancel runs on to the step's safe point: the status line counts its seconds.
TEST_F(DialogTest, CancellingCountsItsSeconds) {
    platform::set_time_scale(0);
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::Write), 0);
    dlg->OnUpdate();
    EXPECT_EQ(C(IDC_STATUS).text, "Cancelling at the next safe point ...");
    platform::sleep_ms(3000);
    dlg->OnPulseTimer();
    EXPECT_EQ(C(IDC_STATUS).text, "Cancelling at the next safe point ... (3 s)");
    dlg->OnMessage(UM_FAIL, msg::CancelledByOperator, 0);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1 cancelled");
    platform::set_time_scale(1);
}

// Another program writes a chip of this machine through another path: the
// status line says so, and the bar stands as it does for the host path.
TEST_F(DialogTest, WaitingForTheMachinesWriterIsSaid) {
    platform::set_time_scale(0);
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    dlg->OnMessage(UM_PHASE, static_cast<uintptr_t>(Phase::WaitWriter), 0);
    const int before = view.progress;
    platform::sleep_ms(2000);
    dlg->OnPulseTimer();
    EXPECT_EQ(view.progress, before);
    EXPECT_EQ(C(IDC_STATUS).text, "Dev1: waiting for another Korvix writing on this machine (2 s)");
    dlg->OnMessage(UM_FAIL, msg::WriterBusy, 0);
    ASSERT_FALSE(view.boxes.empty());
    EXPECT_EQ(view.boxes.back().text.rfind("Another Korvix is writing a chip on this machine.\n\n", 0), 0u);
    platform::set_time_scale(1);
}

// The update ends while the close question is open: the question goes by
// itself and nothing is stopped; with only the result box open, a close does
// not ask.
TEST_F(DialogTest, TheCloseQuestionGoesWhenTheUpdateEndsMeanwhile) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    view.answers = {true};
    view.whileAsking = [&] { dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0); };
    dlg->OnClose();
    EXPECT_TRUE(view.dismissed);
    EXPECT_FALSE(dlg->Closing());
    EXPECT_EQ(dlg->GetStopFlag(), 0u);
    ASSERT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[1].text, "Update Flash Code Succeed.");

    // The result box is open while the operation has ended: closing asks nothing.
    view.boxes.clear();
    dlg->OnUpdate();
    Settle();
    view.whileResult = [&] { dlg->OnClose(); };
    dlg->OnMessage(UM_SUCCESS, msg::UpdateFlashSucceed, 0);
    ASSERT_EQ(view.boxes.size(), 1u) << "no question behind the result box";
    EXPECT_TRUE(dlg->Closing());
}

TEST_F(DialogTest, CloseDuringAnUpdateAsksCancelsAndEndsOnlyOnceTheWorkerIsIdle) {
    Set("Download File", MakeFile("fw1.bin"));
    Open();
    dlg->OnUpdate();
    Settle();
    // Declined: nothing changes.
    view.answers = {false};
    dlg->OnClose();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].kind, DialogView::Box::YesNo);
    EXPECT_EQ(view.boxes[0].text.rfind("Stop the update and close Korvix?", 0), 0u);
    EXPECT_EQ(dlg->GetStopFlag(), 0u);
    EXPECT_FALSE(dlg->Closing());

    host.posted.clear();
    dlg->OnClose();
    EXPECT_EQ(dlg->GetStopFlag(), 1u);
    EXPECT_EQ(host.dropped, 1);
    EXPECT_FALSE(host.workerStopped); // the download is still on its block
    EXPECT_FALSE(C(IDC_UPDATE).enabled);
    // The download ends at its next block; no box, then the dialog ends.
    dlg->OnMessage(UM_FAIL, msg::UpdateFlashDataFail, 0);
    EXPECT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(C(IDC_STATUS).text, "Cancelled");
    ASSERT_EQ(Messages(), std::vector<uint32_t>{UM_TOOL_CALL});
    dlg->OnMessage(UM_STEP_DONE, host.posted[0].step, 0);
    EXPECT_TRUE(host.workerStopped);
    EXPECT_TRUE(view.ended);
}

TEST_F(DialogTest, CloseDuringAVersionReadAsksToo) {
    Set("Bus Type", 2);
    Open();
    dlg->OnReadVersion();
    EXPECT_TRUE(dlg->OperationRunning());
    view.answers = {false};
    dlg->OnClose();
    EXPECT_EQ(view.boxes.size(), 1u);
    dlg->OnMessage(UM_STEP_DONE, host.posted.back().step, 0); // the read ended
    EXPECT_FALSE(dlg->OperationRunning());
    dlg->OnClose();
    EXPECT_EQ(view.boxes.size(), 1u); // idle now: no question
}

} // namespace
} // namespace korvix
