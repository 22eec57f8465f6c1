#include "report/show_info.h"

#include "report/messages.h"
#include "report/operation_watch.h"
#include "platform/interrupt.h"

#include <atomic>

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

void CShowInfo::PostProgress(const ProgressNote& note) const {
    if (OperationWatch* watch = OperationWatch::Current()) watch->NoteProgress(note);
    if (UiSink* sink = g_sink.load()) sink->Post(UM_PROGRESS, note.percent, 0);
}

void CShowInfo::WithdrawFailures(uint32_t errorBefore) const {
    g_dwErrorCode = errorBefore;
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
