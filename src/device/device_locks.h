// The locks a device operation holds so that two programs never drive one chip
// at once: one writer per host path, and one writer per machine.
#pragma once

#include "flow/mpflow.h"
#include "platform/host_path_lock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace korvix {

// One writer per host path: the lock an operation holds from before its first
// library call to its close, so that two programs never drive one chip at
// once. Every path through the maker's hub (the USB Billboard and hub paths,
// CC, the SM-bus cable) shares "Hub"; the HID-to-I2C bridge has "HidI2c";
// every path over the machine's own buses (PCH SM bus, SPB, the ITE mailbox,
// the embedded controllers) shares "Platform", since they reach the same
// controllers through the same EC and SM bus. scope: HostPathLockScope().
std::string host_path_lock_name(uint8_t busClass, const HostPath& host, const std::string& scope);
// How long a second program waits for the path before it gives up (41518),
// and how often it tries meanwhile; scaled like every wait.
constexpr uint32_t kHostPathWaitMs = 30000;
constexpr uint32_t kHostPathPollMs = 250;
// One writer per machine: two host paths can reach one controller (the SM-bus
// cable and the PCH SM bus, HID-to-I2C and the PCH SM bus, CC and an EC path),
// so an erase or a write also holds this lock, taken after the host path's
// (always in that order: two programs cannot hold one each and wait for the
// other). It waits and gives up as the host path does: 43076 after the wait,
// 43077 when it cannot be made.
std::string writer_lock_name(const std::string& scope);

// The two locks of one device object. Nested holds take a lock once.
class DeviceLocks {
  public:
    // session: its host path and lock scope, and the poster of the wait's
    // phase, the operator's stop and the failures.
    explicit DeviceLocks(const CMpFlow& session) : m_session(session) {}
    DeviceLocks(const DeviceLocks&) = delete;
    DeviceLocks& operator=(const DeviceLocks&) = delete;

    // Held for an operation that reaches the chip. False when the lock was
    // not had: the failure (41518 after the wait, 41519 when the lock cannot
    // be made) is posted and the operation must end without a library call.
    class HostPathHold {
      public:
        explicit HostPathHold(DeviceLocks& locks)
            : m_locks(locks), m_bHeld(locks.Take(locks.m_hostPath, kHostPathRoad)) {}
        ~HostPathHold() {
            if (m_bHeld) m_locks.Release(m_locks.m_hostPath);
        }
        HostPathHold(const HostPathHold&) = delete;
        HostPathHold& operator=(const HostPathHold&) = delete;
        explicit operator bool() const { return m_bHeld; }

      private:
        DeviceLocks& m_locks;
        bool m_bHeld;
    };

    // Held for an operation that erases or writes a chip: the host path, then
    // the machine's writer lock; released in the other order. False when
    // either was not had (its failure posted): the operation must end without
    // a library call.
    class WriterHold {
      public:
        explicit WriterHold(DeviceLocks& locks)
            : m_path(locks), m_locks(locks), m_bHeld(m_path && locks.Take(locks.m_writer, kWriterRoad)) {}
        ~WriterHold() {
            if (m_bHeld) m_locks.Release(m_locks.m_writer);
        }
        WriterHold(const WriterHold&) = delete;
        WriterHold& operator=(const WriterHold&) = delete;
        explicit operator bool() const { return m_bHeld; }

      private:
        HostPathHold m_path;
        DeviceLocks& m_locks;
        bool m_bHeld;
    };

  private:
    // What a held lock is called and what it says while it waits and when it
    // gives up.
    struct LockRoad {
        std::string (*name)(const CMpFlow& session, const std::string& scope);
        bool quietWhenFree; // a lock taken at once writes no log lines
        const char* logScope;
        const char* waitingLine; // console, once, when it has to wait
        Phase waitPhase;
        uint32_t busyId;  // still held by another after the wait
        uint32_t errorId; // the lock could not be made
    };
    static const LockRoad kHostPathRoad, kWriterRoad;
    // One lock and how many holds of this device object share it.
    struct Held {
        int holds = 0;
        std::unique_ptr<platform::HostPathLock> lock; // null where no lock is scoped
    };
    // The lock of name, waiting up to kHostPathWaitMs for another holder;
    // null with the failure posted when it was not had.
    std::unique_ptr<platform::HostPathLock> TakeNamedLock(const std::string& name, const LockRoad& road);
    // A nested hold takes the lock once; false when it was not had.
    [[nodiscard]] bool Take(Held& held, const LockRoad& road);
    void Release(Held& held);

    const CMpFlow& m_session;
    Held m_hostPath, m_writer;
};

} // namespace korvix
