#include "worker/hlv_thread.h"

#include "worker/configini.h"
#include "hubaccess/bus_types.h"
#include "report/logger.h"
#include "report/messages.h"
#include "report/show_info.h"
#include "report/operation_watch.h"
#include "device/image.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "hubaccess/ic_status.h"

#include <algorithm>
#include <cstdio>

namespace korvix {
namespace {

constexpr const char* kWriteFwVersion = "Write FW version";
constexpr const char* kFwVersionFile = "FW version file";

void post(uint32_t message, uintptr_t wparam = 0) {
    CShowInfo().PostToUI(message, wparam, 0);
}

// A platform bus type whose version read ends the reboot cycle.
bool reboot_bus(uint32_t busType) {
    return bus_type_behaviour(busType).rebootFlagRegister.has_value();
}

const char* operation_name(uint32_t message) {
    switch (message) {
    case UM_TOOL_DOWNLOAD:
        return "update";
    case UM_TOOL_ERASE:
        return "erase";
    case UM_TOOL_READ:
        return "read";
    case UM_TOOL_READ_VERSION:
        return "version";
    default:
        return "status";
    }
}

} // namespace

CHlvThread::CHlvThread(WorkerEnv& env) : m_env(env) {}

CHlvThread::~CHlvThread() {
    if (Running()) Quit();
}

void CHlvThread::Start() {
    if (Running()) return;
    m_quit = false;
    m_thread = std::thread([this] { Loop(); });
}

void CHlvThread::Post(WorkerCommand command) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(command));
    }
    m_wake.notify_one();
}

