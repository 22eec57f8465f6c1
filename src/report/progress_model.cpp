#include "report/progress_model.h"

#include "platform/clock.h"
#include "report/logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace korvix {

uint32_t mark_percent(ProgressMark mark) {
    switch (mark) {
    case ProgressMark::Cleared:
        return 0;
    case ProgressMark::HostOpen:
        return 10;
    case ProgressMark::InRom:
    case ProgressMark::PdIdRead:
        return 20;
    case ProgressMark::PdInitiated:
        return 30;
    case ProgressMark::PdDataSent:
        return 90;
    case ProgressMark::Done:
        return 100;
    }
    return 0;
}

uint32_t unit_percent(UnitSpan span, uint64_t doneBytes, uint64_t totalBytes) {
    struct Span {
        uint32_t from, width;
    };
    Span s{20, 35};
    if (span == UnitSpan::ReadBack) s = {55, 35};
    if (span == UnitSpan::PdWrite) s = {30, 60};
    if (!totalBytes) return s.from;
    return static_cast<uint32_t>(doneBytes * s.width / totalBytes + s.from);
}

StepShown step_shown(Phase step) {
    switch (step) {
    case Phase::EnterRom:
        return {"entering the ROM loader", static_cast<int>(mark_percent(ProgressMark::InRom))};
    case Phase::Erase:
        return {"erasing the flash", static_cast<int>(unit_percent(UnitSpan::Write, 0, 1))};
    case Phase::Write:
        return {"writing the image", static_cast<int>(unit_percent(UnitSpan::Write, 1, 1))};
    case Phase::Verify:
        return {"verifying the image", static_cast<int>(unit_percent(UnitSpan::ReadBack, 1, 1))};
    case Phase::Read:
        return {"reading the flash", static_cast<int>(unit_percent(UnitSpan::ReadBack, 1, 1))};
    case Phase::WriteTag:
        return {"writing the tag", static_cast<int>(mark_percent(ProgressMark::Done))};
    case Phase::Restart:
        return {"restarting the chip", static_cast<int>(mark_percent(ProgressMark::Done))};
    case Phase::ReadVersion:
        return {"reading the version", static_cast<int>(mark_percent(ProgressMark::Done))};
    case Phase::WaitHostPath:
        // Nothing moves until the other program lets go.
        return {"waiting for another Korvix on this host path", 1};
    case Phase::AskFlashSize:
        // Nothing moves until the operator answers.
        return {"waiting for the flash size", 1};
    case Phase::WaitWriter:
        // Another program erases or writes a chip of this machine through another path.
        return {"waiting for another Korvix writing on this machine", 1};
    case Phase::None:
        break;
    }
    return {"", 0};
}

std::string time_left_text(uint32_t seconds) {
    char text[48];
    if (seconds < 10)
        std::snprintf(text, sizeof text, "about %u s left", std::max<uint32_t>(seconds, 1));
    else if (seconds < 58)
        std::snprintf(text, sizeof text, "about %u s left", (seconds + 2) / 5 * 5);
    else if (seconds < 60 * 60 - 30)
        std::snprintf(text, sizeof text, "about %u min left", std::max<uint32_t>((seconds + 30) / 60, 1));
    else {
        // Hours and minutes to 5.
        const uint32_t minutes = (seconds + 150) / 300 * 5;
        std::snprintf(text, sizeof text, "about %u h %u min left", minutes / 60, minutes % 60);
    }
    return text;
}

uint32_t job_seconds_left(uint32_t operationLeftS, uint32_t operationTotalS, int devicesAfter,
                          uint32_t pauseMs) {
    if (devicesAfter <= 0) return operationLeftS;
    const uint64_t each = uint64_t{operationTotalS} + (pauseMs + 999) / 1000;
    return static_cast<uint32_t>(
        std::min<uint64_t>(UINT32_MAX, operationLeftS + each * static_cast<uint64_t>(devicesAfter)));
}

namespace {
std::atomic<ProgressClock> g_clock{nullptr};

const char* step_name(size_t step) {
    const char* text = step_shown(static_cast<Phase>(step)).text;
    return *text ? text : "preparing the path";
}
} // namespace

void set_progress_clock(ProgressClock clock) {
    g_clock.store(clock);
}

uint64_t progress_clock_us() {
    if (ProgressClock clock = g_clock.load()) return clock();
    return platform::tick_count_us();
}

ProgressModel& ProgressModel::Current() {
    static ProgressModel model;
    return model;
}

void ProgressModel::Begin(const TimePlan& plan) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_plan = plan;
    m_active = true;
    m_step = 0;
    m_beganUs = m_stepUs = progress_clock_us();
    m_sent = 0;
    m_wireScale = m_chipScale = 1.0;
    debug_trace("Progress: %s starts at %llu us, %llu ms left\n", step_name(0),
                static_cast<unsigned long long>(m_stepUs),
                static_cast<unsigned long long>(LeftUsLocked(m_stepUs) / 1000));
}

