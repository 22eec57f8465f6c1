// The Type-C update dialog: its fields, layouts and enabling rules, and the
// update sequences (one device, two devices in turn, loop mode, the reboot
// cycle of the platform bus types), behind a small view interface. The Win32
// view only draws and forwards; everything here runs headless in tests.
//
// The dialog never touches the device object: it hands the worker commands
// that carry its choices, and the worker copies them in before it runs the
// operation. It never blocks its thread either: its waits are timed steps.
#pragma once

#include "worker/hlv_thread.h"
#include "worker/thread_flag.h"
#include "hubaccess/bus_types.h"
#include "report/messages.h"
#include "settings/inifile.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

enum class DialogLayout { Reduced, OneDevice, TwoDevices };

// What the dialog draws on; control ids are those of ui/korvix_ids.h.
class DialogView {
  public:
    virtual ~DialogView() = default;
    virtual void SetCaption(const std::string& text) = 0;
    virtual void FillList(int id, const std::vector<std::string>& labels) = 0;
    virtual void SelectItem(int id, int index) = 0;
    virtual int SelectedItem(int id) = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool Checked(int id) = 0;
    virtual void Show(int id, bool shown) = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void SetLayout(DialogLayout layout) = 0;
    virtual void SetProgress(int percent) = 0;
    enum class Box { Plain, Error, Information, OkCancel, YesNo };
    // True for OK or Yes.
    virtual bool ShowBox(const std::string& text, const std::string& caption, Box kind) = 0;
    // Closes an open Yes/No question as No (the operation it asked about ended).
    virtual void DismissQuestion() = 0;
    virtual std::optional<std::string> ChooseFirmwareFile() = 0;
    // One-shot timer: OnStepTimer after ms (already scaled for tests).
    virtual void StartStepTimer(uint32_t ms) = 0;
    // The 2048 ms file watch: OnWatchTimer each time.
    virtual void StartWatchTimer(uint32_t ms) = 0;
    virtual void StopWatchTimer() = 0;
    // While an operation runs: OnPulseTimer every ms, real time (not scaled).
    virtual void StartPulseTimer(uint32_t ms) = 0;
    virtual void StopPulseTimer() = 0;
    // Asks the dialog to close, as the close box does.
    virtual void Close() = 0;
    // Ends the dialog now; the worker has stopped.
    virtual void EndDialog() = 0;
};

// What the dialog needs of the program around it.
class DialogHost {
  public:
    virtual ~DialogHost() = default;
    virtual void PostToWorker(WorkerCommand command) = 0;
    virtual LoadedFile LastLoaded() = 0;
    // The line that follows the failure's text in its box: why, and what to do.
    virtual std::string FailureAdvice(uint32_t id) = 0;
    // Commands posted and not yet started are dropped.
    virtual void DropQueued() = 0;
    // Posts quit and waits for the worker; called once it has gone idle.
    virtual void StopWorker() = 0;
    virtual std::string ProgramDir() = 0;
    virtual std::string ProgramPath() = 0;
    virtual bool RunValuePresent() = 0;
    // False with the reason when the value could not be written.
    virtual bool WriteRunValue(const std::string& value, std::string* why) = 0;
    virtual void DeleteRunValue() = 0;
    virtual bool ReadVersionSet() = 0;
    virtual void SetReadVersion() = 0;
    virtual void DeleteReadVersion() = 0;
    // Global release; runs on the worker through a call step.
    virtual void GlobalRelease() = 0;
    // Stop logging and write the configuration file.
    virtual void StopLoggingAndSaveConfig() = 0;
    // Whether this process may restart the machine (the shutdown privilege);
    // false with the reason.
    virtual bool PrepareRestart(std::string* why) = 0;
    // True when the restart was requested; false with the reason.
    virtual bool Restart(std::string* why) = 0;
    // The waits of the sequences in ms, as the program's time scale makes them (the
    // time they stand for still counts in the tick count).
    virtual uint32_t ScaledMs(uint32_t ms) = 0;
    // Real milliseconds, for the operator's clicks (never scaled).
    virtual uint32_t ClickClockMs() = 0;
    // The system's double-click time in ms.
    virtual uint32_t DoubleClickMs() = 0;
};

class CKorvixCusDlg : public CThreadFlag {
  public:
    CKorvixCusDlg(DialogView& view, DialogHost& host, CIniFile& config, std::string versionText);