void CHlvThread::Quit() {
    if (!Running()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CHlvThread::DropQueued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
}

LoadedFile CHlvThread::LastLoaded() const {
    std::lock_guard<std::mutex> lock(m_loadedMutex);
    return m_loaded;
}

std::string CHlvThread::FailureAdvice(uint32_t id) const {
    {
        std::lock_guard<std::mutex> lock(m_loadedMutex);
        if (id == m_failureId) return m_failureAdvice;
    }
    return failure_advice(id, {});
}

void CHlvThread::NoteFailure(uint32_t id, const std::string& advice) {
    std::lock_guard<std::mutex> lock(m_loadedMutex);
    m_failureId = id;
    m_failureAdvice = advice;
}

void CHlvThread::PostFailure(uint32_t id, const std::string& reason) {
    NoteFailure(id, failure_advice(id, reason));
    post(UM_FAIL, id);
}

void CHlvThread::Loop() {
    platform::TimeMark idleFrom = platform::time_mark();
    for (;;) {
        WorkerCommand command;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            // Quit is handled in posting order: what was posted before it runs first.
            if (m_queue.empty()) break;
            command = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The chip's time went on while the worker waited for this command.
        platform::tell_time_since(idleFrom);
        Handle(command);
        idleFrom = platform::time_mark();
    }
    ExitInstance();
}

void CHlvThread::Handle(WorkerCommand& command) {
    if (command.rebuildBusClass) m_env.RebuildDevice(*command.rebuildBusClass);
    CDevFlow* device = m_env.Device();
    if (device && command.choice) device->Choose(*command.choice);
    if (command.message == UM_TOOL_CALL) {
        if (device && command.platformFlag)
            device->WritePlatformFlag(command.platformFlag->reg, command.platformFlag->set);
        if (command.call) command.call(device);
        post(UM_STEP_DONE, command.step);
        return;
    }
    if (!device) {
        debug_trace("No device object for message %u\n", command.message);
        return;
    }
    switch (command.message) {
    case UM_TOOL_INIT:
        OnInit(*device);
        return;
    case UM_TOOL_LOAD_FILE:
        OnLoadFile(*device, command.file);
        return;
    case UM_TOOL_DOWNLOAD:
        if (m_loadRefused) {
            // The load before it failed and said so: nothing to write, nothing more to say.
            debug_trace("Download dropped: its load was refused\n");
            return;
        }
        if (command.file && LastLoaded().file != *command.file) {
            // The buffer does not hold the file the dialog shows: nothing is written.
            debug_trace("Download refused: %s is not what was loaded\n", command.file->c_str());
            PostFailure(msg::LoadFileDataFail, "the file shown is not the one loaded: nothing was written");
            return;
        }
        if (command.sha256 && LastLoaded().sha256 != *command.sha256) {
            // The file changed on disk after the dialog showed it: what was
            // loaded now is not what the operator checked.
            debug_trace("Download refused: the image loaded is not the one shown\n");
            PostFailure(msg::LoadFileDataFail,
                        "the file changed on disk after its checksum was shown: nothing "
                        "was written");
            return;
        }
        break;
    case UM_TOOL_ERASE:
    case UM_TOOL_READ:
    case UM_TOOL_READ_VERSION:
    case UM_TOOL_READ_STATUS:
        break;
    default:
        debug_trace("Unknown thread message %u\n", command.message);
        return;
    }
    // Every operation on the chip leaves its history record before the dialog sees its result.
    HistoryEntry entry(
        *device,
        {.dialog = true,
         .busType = command.busType,
         .device = command.device,
         .operation = operation_name(command.message),
         .imagePath = command.file.value_or(""),
         .onFailure = [this](uint32_t id, const std::string& advice) { NoteFailure(id, advice); }},
        command.message == UM_TOOL_DOWNLOAD ? command.job : JobPart{});
    switch (command.message) {
    case UM_TOOL_DOWNLOAD:
        OnDownload(*device, entry);
        break;
    case UM_TOOL_ERASE:
        OnErase(*device, entry);
        break;
    case UM_TOOL_READ:
        OnRead(*device, entry);
        break;
    case UM_TOOL_READ_VERSION:
        OnReadVersion(*device, command.busType, entry);
        break;
    case UM_TOOL_READ_STATUS:
        OnReadStatus(*device, entry);
        break;
    default:
        break;
    }
}

// The buffer that reads, erases and the start-up reset work on is the second
// one; the first holds the chosen firmware file, which must survive them.
void CHlvThread::ResetDataBuffer(CDevFlow& device) {
    if (const uint32_t id = m_env.DefaultImageId(); id != 0) {
        // A missing resource leaves the buffer as it was.
        if (auto resource = m_env.BinaryResource(id)) device.ResetReadBack(std::move(*resource));
    } else {
        device.ResetReadBack(std::nullopt);
    }
}

void CHlvThread::OnInit(CDevFlow& device) {
    if (!device.Hub().LoadHlvHubLib()) {
        post(UM_LOAD_LIB_FAIL, msg::LoadHlvLibFail);
        return;
    }
    device.Hub().SmbusReInitIfNeeded();
    ResetDataBuffer(device);
    device.ParseReadBack();
    // wparam 1: the libraries are the simulator's.
    post(UM_INIT_DONE, CHlvFun::SimulatedLibraries() ? 1 : 0);
}

void CHlvThread::OnDownload(CDevFlow& device, HistoryEntry& entry) {
    debug_trace("-> OnToolDownload");
    entry.Finish(device.DEV_Download());
}

void CHlvThread::OnErase(CDevFlow& device, HistoryEntry& entry) {
    entry.Finish(device.DEV_Erase());
    ResetDataBuffer(device);
    post(UM_READ_DONE, static_cast<uintptr_t>(device.ParseReadBack()));
}

void CHlvThread::OnRead(CDevFlow& device, HistoryEntry& entry) {
    const int read = device.DEV_Read();
    entry.Finish(read);
    if (!read) ResetDataBuffer(device);
    debug_trace("DEV_Read return %d\n", read);
    const int parsed = device.ParseReadBack();
    debug_trace("ParseUpData return %d\n", parsed);
    post(UM_READ_DONE, static_cast<uintptr_t>(parsed));
    if (!read) return;
    debug_trace("Read success and save bin\n");
    const std::optional<std::string> path = m_env.AskSavePath();
    if (!path) {
        post(UM_SAVE_DONE, 0);
        return;
    }
    if (!write_whole_file(*path, device.ReadBack().data)) {
        debug_trace("Cannot write %s\n", path->c_str());
        m_env.ShowBox(message_text(msg::ReadFlashFail), platform::BoxIcon::Error);
        post(UM_SAVE_DONE, 0);
        return;
    }
    post(UM_SAVE_DONE, 1);
}

void CHlvThread::OnReadVersion(CDevFlow& device, uint32_t busType, HistoryEntry& entry) {
    CIniFile& config = m_env.Config();
    const bool writeFile = config.ReadInt(kConfigSection, kWriteFwVersion, 0) != 0;
    const std::string versionFile =
        m_env.ProgramDir() + config.ReadString(kConfigSection, kFwVersionFile, "version.txt");

    device.ClearFwVersion();
    const int read = device.DEV_ReadFWVersion();
    entry.Finish(read);
    const uint32_t v = device.FwVersion();
    const std::string text = v >> 16 ? ic_status::fw_version_text(v) : "ROM code";

    auto writeVersionFile = [&](const char* content) {
        std::FILE* f = platform::open_file(versionFile, "w");
        if (!f) {
            m_env.ShowBox("Cannot write version log file\n", platform::BoxIcon::None);
            return;
        }
        std::fputs(content, f);
        std::fclose(f);
    };
    if (read) {
        if (writeFile) {
            writeVersionFile(text.c_str());
        } else if (v >> 16) {
            m_env.ShowBox(ic_status::current_fw_version_line(v).c_str(), platform::BoxIcon::None);
        } else {
            m_env.ShowBox("Current FwVersion is ROM code", platform::BoxIcon::None);
        }
    } else if (writeFile) {
        writeVersionFile("Unknown");
    } else {
        m_env.ShowBox("Current FwVersion is Unknown!", platform::BoxIcon::Error);
    }
    if (device.Hub().Billboard2() || device.Host().powerCycleAfterVersion)
        m_env.ShowBox("Please shutdown PC and turn off AC!!! ", platform::BoxIcon::Error);
    if (reboot_bus(busType)) post(UM_VERSION_DONE);
}

void CHlvThread::OnLoadFile(CDevFlow& device, const std::optional<std::string>& file) {
    m_loadRefused = true; // until the image is loaded and passes its checks
    // The time before the bytes: a write after it shows as a change.
    const int64_t writeTime = file ? platform::last_write_time(*file).value_or(0) : 0;
    if (!device.LoadImageFile(file)) {
        {
            std::lock_guard<std::mutex> lock(m_loadedMutex);
            m_loaded = {};
        }
        PostFailure(msg::LoadFileDataFail, "the file cannot be read as a firmware image");
        return;
    }
    {
        // Refused now, not first at Update: the box says why and what to do.
        OperationWatch watch;
        if (!device.CheckLoadedImage()) {
            NoteFailure(watch.LastFailure(), failure_advice(watch.LastFailure(), watch.Reason()));
            {
                std::lock_guard<std::mutex> lock(m_loadedMutex);
                m_loaded = {};
            }
            watch.Release();
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_loadedMutex);
        m_loaded = {device.Image().file, image_checksum(device.Image()), image_version_text(device.Image()),
                    platform::to_hex(platform::sha256(device.Image().data)),
                    file ? writeTime : platform::last_write_time(device.Image().file).value_or(0)};
    }
    m_loadRefused = false;
    post(UM_FILE_LOADED, static_cast<uintptr_t>(device.ParseImage()));
}

void CHlvThread::OnReadStatus(CDevFlow& device, HistoryEntry& entry) {
    device.ClearFwVersion();
    const int read = device.DEV_ReadStatus();
    entry.Finish(read);
    if (!read) {
        m_env.ShowBox("Current Status is Unknown!", platform::BoxIcon::Error);
        return;
    }
    device.WriteConnectorStatusLog();
    const auto& s = device.LastStatus();
    char text[256];
    std::snprintf(text, sizeof text, "Status is %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x \n",
                  s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    std::string shown = text;
    shown += "Plug Direction is Obverse or Reverse? \n";
    if (device.LastConnectStatus()[11] & 0x20) {
        shown += "Plug Direction is Reverse";
        debug_trace("Plug Direction is Reverse%02x\n", s[11]);
    } else {
        shown += "Plug Direction is Obverse";
        debug_trace("Plug Direction is Obverse%02x\n", s[11]);
    }
    m_env.ShowBox(shown, platform::BoxIcon::None);
}

void CHlvThread::ExitInstance() {
    if (CDevFlow* device = m_env.Device()) device->Hub().UnloadHlvHubLib();
    post(UM_THREAD_END);
}

} // namespace korvix
