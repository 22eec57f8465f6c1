#include "report/events.h"
#include "report/progress_model.h"

#include "report/console_writer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/time.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <random>
#include <span>

namespace korvix {
namespace {

constexpr uint32_t kProgressEveryMs = 1000;

std::mutex g_mutex;
std::string g_target;
std::atomic<bool> g_failureSaid{false};

// Tells the operations of one file apart, whichever station or process wrote them.
std::string new_operation_id() {
    std::random_device device;
    const uint64_t value = (uint64_t{device()} << 32) ^ device() ^ platform::system_uptime_us();
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::optional<uint64_t> number(const std::string& text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

void EventsLog::Configure(std::string target) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_target = std::move(target);
    g_failureSaid = false;
}

bool EventsLog::Enabled() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_target.empty();
}

std::string EventsLog::Target() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_target;
}

uint32_t EventsLog::Append(const std::string& line) {
    const std::string target = Target();
    if (target.empty()) return 0;
    const std::string whole = line + "\n";
    if (target == "-") {
        console_write_lines(whole);
        return 0;
    }
    return platform::append_record(target, {reinterpret_cast<const uint8_t*>(whole.data()), whole.size()},
                                   {});
}

bool EventsLog::FirstFailure() {
    return !g_failureSaid.exchange(true);
}

const char* phase_name(Phase phase) {
    switch (phase) {
    case Phase::EnterRom:
        return "enter_rom";
    case Phase::Erase:
        return "erase";
    case Phase::Write:
        return "write";
    case Phase::Verify:
        return "verify";
    case Phase::WriteTag:
        return "write_tag";
    case Phase::Restart:
        return "restart";
    case Phase::ReadVersion:
        return "read_version";
    case Phase::Read:
        return "read";
    case Phase::WaitHostPath:
        return "wait_host_path";
    case Phase::AskFlashSize:
        return "ask_flash_size";
    case Phase::WaitWriter:
        return "wait_writer";
    case Phase::None:
        break;
    }
    return "";
}

OperationEvents::OperationEvents(JobPart job, std::function<HistoryRecord()> describe)
    : m_describe(std::move(describe)), m_id(new_operation_id()), m_startMs(platform::tick_count()) {
    m_job.count = std::max(job.count, 1);
    m_job.index = std::clamp(job.index, 0, m_job.count - 1);
    m_job.pauseMs = job.pauseMs;
}

JsonObject OperationEvents::Head(const char* event) const {
    JsonObject o;
    o.Add("schema", kEventsSchema).Add("event", event).Add("id", m_id);
    o.Add("time", platform::iso8601(platform::utc_time()));
    o.Add("elapsed_ms", platform::tick_count() - m_startMs);
    return o;
}

void OperationEvents::Write(const JsonObject& object) {
    const uint32_t error = EventsLog::Append(object.Text());
    if (error && !m_writeError) m_writeError = error;
}

void OperationEvents::Start() {
    if (m_started) return;
    m_started = true;
    const HistoryRecord r = m_describe();
    JsonObject o = Head("start");
    // When the operation began, not when its first step was written.
    o.Add("started", r.time);
    o.AddOrNull("station", r.station).AddOrNull("tool_version", r.toolVersion).Add("mode", r.mode);
    o.AddOrNull("bus_type", number(r.busType)).AddOrNull("bus", r.busLabel);
    o.Add("device", r.device).AddOrNull("slave_address", r.slaveAddr).Add("operation", r.operation);
    o.AddOrNull("image", r.imagePath).AddOrNull("image_size", number(r.imageSize));
    o.AddOrNull("image_sha256", r.imageSha256);
    o.Add("job_device", m_job.index + 1).Add("job_devices", m_job.count);
    Write(o);
}

void OperationEvents::OnPhase(Phase phase) {
    if (phase == m_phase || *phase_name(phase) == '\0') return;
    Start();
    m_phase = phase;
    Write(Head("phase").Add("phase", phase_name(phase)));
}

void OperationEvents::OnProgress(const ProgressNote& note) {
    if (note.bytesTotal) {
        m_bytesDone = std::min(note.bytesDone, note.bytesTotal);
        m_bytesTotal = note.bytesTotal;
    }
    // The job's share, as the dialog's bar shows it: it never moves back.
    const uint32_t device = std::min<uint32_t>(note.percent, 100);
    const uint32_t job =
        (static_cast<uint32_t>(m_job.index) * 100 + device) / static_cast<uint32_t>(m_job.count);
    m_percent = std::max(m_percent, job);
    const uint32_t now = platform::tick_count();
    if (m_progressWritten && now - m_progressMs < kProgressEveryMs) return;
    Start();
    m_progressWritten = true;
    m_progressMs = now;
    JsonObject o = Head("progress");
    o.AddOrNull("phase", phase_name(m_phase));
    o.Add("bytes_done", m_bytesDone).Add("bytes_total", m_bytesTotal).Add("percent", m_percent);
    // The whole job's, as the dialog's status line says it: the devices after
    // this one and the pauses before them too.
    if (note.secondsLeft)
        o.Add("seconds_left", job_seconds_left(*note.secondsLeft, operation_seconds_total(),
                                               m_job.count - 1 - m_job.index, m_job.pauseMs));
    Write(o);
}

void OperationEvents::End(const HistoryRecord& record, uint32_t exitCode) {
    Start();
    JsonObject o = Head("end");
    o.Add("result", record.resultId).Add("text", record.resultText);
    o.AddOrNull("next_step", exitCode ? next_step(exitCode) : "");
    o.Add("exit_code", exitCode);
    o.AddOrNull("version_before", record.versionBefore).AddOrNull("version_after", record.versionAfter);
    o.Add("duration_ms", record.durationMs);
    Write(o);
}

} // namespace korvix
