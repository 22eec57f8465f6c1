// One model of an operation's progress: its named steps, the share of the bar
// each one takes (the percentages the flows post), and the time left, planned
// from the path's rules (report/update_plan.h) and corrected by the rate the
// units are measured to go at. The flows advance it through CShowInfo; the
// dialog, the console and the events read it.
#pragma once

#include "report/messages.h"
#include "report/update_plan.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace korvix {

// Points of an operation where the bar stands at a fixed value.
enum class ProgressMark : uint8_t {
    Cleared,     // 0: nothing done, or a failed erase
    HostOpen,    // 10: the host path is open
    InRom,       // 20: the chip runs its ROM loader
    PdIdRead,    // 20: the PD 3.0 update knows the firmware id
    PdInitiated, // 30: the PD 3.0 update was initiated
    PdDataSent,  // 90: every block of the PD 3.0 update was sent
    Done,        // 100: the operation succeeded
};
uint32_t mark_percent(ProgressMark mark);

// The steps that move in units, by their share of the bar: the write 20 to
// 55, the read-back and the flash read 55 to 90, the PD 3.0 update's blocks
// 30 to 90.
enum class UnitSpan : uint8_t { Write, ReadBack, PdWrite };
// Where the span starts plus its width times the share done, as integer percent.
uint32_t unit_percent(UnitSpan span, uint64_t doneBytes, uint64_t totalBytes);

// The name of a step on the status line ("writing the image") and how far the
// bar may creep while it runs: never up to what the step's end posts.
struct StepShown {
    const char* text;
    int ceiling;
};
StepShown step_shown(Phase step);

// "about 40 s left", "about 6 min left", "about 2 h 35 min left": seconds under
// a minute (to 5 s above 10 s), whole minutes under an hour, then hours and
// minutes to 5.
std::string time_left_text(uint32_t seconds);

// The seconds left for a whole job of devices in turn: what is left of this
// device's operation, and for each device after it a whole operation
// (estimated as this one's total) and the pause before it.
uint32_t job_seconds_left(uint32_t operationLeftS, uint32_t operationTotalS, int devicesAfter,
                          uint32_t pauseMs);

// Where the model reads the time: the platform's tick count, or the
// simulator's virtual clock when the simulated libraries are loaded.
using ProgressClock = uint64_t (*)();
void set_progress_clock(ProgressClock clock); // null: the platform's tick count
uint64_t progress_clock_us();

// The estimate of one running update. One update runs at a time in the
// process; the worker advances the model and any thread may read it.
class ProgressModel {
  public:
    static ProgressModel& Current();

    // An update begins with this plan; nothing is estimated without one.
    void Begin(const TimePlan& plan);
    // The update learnt what its path really does (the chip's status, the PD
    // 3.0 update): the plan is replaced, the time taken and the measured
    // factors stay.
    void Replan(const TimePlan& plan);
    // The operation reached a step (its start); false when no plan runs or the
    // step is not one of the plan's.
    bool Step(Phase step);
    // A unit of the current step ended; sent is false for a unit left out.
    void Unit(bool sent);
    // The operation ended (success or failure): nothing is left.
    void End();

    bool Active() const;
    // Microseconds left for the whole operation at this moment.
    uint64_t LeftUs() const;
    // The whole operation as now estimated: the time taken so far and LeftUs.
    uint64_t TotalUs() const;
    // The factors the measured units put on the plan's wire time and the
    // erase on the chip's time (1 until measured).
    double WireScale() const;
    double ChipScale() const;

  private:
    uint64_t LeftUsLocked(uint64_t now) const;

    mutable std::mutex m_lock;
    bool m_active = false;
    TimePlan m_plan;
    size_t m_step = 0;
    uint64_t m_beganUs = 0, m_stepUs = 0;
    uint64_t m_sent = 0, m_firstUnitUs = 0, m_lastUnitUs = 0;
    double m_wireScale = 1.0, m_chipScale = 1.0;
};

// Seconds left for the whole running operation (the update of one device),
// rounded up; 0 when no update runs. This is the value the status line, the
// console's progress line and UM_TIME_LEFT carry.
uint32_t operation_seconds_left();
// Seconds of the whole running operation as now estimated (done and left).
uint32_t operation_seconds_total();

} // namespace korvix
