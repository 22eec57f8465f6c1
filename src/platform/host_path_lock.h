// A lock between processes, named after a host path: a session mutex on
// Windows ("Local\<name>"), an flock on a file of that name in the user's
// runtime folder elsewhere. Each handle is its own holder: on Linux two handles
// of one name exclude each other even in one thread; a Windows mutex is
// recursive for the thread that owns it, so there they exclude across threads
// and processes only.
#pragma once

#include <cstdint>
#include <string>

namespace korvix::platform {

class HostPathLock {
  public:
    enum class Result { Locked, Busy, Error };

    // name: letters, digits, '.', '-' and '_' only (anything else is an Error
    // at try_lock): it must not name a path of its own.
    explicit HostPathLock(std::string name);
    ~HostPathLock();
    HostPathLock(const HostPathLock&) = delete;
    HostPathLock& operator=(const HostPathLock&) = delete;

    // Never waits. Locked also when this handle holds the lock already.
    Result try_lock();
    void unlock();
    bool locked() const { return m_locked; }

    // Where the lock lives (mutex name or file path), for log lines.
    const std::string& where() const { return m_where; }
    // The system's error code of the last Error.
    uint32_t error() const { return m_error; }

    static bool valid_name(const std::string& name);

  private:
    std::string m_name;
    std::string m_where;
    uint32_t m_error = 0;
    bool m_locked = false;
    intptr_t m_handle = -1; // file descriptor, or the mutex HANDLE
};

} // namespace korvix::platform