    // Handlers, as the view forwards them.
    void OnInitDialog();
    void OnBusTypeChanged();
    void OnFlashTypeChanged();
    void OnDeviceBoxClicked(); // Dev1, Dev2, both "EN Sub"
    void OnAddressEdit(int id, const std::string& text);
    void OnFw1Browse();
    void OnFw2Browse();
    void OnUpdate();
    void OnRead();
    void OnErase();
    void OnReadVersion();
    void OnGetStatus();
    void OnCheckCrc();
    void OnWatchTimer();
    void OnStepTimer();
    // Once a second of an operation: a long wait still moves the bar and the
    // status line, so the operator sees the tool is alive.
    void OnPulseTimer();
    // Messages of the worker (1041 ... 1054, UM_STEP_DONE).
    void OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // The close box or Esc. During an operation it asks first; a confirmed
    // close cancels at the next safe point and ends the dialog once the worker
    // is idle. Never waits on the worker itself.
    void OnClose();
    // The window is going away: save the settings.
    void OnDestroy();

    // ---- fields (see the configuration keys in korvix_dlg.cpp)
    int32_t m_iBusType = 0;
    std::string m_strFw1Path, m_strFw2Path;
    int64_t m_llFw1Time = 0, m_llFw2Time = 0;
    uint8_t m_bySlaveAddr1 = 0xD4, m_bySlaveAddr2 = 0xD6, m_byEcSlaveAddr = 0xD4;
    uint8_t m_byRomAddr1 = 0xD4, m_byFlashAddr1 = 0xD4, m_byRomAddr2 = 0xD4, m_byFlashAddr2 = 0xD4;
    uint32_t m_dwDlSubDev1 = 0, m_dwDlSubDev2 = 0;
    uint32_t m_dwUpdateDev1 = 1, m_dwUpdateDev2 = 0;
    uint32_t m_dwMultiDevDelay = 3000;
    uint32_t m_dwFlashType = 1;
    uint32_t m_dwFixSelection = 0;
    bool m_bLocked = false; // "Locked" of [Station Policy]: file, bus and flash type read-only
    uint32_t m_dwCheckFwPath = 0;
    std::string m_strFwPathPattern;
    uint32_t m_dwReadVersionOnly = 0;
    uint32_t m_dwLoopMode = 0, m_dwLoopCnt = 0;
    uint32_t m_dwAutoStart = 0;
    uint32_t m_dwShowErase = 0, m_dwShowRead = 1, m_dwShowCheckCrc = 0;
    uint32_t m_dwDelayForIte = 1000;
    bool m_bTwoDevices = true;
    bool m_bReading = false, m_bUpdating = false;
    bool m_bCheckCRC = true; // "Check CRC", handed to each operation when it is posted
    uint8_t m_bySelected = 0, m_byUpdated = 0;
    uint32_t m_dwFw1Sum = 0, m_dwFw2Sum = 0;
    std::string m_strStatus = "Status: N/A";
    uint32_t m_dwStartTick = 0;
    // When Update was pressed, on the real clock: a Cancel within the double-click time is its second click.
    uint32_t m_dwUpdateClickMs = 0;
    int m_iProgress = 0;         // the bar as shown
    uint32_t m_dwCancelTick = 0; // when Cancel was pressed: "Cancelling ..." counts from it
    bool m_bAskingClose = false; // the close question is open
    // Where the device said a cancel left the chip; empty until it says.
    std::string m_strChipAfterCancel;
    // FW1's and FW2's image as the worker loaded it when its checksum was shown.
    LoadedFile m_shownImage[2];
    int m_iLoadPending = 0; // the device whose file the worker is loading, 0 none
    // A load the worker refused (41530, 41701): that file is no longer shown.
    void ForgetRefusedFile(uint32_t id);
    // One bar for the whole job: the device it is at (0 first) of how many.
    int m_iJobIndex = 0, m_iJobDevices = 1;
    // What each device of the job came to ("Dev1 2.3 updated", "Dev2 failed: ..."),
    // kept on the status line after the last box until the next start.
    std::vector<std::string> m_outcomes;

    DialogLayout Layout() const;
    // An operation runs, or a sequence step of one is pending.
    bool OperationRunning() const { return m_bUpdating || m_bReading || m_bWorking; }
    bool Closing() const { return m_bClosing; }
    // True while a timed step of a sequence is pending.
    bool StepPending() const { return !m_steps.empty(); }

