// The history record of one device operation, for both modes: started before
// the operation, written when it returns and before its result is let through
// to the dialog.
#pragma once

#include "device/devflow.h"
#include "report/events.h"
#include "report/history.h"
#include "report/operation_watch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvix {

struct OperationContext {
    bool dialog = false;
    std::optional<uint32_t> busType; // none for a command naming a bus class
    int device = 1;                  // 1 or 2
    std::string operation;           // "update", "read", "erase", "version", "status"
    std::string imagePath;           // what the operation was asked to write or read into
    // Told a failure's identifier and its advice (failure_advice) before the
    // result is let through: the dialog's box says the same as the record.
    std::function<void(uint32_t id, const std::string& advice)> onFailure;
};

// The history's name for a command-line operation code; empty for none.
std::string history_operation(char command);

class HistoryEntry {
  public:
    // job: the part of the job the operation is (the dialog's two-device
    // pass); by default a job of its own.
    HistoryEntry(CDevFlow& device, OperationContext context, JobPart job = {});
    ~HistoryEntry();
    HistoryEntry(const HistoryEntry&) = delete;
    HistoryEntry& operator=(const HistoryEntry&) = delete;

    // The operation returned result (nonzero: success): writes the record
    // and the end event, says once when it cannot, then lets the held result
    // messages through.
    void Finish(int result);

  private:
    // The failure's identifier the operation posted or handed back, 0 when
    // it reported none.
    uint32_t FailureId() const;
    // The record's fields that the start knows.
    HistoryRecord Describe() const;
    // The whole record; exitCode gets what the operation gives the exit code.
    HistoryRecord Build(int result, uint32_t* exitCode) const;

    CDevFlow& m_device;
    OperationContext m_context;
    OperationWatch m_watch;
    std::unique_ptr<OperationEvents> m_events; // none while the events are off
    std::string m_time;
    uint32_t m_startMs;
    bool m_finished = false;
};

} // namespace korvix
