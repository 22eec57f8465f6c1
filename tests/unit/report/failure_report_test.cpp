#include "report/failure_report.h"
#include "report/messages.h"
#include "report/show_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace korvix;

namespace {

// What one call to the reporter posts, from a state of the poster.
struct Case {
    const char* name;
    int retriesLeft;
    std::vector<uint32_t> before; // failures posted since the mark
    enum class Call { Post, PostAlways, PostIfSilent, PostAsLast } call;
    int result; // for the PostIf/PostAs calls
    uint32_t id;
    std::optional<uint32_t> posted; // what the call posts, if anything
};

class Reporter : public ::testing::Test {
  protected:
    CShowInfo poster;
    int retries = 0;
    FailureReport report{poster, retries};
};

TEST_F(Reporter, PostsByTheRetryAndSilenceRules) {
    using C = Case::Call;
    const uint32_t kId = msg::EraseFlashFail, kOther = msg::ResetDeviceFail;
    const Case cases[] = {
        {"last attempt posts", 0, {}, C::Post, 0, kId, kId},
        {"a retry left holds it back", 2, {}, C::Post, 0, kId, std::nullopt},
        {"always posts with retries left", 2, {}, C::PostAlways, 0, kId, kId},
        {"always posts on the last attempt", 0, {}, C::PostAlways, 0, kId, kId},
        {"a silent failure gets the id", 3, {}, C::PostIfSilent, 0, kId, kId},
        {"a failure with a reason keeps it", 0, {kOther}, C::PostIfSilent, 0, kId, std::nullopt},
        {"a success posts nothing", 0, {}, C::PostIfSilent, 1, kId, std::nullopt},
        {"the own id ends a silent failure", 0, {}, C::PostAsLast, 0, kId, kId},
        {"the own id follows another reason", 0, {kOther}, C::PostAsLast, 0, kId, kId},
        {"the own id is not posted twice", 0, {kOther, kId}, C::PostAsLast, 0, kId, std::nullopt},
        {"a success ends with nothing", 0, {kOther}, C::PostAsLast, 1, kId, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        retries = c.retriesLeft;
        const uint32_t mark = report.Mark();
        for (uint32_t id : c.before)
            poster.PostToUI(UM_FAIL, id);
        const uint32_t count = poster.FailPostCount();
        g_dwErrorCode = 0;
        switch (c.call) {
        case C::Post:
            report.Post(c.id);
            break;
        case C::PostAlways:
            report.PostAlways(c.id);
            break;
        case C::PostIfSilent:
            EXPECT_EQ(report.PostIfSilent(c.result, mark, c.id), c.result);
            break;
        case C::PostAsLast:
            EXPECT_EQ(report.PostAsLast(c.result, mark, c.id), c.result);
            break;
        }
        if (c.posted) {
            EXPECT_EQ(poster.FailPostCount(), count + 1);
            EXPECT_EQ(poster.LastFailPosted(), *c.posted);
            EXPECT_EQ(g_dwErrorCode.load(), *c.posted);
        } else {
            EXPECT_EQ(poster.FailPostCount(), count);
            EXPECT_EQ(g_dwErrorCode.load(), 0u);
        }
    }
}

TEST_F(Reporter, ReadFailuresEndWithTheirReason) {
    using R = FailureReport::ReadFailure;
    const struct {
        R why;
        uint32_t id;
    } cases[] = {{R::Open, msg::DetectDeviceFail},
                 {R::NoPath, msg::NotSupport},
                 {R::Read, msg::ReadI2CFail},
                 {R::None, msg::ReadI2CFail}};
    for (const auto& c : cases) {
        report.SetReadFailure(c.why);
        const uint32_t mark = report.Mark();
        report.PostReadFailure(mark);
        EXPECT_EQ(poster.LastFailPosted(), c.id);
        EXPECT_EQ(poster.FailPostCount(), mark + 1);
    }
    // A step that posted its own reason keeps it.
    report.SetReadFailure(R::Open);
    const uint32_t mark = report.Mark();
    report.PostAlways(msg::CcHubStatusFail);
    report.PostReadFailure(mark);
    EXPECT_EQ(poster.LastFailPosted(), msg::CcHubStatusFail);
    EXPECT_EQ(poster.FailPostCount(), mark + 1);
}

TEST_F(Reporter, AnEarlierReadReasonStands) {
    using R = FailureReport::ReadFailure;
    report.SetReadFailure(R::NoPath);
    report.SetReadFailureIfNone(R::Read);
    EXPECT_EQ(report.GetReadFailure(), R::NoPath);
    report.SetReadFailure(R::None);
    report.SetReadFailureIfNone(R::Read);
    EXPECT_EQ(report.GetReadFailure(), R::Read);
}

} // namespace
