// flock on <runtime folder>/<name>.lock. The runtime folder is
// $XDG_RUNTIME_DIR (the user's own, mode 0700) when it is a folder, else
// /tmp (a session whose runtime folder was never made); the file is never
// reached through a symbolic link and must be a regular file of this user, so
// nobody can point the lock elsewhere or hold it for us.
#include "platform/host_path_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvix::platform {
namespace {

std::string runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute folder that is there; anything else falls back, or
    // every operation would fail for want of a folder nobody made.
    struct stat st {};
    if (dir && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return "/tmp";
}

} // namespace

HostPathLock::HostPathLock(std::string name) : m_name(std::move(name)) {
    m_where = runtime_dir() + "/" + m_name + ".lock";
}

HostPathLock::~HostPathLock() {
    unlock();
}

HostPathLock::Result HostPathLock::try_lock() {
    if (m_locked) return Result::Locked;
    if (!valid_name(m_name)) {
        m_error = EINVAL;
        return Result::Error;
    }
    if (m_handle < 0) {
        // O_NONBLOCK: a FIFO planted under the name must not hang the open.
        const int fd =
            ::open(m_where.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            m_error = static_cast<uint32_t>(errno);
            return Result::Error;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            m_error = EPERM;
            ::close(fd);
            return Result::Error;
        }
        m_handle = fd;
    }
    if (::flock(static_cast<int>(m_handle), LOCK_EX | LOCK_NB) == 0) {
        m_locked = true;
        return Result::Locked;
    }
    if (errno == EWOULDBLOCK || errno == EINTR) return Result::Busy;
    m_error = static_cast<uint32_t>(errno);
    return Result::Error;
}

void HostPathLock::unlock() {
    // The file stays: removing it would let a waiter lock a file that a third
    // process then no longer finds under the name.
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
    m_handle = -1;
    m_locked = false;
}

} // namespace korvix::platform
