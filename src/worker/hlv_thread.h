// The worker thread of dialog mode: every device operation runs here, one
// command at a time in the order posted, so the dialog stays responsive. The
// device object is built, configured and released here too, so nothing frees
// it while an operation uses it.
#pragma once

#include "device/device_choice.h"
#include "device/devflow.h"
#include "device/history_entry.h"
#include "platform/prompt.h"
#include "settings/inifile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvix {

// Thread messages that the dialog posts to the worker.
enum ThreadMessage : uint32_t {
    UM_TOOL_INIT = 1072,
    UM_TOOL_DOWNLOAD = 1073,
    UM_TOOL_ERASE = 1074,
    UM_TOOL_READ = 1076,
    UM_TOOL_READ_VERSION = 1079,
    UM_TOOL_LOAD_FILE = 1083,
    UM_TOOL_READ_STATUS = 1090,
    // A step of the dialog's own (the platform flag, the release before a
    // restart); its end is posted back as UM_STEP_DONE with the step number.
    UM_TOOL_CALL = 1099,
};

// Window message: a UM_TOOL_CALL step finished; wparam is its step number.
inline constexpr uint32_t UM_STEP_DONE = 1100;
// The Save As after a Read ended; wparam 1 when the data was written to a file.
inline constexpr uint32_t UM_SAVE_DONE = 1101;

// The platform's CMOS flag register of a reboot-cycle bus type, to set or clear.
struct PlatformFlag {
    uint8_t reg = 0;
    bool set = false;
};

struct WorkerCommand {
    uint32_t message = 0;
    // Rebuild the flash device object for this bus class first.
    std::optional<uint8_t> rebuildBusClass;
    // The dialog's choices, stored by the device object before the handler runs.
    std::optional<DeviceChoice> choice;
    // The dialog's bus type when posted; a version read on 22 or 23 answers 1054.
    uint32_t busType = 0;
    // Which of the dialog's two devices the operation is for.
    int device = 1;
    // UM_TOOL_DOWNLOAD: its part of the job the dialog's bar shows (both
    // devices of a two-device pass are one job).
    JobPart job;
    // UM_TOOL_LOAD_FILE: the file to make the device's first; none reloads the current one.
    // UM_TOOL_DOWNLOAD: the file the dialog shows, which the last load must have put in
    // the buffer; otherwise the download is refused.
    std::optional<std::string> file;
    // UM_TOOL_DOWNLOAD: the SHA-256 of the image the dialog shows; a buffer that
    // holds other bytes (the file changed on disk meanwhile) is not written.
    std::optional<std::string> sha256;
    // UM_TOOL_CALL: the platform flag the device writes first, then the call.
    std::optional<PlatformFlag> platformFlag;
    std::function<void(CDevFlow*)> call;
    uint32_t step = 0;
};

// What the worker needs of the process around it.
class WorkerEnv {
  public:
    virtual ~WorkerEnv() = default;
    // The current device object; null when there is none.
    virtual CDevFlow* Device() = 0;
    // Sets the flash project and busClass and rebuilds the device object.
    virtual void RebuildDevice(uint8_t busClass) = 0;
    // "Def Bin" of the IC settings; 0 without one.
    virtual uint32_t DefaultImageId() = 0;
    virtual std::optional<std::vector<uint8_t>> BinaryResource(uint32_t id) = 0;
    virtual void ShowBox(const std::string& text, platform::BoxIcon icon) = 0;
    virtual std::optional<std::string> AskSavePath() = 0;
    virtual CIniFile& Config() = 0;
    virtual std::string ProgramDir() = 0;
};

// Where the last UM_TOOL_LOAD_FILE left the device's first image.
struct LoadedFile {
    std::string file;
    uint32_t checksum = 0;
    std::string version;   // of the image, "major.minor"; empty when it is too short to say
    std::string sha256;    // of the bytes loaded, lower-case hex
    int64_t writeTime = 0; // the file's last write time when it was read
};

class CHlvThread {
  public:
    explicit CHlvThread(WorkerEnv& env);
    ~CHlvThread();
    CHlvThread(const CHlvThread&) = delete;
    CHlvThread& operator=(const CHlvThread&) = delete;

    void Start();
    void Post(WorkerCommand command);
    // Posts quit and waits until the thread has ended (after the running
    // command and before the ones still queued).
    void Quit();
    // Forgets the commands not yet started; the running one goes on.
    void DropQueued();
    bool Running() const { return m_thread.joinable(); }

    LoadedFile LastLoaded() const;
    // The advice (failure_advice) of the last failure with this identifier
    // that the worker saw; without a reason of its own, the next step alone.
    std::string FailureAdvice(uint32_t id) const;

  private:
    void Loop();
    void Handle(WorkerCommand& command);
    void OnInit(CDevFlow& device);
    void OnDownload(CDevFlow& device, HistoryEntry& entry);
    void OnErase(CDevFlow& device, HistoryEntry& entry);
    void OnRead(CDevFlow& device, HistoryEntry& entry);
    void OnReadVersion(CDevFlow& device, uint32_t busType, HistoryEntry& entry);
    void OnLoadFile(CDevFlow& device, const std::optional<std::string>& file);
    void OnReadStatus(CDevFlow& device, HistoryEntry& entry);
    void ResetDataBuffer(CDevFlow& device);
    void ExitInstance();

    WorkerEnv& m_env;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<WorkerCommand> m_queue;
    bool m_quit = false;
    // Says a failure the worker ends an operation with itself, with its reason.
    void PostFailure(uint32_t id, const std::string& reason);
    void NoteFailure(uint32_t id, const std::string& advice);

    mutable std::mutex m_loadedMutex;
    LoadedFile m_loaded;
    bool m_loadRefused = false; // the last load failed or was refused: a download after it is not run
    uint32_t m_failureId = 0;   // under m_loadedMutex, with its advice
    std::string m_failureAdvice;
};

} // namespace korvix
