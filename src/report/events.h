// The events: one JSON object a line for each operation on a chip (its start,
// the steps it names, its progress at most once a second, its end), for
// programs that watch a station. Off unless a target is configured.
#pragma once

#include "report/history.h"
#include "report/json.h"
#include "report/operation_watch.h"

#include <cstdint>
#include <functional>
#include <string>

namespace korvix {

// The version of the objects' layout; it grows only when a field changes
// meaning or goes away, not when one is added.
inline constexpr int kEventsSchema = 1;

// Where the events go. Configured once at start.
class EventsLog {
  public:
    // Empty: off; "-": standard output; otherwise a file, appended to.
    static void Configure(std::string target);
    static bool Enabled();
    static std::string Target();
    // Appends one line whole and flushes it, as the history does; 0, or the
    // system's error code.
    static uint32_t Append(const std::string& line);
    // True the first time only: events that cannot be written are said once.
    static bool FirstFailure();
};

// Which part of the job an operation is: the dialog's bar runs once over
// both devices of a two-device pass; anything else is a job of its own.
struct JobPart {
    int index = 0;
    int count = 1;
    uint32_t pauseMs = 0; // the wait before each device after this one
};

// The stable name of a step in the events; empty for none.
const char* phase_name(Phase phase);

// The events of one operation, written as it runs. The start is written by
// Start, or else just before the first other event (so that it can name the
// image the operation loaded); describe gives its fields then (the history
// record, result aside).
class OperationEvents final : public OperationListener {
  public:
    OperationEvents(JobPart job, std::function<HistoryRecord()> describe);
    OperationEvents(const OperationEvents&) = delete;
    OperationEvents& operator=(const OperationEvents&) = delete;

    // Writes the start now, if it is not written yet.
    void Start();
    void OnPhase(Phase phase) override;
    void OnProgress(const ProgressNote& note) override;
    // The operation ended as its history record says; exitCode is what it
    // gives the exit code (0 for a success).
    void End(const HistoryRecord& record, uint32_t exitCode);
    // 0, or the system's error code of the first line that could not be written.
    uint32_t WriteError() const { return m_writeError; }

  private:
    JsonObject Head(const char* event) const;
    void Write(const JsonObject& object);

    JobPart m_job;
    std::function<HistoryRecord()> m_describe;
    std::string m_id;
    uint32_t m_startMs;
    bool m_started = false;
    Phase m_phase = Phase::None;
    bool m_progressWritten = false;
    uint32_t m_progressMs = 0;
    uint32_t m_percent = 0;
    uint64_t m_bytesDone = 0, m_bytesTotal = 0;
    uint32_t m_writeError = 0;
};

} // namespace korvix