  private:
    struct Step {
        uint32_t delayMs;
        std::function<void()> run;
    };
    enum WorkerStep : uint32_t {
        kFlagSet = 1,
        kReleased,
        kFlagCleared,
        kFlagRestored,
        kIdleForClose,
        kWorkDone
    };

    void LoadSettings();
    void SaveSettings();
    void ReadControls();
    void ShowAddresses();
    void ChooseLayout();
    void UpdateControls();
    void SetIdle();
    void SetStatus(const std::string& text);
    void SetProgress(int percent);
    void OnPhase(Phase phase);
    void StopPulse();
    void ApplyBusType(bool wait);
    void PostLoad(int device, bool wait);
    void PostFileLoad(int device);
    void StartUpdate();
    void StartFirstDevice();
    void StartDevice(int device, const char* status);
    void OnSuccess(uint32_t id);
    void OnFailure(uint32_t id, bool fatal);
    void EndCancelled();
    // The worker's progress of the device at work, on the job's one bar.
    void OnDeviceProgress(int percent);
    void OnTimeLeft(uint32_t seconds, uint32_t totalSeconds);
    void ShowPhaseStatus();
    // The job's outcome line, once its last box is closed.
    void ShowOutcome();
    // "DevN" and the version of the image it was given, as the worker loaded it.
    std::string DeviceImage() const;
    void AbortRebootCycle(const std::string& why);
    void PostDownload(int device);
    void PostWorkDone();
    void OnFileLoaded();
    bool DeviceTarget(int* device);
    bool CheckPattern(const std::string& path);
    void StartRebootCycle(bool readVersion);
    void EndRebootCycle(bool deleteReadVersion);
    void PostPlatformFlag(bool set, uint32_t step);
    void OnStepDone(uint32_t step);
    bool RebootBus() const { return Behaviour().rebootFlagRegister.has_value(); }
    BusBehaviour Behaviour() const { return bus_type_behaviour(static_cast<uint32_t>(m_iBusType)); }
    bool Idle() const { return !m_bReading && !m_bUpdating && !m_bBusy && !m_bFatal && !m_bClosing; }

    // The choices of device 1 or 2 for an operation.
    DeviceChoice ChoiceOf(int device) const;
    // Posts an operation with the choice and the "Check CRC" box as they are now.
    void Post(uint32_t message, DeviceChoice choice, std::string file = {}, int device = 1,
              std::optional<std::string> sha256 = {});
    // At Update: a file that changed on disk since its checksum was shown is
    // loaded again only if the operator says so (false: the update ends, the
    // chip untouched); else shown is the SHA-256 the download must write.
    bool ConfirmShownImage(int device, std::optional<std::string>* shown);
    void Then(uint32_t delayMs, std::function<void()> run);
    void RunSteps();
    void ClearSteps() { m_steps.clear(); }

    DialogView& m_view;
    DialogHost& m_host;
    CIniFile& m_config;
    std::string m_version;
    std::deque<Step> m_steps;
    bool m_bStepTimer = false;
    bool m_bBusy = false;     // opening, or a reboot cycle under way
    bool m_bAsking = false;   // the reload question is open
    bool m_bReleased = false; // the first half of a reboot cycle let everything go
    bool m_bRebootReadVersion = false;
    bool m_bDeleteReadVersion = false;
    bool m_bFatal = false;     // the library could not be loaded: nothing may run
    bool m_bClosing = false;   // a close was confirmed; waiting for the worker
    bool m_bCancelled = false; // the operator pressed Cancel during this update
    bool m_bWorking = false;   // a version or status read runs on the worker

    // The step the running operation has reached, for the status line.
    int m_iDevice = 1; // the device the worker works on
    Phase m_phase = Phase::None;
    std::string m_strPhase;        // its status text, without the time in it
    uint32_t m_dwPhaseTick = 0;    // when it began
    uint32_t m_dwProgressTick = 0; // the worker's last progress
    // The worker's last time left (UM_TIME_LEFT) of this device's update and
    // its whole, and when it came; none until the first.
    bool m_bLeftKnown = false;
    uint32_t m_dwOpLeftS = 0, m_dwOpTotalS = 0, m_dwLeftTick = 0;
    bool m_bPulse = false;
};

// "0x" + text read as hexadecimal, low eight bits; none for text that holds no
// hexadecimal digit at its start.
std::optional<uint8_t> parse_address_text(const std::string& text);

} // namespace korvix
