#include "device/device_locks.h"

#include "report/console_writer.h"
#include "report/logger.h"
#include "report/messages.h"
#include "platform/clock.h"
#include "platform/system.h"

namespace korvix {

std::string host_path_lock_name(uint8_t busClass, const HostPath& host, const std::string& scope) {
    const char* family = host.handle->lockFamily;
    if (busClass == BUS_CLASS_USB || busClass == BUS_CLASS_CC) family = "Hub";
    std::string name = std::string("Korvix.HostPath.") + family;
    if (!scope.empty()) name += "." + scope;
    return name;
}

std::string writer_lock_name(const std::string& scope) {
    std::string name = "Korvix.Writer";
    if (!scope.empty()) name += "." + scope;
    return name;
}

const DeviceLocks::LockRoad DeviceLocks::kHostPathRoad = {
    [](const CMpFlow& session, const std::string& scope) {
        return host_path_lock_name(session.BusClass(), session.Host(), scope);
    },
    false,
    "CDevFlow::TakeHostPath",
    "Another Korvix is using this host path; waiting ...\r\n",
    Phase::WaitHostPath,
    msg::HostPathBusy,
    msg::HostPathLockFail};
// Said only when another program holds it: an update on its own writes the
// log it always wrote.
const DeviceLocks::LockRoad DeviceLocks::kWriterRoad = {
    [](const CMpFlow&, const std::string& scope) { return writer_lock_name(scope); },
    true,
    "CDevFlow::TakeWriter",
    "Another Korvix is writing a chip on this machine; waiting ...\r\n",
    Phase::WaitWriter,
    msg::WriterBusy,
    msg::WriterLockFail};

std::unique_ptr<platform::HostPathLock> DeviceLocks::TakeNamedLock(const std::string& name,
                                                                   const LockRoad& road) {
    auto lock = std::make_unique<platform::HostPathLock>(name);
    using Result = platform::HostPathLock::Result;
    Result result = lock->try_lock();
    if (result == Result::Locked && road.quietWhenFree) return lock;
    LogScope log(LOG_DEVICE, road.logScope);
    if (result == Result::Busy) {
        console_print(road.waitingLine);
        m_session.PostPhase(road.waitPhase);
        log.Log("%s is held by another Korvix: waiting up to %u ms\n", lock->where().c_str(),
                static_cast<unsigned>(kHostPathWaitMs));
        const uint32_t start = platform::tick_count();
        while (result == Result::Busy && platform::tick_count() - start < kHostPathWaitMs &&
               !m_session.IsStopRequested()) {
            platform::idle_ms(kHostPathPollMs);
            result = lock->try_lock();
        }
    }
    if (result != Result::Locked) {
        if (result == Result::Error)
            log.Log("Cannot lock %s: %s\n", lock->where().c_str(),
                    platform::system_error_text(lock->error()).c_str());
        else
            log.Log("%s still held by another Korvix: nothing done\n", lock->where().c_str());
        m_session.PostToUI(UM_FAIL, result == Result::Busy ? road.busyId : road.errorId);
        return nullptr;
    }
    log.Log("Holding %s\n", lock->where().c_str());
    return lock;
}

bool DeviceLocks::Take(Held& held, const LockRoad& road) {
    if (held.holds > 0) {
        ++held.holds;
        return true;
    }
    if (const std::optional<std::string> scope = m_session.HostPathLockScope()) {
        held.lock = TakeNamedLock(road.name(m_session, *scope), road);
        if (!held.lock) return false;
    }
    held.holds = 1;
    return true;
}

void DeviceLocks::Release(Held& held) {
    if (--held.holds > 0) return;
    held.lock.reset();
}

} // namespace korvix
