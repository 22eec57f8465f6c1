// The stop flag that the dialog sets and the running operation polls between
// blocks: the only value the two threads share during an operation.
#pragma once

#include <cstdint>
#include <mutex>

namespace korvix {

class CThreadFlag {
  public:
    void SetStopFlag(uint32_t value) {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_dwStop = value;
    }
    uint32_t GetStopFlag() const {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        return m_dwStop;
    }

  private:
    mutable std::mutex m_stopMutex;
    uint32_t m_dwStop = 0;
};

} // namespace korvix
