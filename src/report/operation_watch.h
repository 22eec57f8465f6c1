// Watches one operation on the thread that runs it, for its history record:
// holds the operation's result messages back until the record is written (so
// the record exists before the dialog shows the result), and notes the steps
// it reached and the firmware versions the chip reported.
#pragma once

#include "report/messages.h"
#include "report/show_info.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

// Told of the steps and the progress of the watched operation (the events).
class OperationListener {
  public:
    virtual ~OperationListener() = default;
    virtual void OnPhase(Phase phase) = 0;
    virtual void OnProgress(const ProgressNote& note) = 0;
};

class OperationWatch {
  public:
    // Becomes this thread's watch until destroyed (watches do not nest: an
    // inner one leaves the outer in charge).
    OperationWatch();
    ~OperationWatch();
    OperationWatch(const OperationWatch&) = delete;
    OperationWatch& operator=(const OperationWatch&) = delete;

    // The watch of the calling thread, if any.
    static OperationWatch* Current();

    // The result messages (failures and success): true when held back.
    bool Hold(uint32_t message, uintptr_t wparam, intptr_t lparam);
    void NotePhase(Phase phase);
    void NoteProgress(const ProgressNote& note);
    // Null: nobody listens.
    void SetListener(OperationListener* listener) { m_listener = listener; }
    void NoteVersion(const std::string& version);
    // What the tool saw when the operation failed ("the image has no tag
    // block"); the last one noted stands.
    void NoteReason(const std::string& reason) { m_reason = reason; }
    // A failure the operation hands back without posting it (a command-line
    // operation the device class does not have): the record's outcome.
    void NoteFailure(uint32_t id) { m_lastFailure = id; }
    // Forgets the failures posted so far: an attempt that failed was
    // followed by one that succeeded. Those already released stay shown.
    void WithdrawFailures();
    // Posts what was held, in order, to the sink open now; later ones go at once.
    void Release();

    // The last failure posted, 0 when none; the success posted, 0 when none.
    uint32_t LastFailure() const { return m_lastFailure; }
    uint32_t Success() const { return m_success; }
    std::string VersionBefore() const { return m_versionBefore; }
    std::string VersionAfter() const { return m_versionAfter; }
    std::string Reason() const { return m_reason; }

  private:
    struct Held {
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };
    bool m_active = false;
    OperationListener* m_listener = nullptr;
    bool m_released = false;
    bool m_wrote = false;     // an erase or write step was reached
    bool m_restarted = false; // and the version check after the restart
    std::vector<Held> m_held;
    uint32_t m_lastFailure = 0;
    uint32_t m_success = 0;
    std::string m_versionBefore, m_versionAfter;
    std::string m_reason;
};

// The chip answered its status block naming this version ("ROM code" or
// "high.low"; empty says nothing): the calling thread's watch, if any, notes it.
void note_chip_version(const std::string& version);
// Why the step failing now failed, in the tool's words: the calling thread's
// watch, if any, notes it for the operation's result.
void note_failure_reason(const std::string& reason);

} // namespace korvix
