#include "app/application.h"
#include "app/entry.h"

#include "app/configini.h"
#include "app/logger.h"
#include "app/messages.h"
#include "cli/command_line.h"
#include "platform/clock.h"
#include "platform/version.h"
#include "settings/ictypeini.h"
#include "ui/dialog_mode.h"

#include <memory>

namespace korvix {
namespace {

std::unique_ptr<CDevFlow> g_device;
std::unique_ptr<CIcTypeIni> g_icTypeIni;

// The command line's view of the device object.
class ShellCliDevice : public CliDevice {
  public:
    void Run(const CliPlan& plan) override {
        g_byProjectType = plan.project_type;
        g_byBusClass = plan.bus.busClass;
        rebuild_device_object();
        CDevFlow* device = current_device();
        if (!device) return;
        apply_bus_selection(*device, plan.bus);
        if (plan.bus.slaveAddr) device->m_dwSlaveAddr = *plan.bus.slaveAddr;
        if (plan.bus.flashType) device->m_dwFlashType = *plan.bus.flashType;
        if (plan.dl_mode) device->m_dwSMBusDLMode = *plan.dl_mode;
        device->DevCommandDispatch(plan.command, plan.path);
    }
};

} // namespace

CDevFlow* current_device() {
    return g_device.get();
}

void rebuild_device_object() {
    if (g_device) g_device->UnloadHlvHubLib();
    g_device.reset();
    g_device = create_device(g_byProjectType, g_byBusClass);
    g_dwErrorCode = 0;
}

std::string version_text() {
    return version_text_from(platform::program_file_version());
}

void COrvexaApp::ReleaseGlobals() {
    g_device.reset();
    if (g_icTypeIni) {
        g_icTypeIni->SaveIniName(&config());
        g_pIcTypeIni = nullptr;
        g_icTypeIni.reset();
    }
    CHlvFun::ReleaseProcessLibraries();
}

void COrvexaApp::InitGlobals() {
    ReleaseGlobals();
    CHlvFun::LoadProcessLibraries();
    if (!g_icTypeIni) {
        g_icTypeIni = std::make_unique<CIcTypeIni>();
        g_pIcTypeIni = g_icTypeIni.get();
        g_icTypeIni->LoadUserSetting(&config());
        g_icTypeIni->ScanIniFiles();
        g_icTypeIni->Reload();
        g_icTypeIni->Parse_ProjectType();
    }
    rebuild_device_object();
}

int COrvexaApp::ExitInstance() {
    ReleaseGlobals();
    logger::stop();
    CConfigIni().SaveAndFree();
    return static_cast<int>(g_dwErrorCode.load());
}

int COrvexaApp::Run(const std::string& command_line) {
    platform::sleep_ms(100);
    CConfigIni().Load();
    logger::start(static_cast<uint32_t>(config().ReadInt(kLogSection, "LogCategory", 0)),
                  config().ReadString(kLogSection, "LogDir", ""));
    InitGlobals();
    if (!command_line.empty()) {
        ShellCliDevice device;
        run_command_line_mode(command_line, device);
    } else {
        run_dialog_mode(version_text());
    }
    int code = ExitInstance();
    report_exit_code_to_stderr();
    return code;
}

int run_program(const std::string& command_line) {
    return COrvexaApp().Run(command_line);
}

} // namespace korvix
