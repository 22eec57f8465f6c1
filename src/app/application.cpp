#include "app/application.h"
#include "app/entry.h"

#include "worker/configini.h"
#include "report/logger.h"
#include "report/messages.h"
#include "worker/hlv_thread.h"
#include "cli/command_line.h"
#include "device/create_device.h"
#include "device/history_entry.h"
#include "report/events.h"
#include "device/station_policy.h"
#include "report/history.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/version.h"
#include "settings/ictypeini.h"
#include "ui/dialog_mode.h"
#include "ui/korvix_dlg.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace korvix {
namespace {

std::unique_ptr<CDevFlow> g_device;
std::unique_ptr<CIcTypeIni> g_icTypeIni;
// Read once at start; every device object built gets it.
StationPolicy g_policy;

// Said in the log when a rule is on, so that a refusal can be traced to it.
void log_station_policy(const StationPolicy& policy) {
    if (!policy.Any()) return;
    LogScope scope(LOG_APP, "COrvexaApp::StationPolicy");
    scope.Log("Allowed Images: %s, Refuse Downgrade %d, Locked %d\n",
              policy.allowedImages ? (std::to_string(policy.allowedImages->size()) + " listed").c_str()
                                   : "any",
              policy.refuseDowngrade ? 1 : 0, policy.locked ? 1 : 0);
    for (const std::string& entry : policy.malformed)
        scope.Log("Allowed Images: \"%s\" is no SHA-256 value and matches no image\n", entry.c_str());
}

// The command line's view of the device object.
class ShellCliDevice : public CliDevice {
  public:
    void Run(const CliPlan& plan) override {
        rebuild_device_object(plan.project_type, plan.choice.bus.busClass);
        CDevFlow* device = current_device();
        if (!device) return;
        device->Choose(plan.choice);
        HistoryEntry entry(*device, {.dialog = false,
                                     .busType = plan.busType,
                                     .device = 1,
                                     .operation = history_operation(plan.command),
                                     .imagePath = plan.path,
                                     .onFailure = {}});
        entry.Finish(device->DevCommandDispatch(plan.command, plan.path));
    }
};

void release_globals();

// What the worker thread uses of the program.
class ProgramWorkerEnv : public WorkerEnv {
  public:
    CDevFlow* Device() override { return current_device(); }
    void RebuildDevice(uint8_t busClass) override { rebuild_device_object(PROJECT_FLASH, busClass); }
    uint32_t DefaultImageId() override {
        uint32_t id = 0;
        if (!g_icTypeIni || !g_icTypeIni->DefaultImageType(&id)) return 0;
        return id;
    }
    std::optional<std::vector<uint8_t>> BinaryResource(uint32_t id) override {
        return platform::binary_resource(id);
    }
    void ShowBox(const std::string& text, platform::BoxIcon icon) override {
        platform::message_box(text, "Korvix", icon);
    }
    std::optional<std::string> AskSavePath() override {
        return platform::choose_file(platform::FileChoice::Save);
    }
    CIniFile& Config() override { return config(); }
    std::string ProgramDir() override { return platform::program_dir(); }
};

// The dialog's view of the program: the worker, the registry values of the
// reboot cycle, the restart.
class ProgramDialogHost : public DialogHost {
  public:
    void PostToWorker(WorkerCommand command) override {
        if (!m_worker.Running()) m_worker.Start();
        m_worker.Post(std::move(command));
    }
    LoadedFile LastLoaded() override { return m_worker.LastLoaded(); }
    std::string FailureAdvice(uint32_t id) override { return m_worker.FailureAdvice(id); }
    void DropQueued() override { m_worker.DropQueued(); }
    void StopWorker() override { m_worker.Quit(); }
    std::string ProgramDir() override { return platform::program_dir(); }
    std::string ProgramPath() override { return platform::program_path(); }
    bool RunValuePresent() override {
        return platform::reg_get_string(platform::RegRoot::LocalMachine, kRunKey, kRunValue).has_value();
    }
    bool WriteRunValue(const std::string& value, std::string* why) override {
        if (platform::reg_set_string(platform::RegRoot::LocalMachine, kRunKey, kRunValue, value, why))
            return true;
        LogScope(LOG_APP, "CKorvixCusDlg::WriteRunValue")
            .Log("Cannot write the Run value: %s\n", why->c_str());
        return false;
    }
    void DeleteRunValue() override {
        platform::reg_delete_value(platform::RegRoot::LocalMachine, kRunKey, kRunValue);
    }
    bool ReadVersionSet() override {
        return platform::reg_get_dword(platform::RegRoot::CurrentUser, kToolKey, kReadVersion).value_or(0) ==
               1;
    }
    void SetReadVersion() override {
        platform::reg_set_dword(platform::RegRoot::CurrentUser, kToolKey, kReadVersion, 1);
    }
    void DeleteReadVersion() override {
        platform::reg_delete_value(platform::RegRoot::CurrentUser, kToolKey, kReadVersion);
    }
    void GlobalRelease() override { release_globals(); }
    void StopLoggingAndSaveConfig() override {
        logger::stop();
        CConfigIni().SaveAndFree();
    }
    bool PrepareRestart(std::string* why) override {
        if (platform::enable_shutdown_privilege(why)) return true;
        LogScope(LOG_APP, "CKorvixCusDlg::PrepareRestart").Log("No shutdown privilege: %s\n", why->c_str());
        return false;
    }
    bool Restart(std::string* why) override {
        const bool requested = platform::restart_machine(why);
        debug_trace("Restart %s %s\n", requested ? "requested" : "refused", requested ? "" : why->c_str());
        return requested;
    }
    uint32_t ScaledMs(uint32_t ms) override { return platform::timer_ms(ms); }
    uint32_t ClickClockMs() override { return platform::system_tick_count(); }
    uint32_t DoubleClickMs() override { return platform::double_click_ms(); }

