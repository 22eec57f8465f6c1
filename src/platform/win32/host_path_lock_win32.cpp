// A named mutex in the session's namespace: "Local\<name>". A mutex left by a
// process that died is abandoned, and the next wait takes it.
#include "platform/host_path_lock.h"

#include "platform/win32/wide.h"

#include <windows.h>

namespace korvix::platform {
namespace {

HANDLE handle_of(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

HostPathLock::HostPathLock(std::string name) : m_name(std::move(name)) {
    m_where = "Local\\" + m_name;
}

HostPathLock::~HostPathLock() {
    unlock();
    if (m_handle != -1) CloseHandle(handle_of(m_handle));
}

HostPathLock::Result HostPathLock::try_lock() {
    if (m_locked) return Result::Locked;
    if (!valid_name(m_name)) {
        m_error = ERROR_INVALID_NAME;
        return Result::Error;
    }
    if (m_handle == -1) {
        bool ok = false;
        const std::wstring wide = widen(m_where, &ok);
        if (!ok) {
            m_error = ERROR_INVALID_NAME;
            return Result::Error;
        }
        HANDLE h = CreateMutexW(nullptr, FALSE, wide.c_str());
        if (!h) {
            m_error = GetLastError();
            return Result::Error;
        }
        m_handle = reinterpret_cast<intptr_t>(h);
    }
    switch (WaitForSingleObject(handle_of(m_handle), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        m_locked = true;
        return Result::Locked;
    case WAIT_TIMEOUT:
        return Result::Busy;
    default:
        m_error = GetLastError();
        return Result::Error;
    }
}

void HostPathLock::unlock() {
    if (!m_locked) return;
    ReleaseMutex(handle_of(m_handle));
    m_locked = false;
}

} // namespace korvix::platform
