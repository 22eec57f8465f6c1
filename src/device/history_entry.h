// The history record of one device operation, for both modes: started before
// the operation, written when it returns and before its result is let through
// to the dialog.
#pragma once

#include "device/devflow.h"
#include "report/history.h"
#include "report/operation_watch.h"

#include <cstdint>
#include <functional>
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
    HistoryEntry(CDevFlow& device, OperationContext context);
    ~HistoryEntry();
    HistoryEntry(const HistoryEntry&) = delete;
    HistoryEntry& operator=(const HistoryEntry&) = delete;

    // The operation returned result (nonzero: success): writes the record,
    // says once when it cannot, then lets the held result messages through.
    void Finish(int result);

  private:
    HistoryRecord Build(int result) const;
    // The failure's identifier, 0 when the operation succeeded.
    uint32_t FailureId(int result) const;

    CDevFlow& m_device;
    OperationContext m_context;
    OperationWatch m_watch;
    std::string m_time;
    uint32_t m_startMs;
    uint32_t m_errorAtStart;
    bool m_finished = false;
};

} // namespace korvix
