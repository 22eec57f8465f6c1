// Driver packages installed for the length of one operation and uninstalled
// on every way out of it.
#pragma once

#include "device/devflow.h"
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvix {

class [[nodiscard]] InstalledDrivers {
  public:
    enum class Package { Billboard, Spb };
    using ReadIds = std::function<void(std::vector<std::string>&)>;

    InstalledDrivers(CDevFlow& device, Package package) : m_device(device), m_package(package) {}
    InstalledDrivers(const InstalledDrivers&) = delete;
    InstalledDrivers& operator=(const InstalledDrivers&) = delete;
    ~InstalledDrivers() {
        if (m_readAgain) {
            m_ids.clear();
            m_readAgain(m_ids);
        }
        // The installer's exit code is not looked at either way.
        for (const std::string& id : m_ids)
            (void)(m_package == Package::Spb ? m_device.UnInstallSPBDriver(id)
                                             : m_device.UnInstallBillBoardDriver(id));
        if (m_waitAfterMs) platform::sleep_ms(m_waitAfterMs);
    }

    // Installs the package for every id (empty ones skipped when asked); the
    // same ids are uninstalled at the end. False, with the failure posted,
    // when an install was refused: the operation goes no further.
    [[nodiscard]] bool Install(std::vector<std::string> ids, bool skipEmpty = false) {
        m_ids = std::move(ids);
        for (const std::string& id : m_ids)
            if ((!skipEmpty || !id.empty()) && !InstallOne(id)) return false;
        return true;
    }
    // One more install that is not undone (the installer's own lookup of an empty id).
    [[nodiscard]] int InstallOne(const std::string& id) {
        return m_package == Package::Spb ? m_device.InstallSPBDriver(id)
                                         : m_device.InstallBillBoardDriver(id);
    }
    // The uninstall takes the ids as read again at that moment.
    void ReadIdsAgainBeforeUninstall(ReadIds read) { m_readAgain = std::move(read); }
    // A settling wait after the uninstall.
    void WaitAfterUninstall(uint32_t ms) { m_waitAfterMs = ms; }

  private:
    CDevFlow& m_device;
    Package m_package;
    std::vector<std::string> m_ids;
    ReadIds m_readAgain;
    uint32_t m_waitAfterMs = 0;
};

} // namespace korvix