  private:
    static constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* kRunValue = "Korvix";
    static constexpr const char* kToolKey = "SOFTWARE\\Halvora\\Korvix";
    static constexpr const char* kReadVersion = "ReadVersion";

    ProgramWorkerEnv m_env;
    CHlvThread m_worker{m_env};
};

} // namespace

CDevFlow* current_device() {
    return g_device.get();
}

void rebuild_device_object(uint8_t project_type, uint8_t bus_class) {
    // A device left open would stay in vendor-command mode.
    if (g_device && g_device->Hub().LibrariesLoaded()) g_device->MP_CloseDevice();
    if (g_device) g_device->Hub().UnloadHlvHubLib();
    g_device.reset();
    g_device = create_device(project_type, DeviceSettings{bus_class, g_icTypeIni.get()});
    if (g_device) g_device->UseStationPolicy(g_policy);
    g_dwErrorCode = 0;
}

std::string version_text() {
    return version_text_from(platform::program_file_version());
}

namespace {
void release_globals() {
    if (g_device && g_device->Hub().LibrariesLoaded()) g_device->MP_CloseDevice();
    g_device.reset();
    if (g_icTypeIni) {
        g_icTypeIni->SaveIniName(&config());
        g_icTypeIni.reset();
    }
    CHlvFun::ReleaseProcessLibraries();
}
} // namespace

void COrvexaApp::ReleaseGlobals() {
    release_globals();
}

void COrvexaApp::InitGlobals() {
    ReleaseGlobals();
    CHlvFun::LoadProcessLibraries();
    if (!g_icTypeIni) {
        g_icTypeIni = std::make_unique<CIcTypeIni>();
        g_icTypeIni->LoadUserSetting(&config());
        g_icTypeIni->ScanIniFiles();
        g_icTypeIni->Reload();
        g_icTypeIni->Parse_ProjectType();
    }
    rebuild_device_object(g_icTypeIni->ProjectType(), g_icTypeIni->BusClass());
}

int COrvexaApp::ExitInstance() {
    ReleaseGlobals();
    logger::stop();
    CConfigIni().SaveAndFree();
    return static_cast<int>(g_dwErrorCode.load());
}

namespace {
// Settings files whose reading stopped early: the operator must hear of it,
// or a flash size or an address after the stop is silently not in force.
std::vector<std::string> settings_notices() {
    std::vector<std::string> notices;
    for (const CIniFile* ini :
         {static_cast<const CIniFile*>(&config()), static_cast<const CIniFile*>(g_icTypeIni.get())}) {
        if (!ini || !ini->LoadStoppedEarly()) continue;
        // Without a config.ini the first IC setting file is the configuration too.
        const std::string notice = ini->StopNotice();
        if (std::find(notices.begin(), notices.end(), notice) != notices.end()) continue;
        notices.push_back(notice);
        LogScope(LOG_APP, "CIniFile::Load").Log("%s\n", notices.back().c_str());
    }
    return notices;
}
} // namespace

int COrvexaApp::Run(const std::string& command_line) {
    platform::sleep_ms(100);
    CConfigIni().Load();
    logger::start(config().ReadInt(kLogSection, "LogCategory", 0),
                  config().ReadString(kLogSection, "LogDir", ""));
    HistoryLog::Configure(config().ReadInt(kLogSection, "History", 1) != 0, history_file_path(config()));
    EventsLog::Configure(events_target(config()));
    g_policy = read_station_policy(config());
    log_station_policy(g_policy);
    InitGlobals();
    const std::vector<std::string> notices = settings_notices();
    if (!command_line.empty()) {
        ShellCliDevice device;
        run_command_line_mode(command_line, device, g_icTypeIni && g_icTypeIni->CustomizeSilence() == 1,
                              notices);
    } else {
        // Once, before the dialog opens.
        if (!notices.empty()) {
            std::string text;
            for (const std::string& notice : notices)
                text += notice + "\n";
            platform::message_box(text, "Korvix", platform::BoxIcon::Error);
        }
        ProgramDialogHost host;
        run_dialog_mode(version_text(), host);
    }
    int code = ExitInstance();
    report_exit_code_to_stderr();
    return code;
}

int run_program(const std::string& command_line) {
    return COrvexaApp().Run(command_line);
}

} // namespace korvix
