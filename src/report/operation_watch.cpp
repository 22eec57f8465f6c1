#include "report/operation_watch.h"

#include "report/show_info.h"

namespace korvix {
namespace {

thread_local OperationWatch* t_watch = nullptr;

} // namespace

OperationWatch::OperationWatch() {
    if (t_watch) return;
    t_watch = this;
    m_active = true;
}

OperationWatch::~OperationWatch() {
    Release();
    if (m_active) t_watch = nullptr;
}

OperationWatch* OperationWatch::Current() {
    return t_watch;
}

bool OperationWatch::Hold(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == UM_FAIL || message == UM_LOAD_LIB_FAIL)
        m_lastFailure = static_cast<uint32_t>(wparam);
    else if (message == UM_SUCCESS)
        m_success = static_cast<uint32_t>(wparam);
    else
        return false;
    if (m_released) return false;
    m_held.push_back({message, wparam, lparam});
    return true;
}

void OperationWatch::NotePhase(Phase phase) {
    if ((phase == Phase::Erase || phase == Phase::Write) && !m_wrote) {
        m_wrote = true;
        m_versionAfter.clear(); // what was read before no longer stands
    }
    // The restart step still talks to the ROM loader; the version check after it does not.
    if (m_wrote && phase == Phase::ReadVersion) m_restarted = true;
    if (m_listener) m_listener->OnPhase(phase);
}

void OperationWatch::NoteProgress(const ProgressNote& note) {
    if (m_listener) m_listener->OnProgress(note);
}

void OperationWatch::NoteVersion(const std::string& version) {
    if (version.empty()) return;
    if (!m_wrote && m_versionBefore.empty()) m_versionBefore = version;
    // A version read while the new image is being written is neither.
    if (!m_wrote || m_restarted) m_versionAfter = version;
}

void OperationWatch::WithdrawFailures() {
    m_lastFailure = 0;
    m_reason.clear();
    std::erase_if(m_held,
                  [](const Held& h) { return h.message == UM_FAIL || h.message == UM_LOAD_LIB_FAIL; });
}

void OperationWatch::Release() {
    if (m_released) return;
    m_released = true;
    if (UiSink* sink = ui_sink())
        for (const Held& h : m_held)
            sink->Post(h.message, h.wparam, h.lparam);
    m_held.clear();
}

void note_chip_version(const std::string& version) {
    if (t_watch) t_watch->NoteVersion(version);
}

void note_failure_reason(const std::string& reason) {
    if (t_watch) t_watch->NoteReason(reason);
}

} // namespace korvix
