#include "report/show_info.h"

#include "report/console_writer.h"
#include "report/messages.h"
#include "report/operation_watch.h"
#include "platform/interrupt.h"

#include <atomic>
#include <cctype>

namespace korvix {
namespace {
std::atomic<UiSink*> g_sink{nullptr};
}

void set_ui_sink(UiSink* sink) {
    g_sink.store(sink);
}
UiSink* ui_sink() {
    return g_sink.load();
}

void CShowInfo::PostToUI(uint32_t message, uintptr_t wparam, intptr_t lparam) const {
    if (message == UM_PROGRESS) {
        PostProgress(ProgressNote(static_cast<uint32_t>(wparam)));
        return;
    }
    // An operation that fails after the operator asked it to stop (the
    // dialog's Cancel, Ctrl+C on the command line) ended because of that: it
    // is recorded as a cancel, whichever step it stopped in.
    if (message == UM_FAIL && StopPending()) wparam = msg::CancelledByOperator;
    if (message == UM_FAIL || message == UM_LOAD_LIB_FAIL) {
        g_dwErrorCode = static_cast<uint32_t>(wparam);
        ++m_dwFailPosts;
        m_dwLastFail = static_cast<uint32_t>(wparam);
    }
    if (OperationWatch* watch = OperationWatch::Current()) {
        if (message == UM_PHASE) watch->NotePhase(static_cast<Phase>(wparam));
        if (watch->Hold(message, wparam, lparam)) return;
    }
    if (UiSink* sink = g_sink.load()) sink->Post(message, wparam, lparam);
}

void CShowInfo::HandBackFailure(uint32_t id) const {
    g_dwErrorCode = id;
    if (OperationWatch* watch = OperationWatch::Current()) watch->NoteFailure(id);
}

void CShowInfo::PostProgress(const ProgressNote& note) const {
    ProgressNote shown = note;
    if (ProgressModel::Current().Active()) shown.secondsLeft = operation_seconds_left();
    if (OperationWatch* watch = OperationWatch::Current()) watch->NoteProgress(shown);
    if (UiSink* sink = g_sink.load()) sink->Post(UM_PROGRESS, shown.percent, 0);
}

void CShowInfo::PostPhase(Phase phase) const {
    PostToUI(UM_PHASE, static_cast<uintptr_t>(phase));
    if (!ProgressModel::Current().Step(phase)) return;
    PostTimeLeft(true);
    // The command line's progress line names the step and the time left.
    const std::string step = step_shown(phase).text;
    if (!step.empty())
        console_print(std::string(1, static_cast<char>(std::toupper(step[0]))) + step.substr(1) +
                          TimeLeftSuffix() + ".",
                      true);
}

void CShowInfo::PostMark(ProgressMark mark) const {
    PostToUI(UM_PROGRESS, mark_percent(mark));
}

uint32_t CShowInfo::PostUnit(UnitSpan span, uint64_t doneBytes, uint64_t totalBytes, bool sent) const {
    const uint32_t percent = unit_percent(span, doneBytes, totalBytes);
    ProgressModel::Current().Unit(sent);
    PostProgress(ProgressNote(percent, doneBytes, totalBytes));
    PostTimeLeft(false);
    return percent;
}

void CShowInfo::PostTimeLeft(bool always) const {
    ProgressModel& model = ProgressModel::Current();
    if (!model.Active()) return;
    const uint32_t left = operation_seconds_left();
    if (!always && left == m_dwLeftPosted) return;
    m_dwLeftPosted = left;
    PostToUI(UM_TIME_LEFT, left, static_cast<intptr_t>(operation_seconds_total()));
}

std::string CShowInfo::TimeLeftSuffix() {
    if (!ProgressModel::Current().Active()) return {};
    return ", " + time_left_text(operation_seconds_left());
}

CShowInfo::AttemptsStart CShowInfo::StartAttempts() const {
    AttemptsStart start;
    start.m_dwExitCode = g_dwErrorCode.load();
    return start;
}

void CShowInfo::WithdrawFailures(const AttemptsStart& start) const {
    g_dwErrorCode = start.m_dwExitCode;
    if (OperationWatch* watch = OperationWatch::Current()) watch->WithdrawFailures();
}

int CShowInfo::IsStopRequested() const {
    if (m_iStopDeferred) return 0;
    return StopPending() ? 1 : 0;
}

bool CShowInfo::StopPending() const {
    UiSink* sink = g_sink.load();
    if (sink) return sink->StopRequested() != 0;
    return platform::interrupt_requested();
}

} // namespace korvix
