#include "report/progress_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace korvix {
namespace {

// The bar comes out of the model exactly as the flows posted it.
TEST(ProgressModel, PostedPercentagesAreTheFlowsOwn) {
    EXPECT_EQ(mark_percent(ProgressMark::Cleared), 0u);
    EXPECT_EQ(mark_percent(ProgressMark::HostOpen), 10u);
    EXPECT_EQ(mark_percent(ProgressMark::InRom), 20u);
    EXPECT_EQ(mark_percent(ProgressMark::PdIdRead), 20u);
    EXPECT_EQ(mark_percent(ProgressMark::PdInitiated), 30u);
    EXPECT_EQ(mark_percent(ProgressMark::PdDataSent), 90u);
    EXPECT_EQ(mark_percent(ProgressMark::Done), 100u);
    // SM-bus units (i * 35 * u / length + base), hub chunks (done * 35 / length
    // + base) and the PD blocks ((i + 1) * 60 * B / size + 30).
    for (uint64_t length : {uint64_t{0x20000}, uint64_t{5000}, uint64_t{0x8000} + 77}) {
        for (uint64_t i = 0; i * 256 <= length; ++i) {
            EXPECT_EQ(unit_percent(UnitSpan::Write, i * 256, length), i * 35 * 256 / length + 20);
            EXPECT_EQ(unit_percent(UnitSpan::ReadBack, i * 256, length), i * 35 * 256 / length + 55);
        }
        for (uint64_t i = 0; (i + 1) * 4096 <= length; ++i)
            EXPECT_EQ(unit_percent(UnitSpan::PdWrite, (i + 1) * 4096, length),
                      (i + 1) * 60 * 4096 / length + 30);
    }
    // The dialog's ceilings: never up to what the step's end posts.
    const std::pair<Phase, int> ceilings[] = {
        {Phase::EnterRom, 20}, {Phase::Erase, 20},       {Phase::Write, 55},       {Phase::Verify, 90},
        {Phase::Read, 90},     {Phase::WriteTag, 100},   {Phase::Restart, 100},    {Phase::ReadVersion, 100},
        {Phase::None, 0},      {Phase::WaitHostPath, 1}, {Phase::AskFlashSize, 1},
    };
    for (const auto& [phase, ceiling] : ceilings)
        EXPECT_EQ(step_shown(phase).ceiling, ceiling) << static_cast<int>(phase);
}

TEST(ProgressModel, TimeLeftTextAndTheWholeJob) {
    EXPECT_EQ(time_left_text(0), "about 1 s left");
    EXPECT_EQ(time_left_text(7), "about 7 s left");
    EXPECT_EQ(time_left_text(42), "about 40 s left");
    EXPECT_EQ(time_left_text(58), "about 1 min left");
    EXPECT_EQ(time_left_text(6 * 60 + 10), "about 6 min left");
    EXPECT_EQ(time_left_text(8 * 60 + 40), "about 9 min left");
    EXPECT_EQ(time_left_text(59 * 60), "about 59 min left");
    EXPECT_EQ(time_left_text(2 * 3600 + 34 * 60), "about 2 h 35 min left");
    // Dev1 of two: what is left of its update, then Dev2's whole update after the pause.
    EXPECT_EQ(job_seconds_left(30, 44, 1, 4000), 30u + 44u + 4u);
    EXPECT_EQ(job_seconds_left(30, 44, 0, 4000), 30u);
}

// A clock the test moves.
uint64_t g_nowUs = 0;
uint64_t test_clock() {
    return g_nowUs;
}

std::vector<uint8_t> test_image() {
    std::vector<uint8_t> image(64 * 1024);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i % 251);
    image[image.size() - 256] = 0x55;
    image[image.size() - 255] = 0xAA;
    return image;
}

struct Sample {
    bool afterATenth;
    uint64_t estimateUs, remainedUs;
};

