// The poster every operation reports through: progress, failure and success
// as message numbers. Failures also land in g_dwErrorCode, which is how the
// command line gets its exit code; the open dialog, if any, gets everything.
#pragma once

#include "report/messages.h"
#include "report/progress_model.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvix {

// What one progress post says. The dialog's bar takes the percent; the
// events take it all.
struct ProgressNote {
    explicit ProgressNote(uint32_t devicePercent, uint64_t done = 0, uint64_t total = 0)
        : percent(devicePercent), bytesDone(done), bytesTotal(total) {}

    uint32_t percent = 0; // of this device's operation, 0 to 100
    // The transfer the step runs (the write, the read-back, the flash read):
    // bytes moved so far and in all; both 0 from a post that moves none.
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    // Seconds left for the whole job, where the tool has an estimate.
    std::optional<uint32_t> secondsLeft;
};

// Where posted messages go while the update dialog is open.
class UiSink {
  public:
    virtual ~UiSink() = default;
    virtual void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
    virtual int StopRequested() = 0;
};

// The open main dialog's sink; null in command-line mode.
void set_ui_sink(UiSink* sink);
UiSink* ui_sink();

class CShowInfo {
  public:
    // 1044 and 1045 store wparam in g_dwErrorCode first.
    void PostToUI(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) const;
    // A failure the operation hands back without showing it (a command-line
    // operation the device class does not have): it is the operation's
    // record and the exit code, but no box.
    void HandBackFailure(uint32_t id) const;
    // Progress (UM_PROGRESS with the percent); a UM_PROGRESS posted through
    // PostToUI comes here with the percent alone. The time left is added
    // while the progress model runs an update.
    void PostProgress(const ProgressNote& note) const;
    // Names the step the operation has reached (UM_PHASE) and advances the
    // progress model to it: UM_TIME_LEFT follows while an update runs.
    void PostPhase(Phase phase) const;
    // The bar at a fixed point of the operation (UM_PROGRESS).
    void PostMark(ProgressMark mark) const;
    // A unit of a step that moves in units ended (sent false: left out);
    // posts the bar at doneBytes of totalBytes and returns that percent.
    uint32_t PostUnit(UnitSpan span, uint64_t doneBytes, uint64_t totalBytes, bool sent = true) const;
    // The time left as the console's progress line shows it (", about 6 min
    // left"); empty when no update runs.
    static std::string TimeLeftSuffix();
    // The dialog's stop flag (Ctrl+C on the command line); 0 while a step
    // that must not be cut in the middle defers it.
    int IsStopRequested() const;
    // The operator asked the operation to stop, deferred or not.
    bool StopPending() const;

    // While one lives, a stop request waits for the step to end: entering the
    // ROM loader, sending the chip back to its firmware after a cancel.
    class DeferStop {
      public:
        explicit DeferStop(const CShowInfo& info) : m_info(info) { ++m_info.m_iStopDeferred; }
        ~DeferStop() { --m_info.m_iStopDeferred; }
        DeferStop(const DeferStop&) = delete;
        DeferStop& operator=(const DeferStop&) = delete;

      private:
        const CShowInfo& m_info;
    };

    // Failures (1044, 1045) this poster has posted so far, and the last one's
    // number: an operation compares them with what it found at its start.
    uint32_t FailPostCount() const { return m_dwFailPosts; }
    uint32_t LastFailPosted() const { return m_dwLastFail; }
    // Where an operation's attempts begin, for WithdrawFailures: what the exit
    // code held then. Only the poster reads it.
    class AttemptsStart {
        friend class CShowInfo;
        uint32_t m_dwExitCode = 0;
    };
    AttemptsStart StartAttempts() const;
    // An operation that succeeds after an earlier attempt posted a failure
    // ends as its last attempt did: the exit code goes back to what it was at
    // start and the watch drops the failures it holds, so one box shows the
    // result. The console and the log keep what the attempt said.
    void WithdrawFailures(const AttemptsStart& start) const;

  private:
    mutable int m_iStopDeferred = 0;
    void PostTimeLeft(bool always) const;

    mutable uint32_t m_dwFailPosts = 0;
    mutable uint32_t m_dwLeftPosted = 0;
    mutable uint32_t m_dwLastFail = 0;
};

} // namespace korvix
