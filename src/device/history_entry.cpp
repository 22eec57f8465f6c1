#include "device/history_entry.h"
#include "flow/transport.h"

#include "hubaccess/bus_types.h"
#include "report/console_writer.h"
#include "report/logger.h"
#include "report/messages.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "platform/sha256.h"
#include "platform/system.h"
#include "platform/time.h"
#include "platform/version.h"

#include <cstdio>

namespace korvix {
namespace {

std::string hex_address(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(address));
    return text;
}

// Said once per process: the operation runs on without its record.
void say_history_failure(bool dialog, const std::string& path, uint32_t error) {
    LogScope(LOG_APP, "HistoryEntry")
        .Log("Cannot write the history %s: %s\n", path.c_str(), platform::system_error_text(error).c_str());
    if (!HistoryLog::FirstFailure()) return;
    const std::string text = "Write History File (" + path + ") : Failed !";
    if (dialog)
        platform::message_box(text, "Korvix", platform::BoxIcon::Error);
    else
        console_print(text + "\r\n", false, ConsoleColor::Red);
}

void say_events_failure(bool dialog, const std::string& path, uint32_t error) {
    LogScope(LOG_APP, "HistoryEntry")
        .Log("Cannot write the events %s: %s\n", path.c_str(), platform::system_error_text(error).c_str());
    if (!EventsLog::FirstFailure()) return;
    const std::string text = "Write Events File (" + path + ") : Failed !";
    if (dialog)
        platform::message_box(text, "Korvix", platform::BoxIcon::Error);
    else
        console_print(text + "\r\n", false, ConsoleColor::Red);
}

} // namespace

std::string history_operation(char command) {
    switch (cli_operation(command)) {
    case CliOperation::Update:
        return "update";
    case CliOperation::Read:
        return "read";
    case CliOperation::Version:
        return "version";
    case CliOperation::Status:
        return "status";
    case CliOperation::None:
        break;
    }
    return {};
}

HistoryEntry::HistoryEntry(CDevFlow& device, OperationContext context, JobPart job)
    : m_device(device), m_context(std::move(context)), m_time(platform::iso8601(platform::utc_time())),
      m_startMs(platform::tick_count()) {
    if (!EventsLog::Enabled()) return;
    m_events = std::make_unique<OperationEvents>(job, [this] { return Describe(); });
    m_watch.SetListener(m_events.get());
    // An update from the command line loads its image first: its start then
    // waits for the first step, to name what was loaded.
    if (m_context.operation != "update" || !m_device.Image().empty()) m_events->Start();
}

HistoryEntry::~HistoryEntry() {
    if (!m_finished) Finish(0);
}

void HistoryEntry::Finish(int result) {
    if (m_finished) return;
    m_finished = true;
    const bool history = HistoryLog::Enabled();
    if (history || m_events) {
        // One record for both: the end event cannot disagree with the history row.
        uint32_t exitCode = 0;
        const HistoryRecord record = Build(result, &exitCode);
        if (history) {
            if (const uint32_t error = HistoryLog::Append(record))
                say_history_failure(m_context.dialog, HistoryLog::Path(), error);
        }
        if (m_events) {
            m_events->End(record, exitCode);
            m_watch.SetListener(nullptr);
            if (const uint32_t error = m_events->WriteError())
                say_events_failure(m_context.dialog, EventsLog::Target(), error);
        }
    }
    if (const uint32_t id = FailureId()) {
        const std::string advice = failure_advice(id, m_watch.Reason());
        // The command line's last red line: the failure, why, and what to do.
        if (!m_context.dialog && !advice.empty())
            console_print((console_line_open() ? "\r\n" : "") + failure_line(id, m_watch.Reason()) + "\r\n",
                          false, ConsoleColor::Red);
        if (m_context.onFailure) m_context.onFailure(id, advice);
    }
    m_watch.Release();
}

uint32_t HistoryEntry::FailureId() const {
    // A failure posted or handed back decides, whatever the operation
    // returned: no failure ends as a success.
    return m_watch.LastFailure();
}

HistoryRecord HistoryEntry::Describe() const {
    HistoryRecord r;
    r.time = m_time;
    r.station = platform::computer_name();
    r.toolVersion = platform::program_file_version();
    r.mode = m_context.dialog ? "dialog" : "command line";
    const BusTypeInfo* info = m_context.busType ? bus_type_info(*m_context.busType) : nullptr;
    if (m_context.busType) r.busType = std::to_string(*m_context.busType);
    r.busLabel = info ? info->label : bus_name(m_device.BusClass());
    r.device = "Dev" + std::to_string(m_context.device);
    const bool addressed = info ? info->needsSlave : m_device.Link().OnSmBus();
    if (addressed) r.slaveAddr = hex_address(m_device.SlaveAddr());
    r.operation = m_context.operation;
    r.imagePath = m_context.imagePath;
    if (m_context.operation == "update") {
        const ImageBuffer& image = m_device.Image();
        if (!image.file.empty()) r.imagePath = image.file;
        if (!image.empty()) {
            r.imageSize = std::to_string(image.size());
            r.imageSha256 = platform::to_hex(platform::sha256(image.data));
        }
    }
    return r;
}

HistoryRecord HistoryEntry::Build(int result, uint32_t* exitCode) const {
    HistoryRecord r = Describe();
    r.versionBefore = m_watch.VersionBefore();
    r.versionAfter = m_watch.VersionAfter();
    const uint32_t id = FailureId();
    if (id || !result) {
        r.resultId = id;
        r.resultText = id ? failure_line(id, m_watch.Reason()) : "Failed";
        *exitCode = id;
    } else {
        *exitCode = 0;
        r.resultId = m_watch.Success();
        r.resultText = r.resultId ? message_line(r.resultId) : "Success";
    }
    while (!r.resultText.empty() && r.resultText.back() == ' ')
        r.resultText.pop_back();
    r.durationMs = platform::tick_count() - m_startMs;
    return r;
}

} // namespace korvix