// Runs an update whose steps take the time of `truth` through a model that
// planned `planned`, and collects the estimate against what remained at
// each step's start and after each unit.
std::vector<Sample> run(const TimePlan& planned, const TimePlan& truth) {
    set_progress_clock(test_clock);
    g_nowUs = 1000;
    const uint64_t end = g_nowUs + truth.TotalUs();
    ProgressModel& model = ProgressModel::Current();
    model.Begin(planned);
    std::vector<Sample> samples;
    uint64_t written = 0;
    const uint64_t writeUnits = truth.steps[static_cast<size_t>(Phase::Write)].units;
    for (size_t i = 0; i < kPlanSteps; ++i) {
        if (i) {
            EXPECT_TRUE(model.Step(static_cast<Phase>(i)));
        }
        samples.push_back({written * 10 >= writeUnits && written, model.LeftUs(), end - g_nowUs});
        const StepTime& s = truth.steps[i];
        if (!s.units) {
            g_nowUs += s.Us();
            continue;
        }
        const uint64_t unit = s.unitWireUs + s.unitChipUs + s.unitOtherUs;
        g_nowUs += s.Us() - s.units * unit;
        for (uint64_t u = 0; u < s.units; ++u) {
            g_nowUs += unit;
            model.Unit(true);
            if (i == static_cast<size_t>(Phase::Write)) ++written;
            samples.push_back({written * 10 >= writeUnits, model.LeftUs(), end - g_nowUs});
        }
    }
    model.End();
    EXPECT_EQ(model.LeftUs(), 0u);
    set_progress_clock(nullptr);
    return samples;
}

bool within(const Sample& s) {
    const double bound = std::max(2e6, 0.1 * static_cast<double>(s.remainedUs));
    return std::abs(static_cast<double>(s.estimateUs) - static_cast<double>(s.remainedUs)) <= bound;
}

// Three kinds of path: a plain SM-bus host, the chip's USB device, CC. The
// plan's own rates give the time to the step; a wire four times as fast or a
// chip twice as slow is found out once a tenth of the units are written.
TEST(ProgressModel, EstimateHoldsOnThreeKindsOfPath) {
    const std::vector<uint8_t> image = test_image();
    UpdatePath sm;
    sm.kind = PathKind::SmBus;
    sm.host = 3;
    UpdatePath usb;
    usb.kind = PathKind::Usb;
    UpdatePath cc;
    cc.kind = PathKind::Cc;
    PathRates fastWire;
    fastWire.busKHz = 400;
    fastWire.pdKbps = 1200;
    PathRates slowChip;
    slowChip.embeddedEraseMs = 40;
    slowChip.embeddedHalfWordNs = 107000;
    for (const UpdatePath& path : {sm, usb, cc}) {
        SCOPED_TRACE("path kind " + std::to_string(static_cast<int>(path.kind)));
        const TimePlan planned = plan_time(path, image, true);
        ASSERT_GT(planned.TotalUs(), 5000000u);
        for (const Sample& s : run(planned, planned)) {
            EXPECT_TRUE(within(s)) << s.estimateUs << " for " << s.remainedUs;
            // Nothing but the plan: the estimate is the time that remained.
            EXPECT_NEAR(static_cast<double>(s.estimateUs), static_cast<double>(s.remainedUs), 1000.0);
        }
        for (const PathRates& rates : {fastWire, slowChip}) {
            const TimePlan truth = plan_time(path, image, true, rates);
            int checked = 0;
            for (const Sample& s : run(planned, truth)) {
                if (!s.afterATenth) continue;
                ++checked;
                EXPECT_TRUE(within(s))
                    << s.estimateUs << " for " << s.remainedUs << " (bus " << rates.busKHz << " kHz)";
            }
            EXPECT_GT(checked, 10);
        }
    }
}

// Without a plan nothing is estimated, and the steps outside an update's plan
// (a flash read, the wait for the host path) leave it alone.
TEST(ProgressModel, NothingWithoutAPlan) {
    ProgressModel& model = ProgressModel::Current();
    model.End();
    EXPECT_FALSE(model.Step(Phase::Write));
    EXPECT_EQ(operation_seconds_left(), 0u);
    set_progress_clock(test_clock);
    g_nowUs = 0;
    UpdatePath sm;
    model.Begin(plan_time(sm, test_image(), true));
    EXPECT_FALSE(model.Step(Phase::Read));
    EXPECT_FALSE(model.Step(Phase::WaitHostPath));
    EXPECT_TRUE(model.Active());
    EXPECT_GT(operation_seconds_left(), 10u);
    EXPECT_EQ(operation_seconds_total(), operation_seconds_left());
    model.End();
    EXPECT_EQ(operation_seconds_left(), 0u);
    set_progress_clock(nullptr);
}

} // namespace
} // namespace korvix
