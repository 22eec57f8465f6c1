// Scoped undo for the flow steps: what a step turns on is turned off again on
// every way out, so an early return cannot leave the chip or the device object
// in the middle of a step.
#pragma once

#include "flow/mpflow.h"

#include <cstdint>
#include <utility>

namespace korvix {

// Runs undo when the scope ends, unless dismissed first.
template <class Undo> class [[nodiscard]] ScopeExit {
  public:
    explicit ScopeExit(Undo undo) : m_undo(std::move(undo)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (m_armed) m_undo();
    }
    void dismiss() { m_armed = false; }

  private:
    Undo m_undo;
    bool m_armed = true;
};

// Vendor-command mode 3 (the flash commands) for a scope; mode 1 again on
// every exit. Device: the path's own enable (MP_SM_Enable_VDCMD); Hub: the
// hub's plain export. Always: mode 1 follows a refused mode 3 too (a step
// that goes on regardless); IfEntered: a refusal leaves nothing to undo.
class [[nodiscard]] FlashCommandMode {
  public:
    enum class Path { Device, Hub };
    enum class Leave { Always, IfEntered };
    explicit FlashCommandMode(CMpFlow& flow, Path path = Path::Device, Leave leave = Leave::Always)
        : m_flow(flow), m_path(path) {
        m_entered = Enable(3) != 0;
        m_armed = m_entered || leave == Leave::Always;
    }
    FlashCommandMode(const FlashCommandMode&) = delete;
    FlashCommandMode& operator=(const FlashCommandMode&) = delete;
    ~FlashCommandMode() {
        // The result of leaving is not a step's result: the mode is left
        // whatever the step did, and a failure shows on the next command.
        if (m_armed) (void)Enable(1);
    }
    // Whether mode 3 was accepted.
    bool entered() const { return m_entered; }
    // Mode 1 is not sent at the end of the scope.
    void dismiss() { m_armed = false; }

  private:
    int Enable(uint8_t mode) {
        return m_path == Path::Device ? m_flow.MP_SM_Enable_VDCMD(mode) : m_flow.Hub().HH_VdCmdEnable(mode);
    }
    CMpFlow& m_flow;
    Path m_path;
    bool m_entered = false;
    bool m_armed = true;
};

// The chip's download slave address for a scope: put back (the download
// mode first) on every exit. A failure to leave is traced with who (not
// without it); the step's result stands. Reopen::First: with the slave
// address switch the chip has reset meanwhile, so the device is closed, given
// 3000 ms and opened again before (the open's result shows in the calls).
class [[nodiscard]] DownloadSlave {
  public:
    enum class Reopen { No, First };
    DownloadSlave(CMpFlow& flow, const char* who, Reopen reopen = Reopen::No)
        : m_flow(flow), m_who(who), m_reopen(reopen) {}
    DownloadSlave(const DownloadSlave&) = delete;
    DownloadSlave& operator=(const DownloadSlave&) = delete;
    ~DownloadSlave() { (void)m_flow.LeaveDownloadSlave(m_who, m_reopen == Reopen::First); }

  private:
    CMpFlow& m_flow;
    const char* m_who;
    Reopen m_reopen;
};

// The pins of "GPIO Control" for a flash update (when on): GPIO 5 low and
// GPIO 7 high while it runs, back to GPIO 5 high and GPIO 7 low at the end of
// the scope once Done() said the image is in. A failed update leaves them as
// the update set them, as the product does; the next attempt sets them again.
class [[nodiscard]] UpdatePins {
  public:
    UpdatePins(CMpFlow& flow, bool on) : m_flow(flow), m_on(on) { Set(0, 1); }
    UpdatePins(const UpdatePins&) = delete;
    UpdatePins& operator=(const UpdatePins&) = delete;
    ~UpdatePins() {
        if (m_done) Set(1, 0);
    }
    void Done() { m_done = true; }

  private:
    void Set(uint8_t gpio5, uint8_t gpio7) {
        if (!m_on) return;
        m_flow.MP_SetGpio(5, gpio5);
        m_flow.MP_SetGpio(7, gpio7);
    }
    CMpFlow& m_flow;
    bool m_on;
    bool m_done = false;
};

// The EC bridge of the device's host path for a scope: entered when built
// (MP_EC_Init), left on every exit (MP_EC_Uninit). It is left after a failed
// enter too: an EC switched half way is switched back.
class [[nodiscard]] EcBridge {
  public:
    explicit EcBridge(CMpFlow& flow) : m_flow(flow), m_entered(flow.MP_EC_Init() != 0) {}
    EcBridge(const EcBridge&) = delete;
    EcBridge& operator=(const EcBridge&) = delete;
    ~EcBridge() { (void)m_flow.MP_EC_Uninit(); }
    // Whether the EC was prepared.
    explicit operator bool() const { return m_entered; }

  private:
    CMpFlow& m_flow;
    bool m_entered;
};

// A flag of the device object that is set (to on) for the length of an
// operation, and clear after it.
class [[nodiscard]] ScopedFlag {
  public:
    explicit ScopedFlag(bool& flag, bool on = true) : m_flag(flag) { m_flag = on; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;
    ~ScopedFlag() { m_flag = false; }

  private:
    bool& m_flag;
};

} // namespace korvix