void ProgressModel::Replan(const TimePlan& plan) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_active) return;
    m_plan = plan;
    const uint64_t now = progress_clock_us();
    debug_trace("Progress: replanned at %llu us, %llu ms left\n", static_cast<unsigned long long>(now),
                static_cast<unsigned long long>(LeftUsLocked(now) / 1000));
}

bool ProgressModel::Step(Phase phase) {
    std::lock_guard<std::mutex> lock(m_lock);
    const size_t step = static_cast<size_t>(phase);
    if (!m_active || step == 0 || step >= kPlanSteps) return false;
    const uint64_t now = progress_clock_us();
    const StepTime& erase = m_plan.steps[static_cast<size_t>(Phase::Erase)];
    if (m_step == static_cast<size_t>(Phase::Erase) && erase.chipUs) {
        // The erase is the chip's own time but for its fixed waits and
        // commands: it tells how fast this chip erases and programs.
        const double beyond =
            static_cast<double>(now - m_stepUs) - static_cast<double>(erase.fixedUs - erase.chipUs);
        m_chipScale = std::clamp(beyond / static_cast<double>(erase.chipUs), 0.25, 20.0);
    }
    m_step = step;
    m_stepUs = now;
    m_sent = 0;
    debug_trace("Progress: %s starts at %llu us, %llu ms left\n", step_name(step),
                static_cast<unsigned long long>(m_stepUs),
                static_cast<unsigned long long>(LeftUsLocked(m_stepUs) / 1000));
    return true;
}

void ProgressModel::Unit(bool sent) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_active || !sent) return;
    const uint64_t now = progress_clock_us();
    const StepTime& s = m_plan.steps[m_step];
    if (m_sent++ == 0) m_firstUnitUs = now;
    m_lastUnitUs = now;
    if (m_sent >= 2 && s.unitWireUs) {
        // What the units took beyond the plan's other time is the wire's:
        // the factor carries to the wire of the steps after this one.
        const double rate =
            static_cast<double>(m_lastUnitUs - m_firstUnitUs) / static_cast<double>(m_sent - 1);
        const double scale =
            (rate - static_cast<double>(s.unitOtherUs) - static_cast<double>(s.unitChipUs) * m_chipScale) /
            static_cast<double>(s.unitWireUs);
        m_wireScale = std::clamp(scale, 0.05, 50.0);
    }
    // A line at each tenth of the step's units, for the check against a clock.
    if (s.units >= 10 && m_sent % (s.units / 10) == 0 && m_sent <= s.units)
        debug_trace("Progress: %s unit %llu of %llu at %llu us, %llu ms left\n", step_name(m_step),
                    static_cast<unsigned long long>(m_sent), static_cast<unsigned long long>(s.units),
                    static_cast<unsigned long long>(now),
                    static_cast<unsigned long long>(LeftUsLocked(now) / 1000));
}

void ProgressModel::End() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_active) return;
    m_active = false;
    debug_trace("Progress: the operation ends at %llu us (wire x%.2f, chip x%.2f)\n",
                static_cast<unsigned long long>(progress_clock_us()), m_wireScale, m_chipScale);
}

bool ProgressModel::Active() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_active;
}

uint64_t ProgressModel::LeftUs() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return LeftUsLocked(progress_clock_us());
}

uint64_t ProgressModel::TotalUs() const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_active) return 0;
    const uint64_t now = progress_clock_us();
    return now - m_beganUs + LeftUsLocked(now);
}

double ProgressModel::WireScale() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_wireScale;
}

double ProgressModel::ChipScale() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chipScale;
}

uint64_t ProgressModel::LeftUsLocked(uint64_t now) const {
    if (!m_active) return 0;
    const StepTime& s = m_plan.steps[m_step];
    uint64_t left = 0;
    if (s.units && m_sent >= 2) {
        // The units go at the rate measured so far.
        const uint64_t rate = (m_lastUnitUs - m_firstUnitUs) / (m_sent - 1);
        const uint64_t units = s.units > m_sent ? s.units - m_sent : 0;
        const uint64_t since = now - m_lastUnitUs;
        left = units * rate > since ? units * rate - since : 0;
    } else {
        const uint64_t planned = s.Us(m_wireScale, m_chipScale), since = now - m_stepUs;
        left = planned > since ? planned - since : 0;
    }
    for (size_t i = m_step + 1; i < kPlanSteps; ++i)
        left += m_plan.steps[i].Us(m_wireScale, m_chipScale);
    return left;
}

uint32_t operation_seconds_left() {
    return static_cast<uint32_t>((ProgressModel::Current().LeftUs() + 999999) / 1000000);
}

uint32_t operation_seconds_total() {
    return static_cast<uint32_t>((ProgressModel::Current().TotalUs() + 999999) / 1000000);
}

} // namespace korvix
