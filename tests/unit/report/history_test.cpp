// The history's records as a spreadsheet reads them back, and the watch that
// holds an operation's result until its record is written.
#include "report/history.h"
#include "report/messages.h"
#include "report/operation_watch.h"
#include "report/show_info.h"
#include "hubaccess/ic_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvix {
namespace {

// One CSV line as RFC 4180 reads it (the line end included in line).
std::vector<std::string> parse_line(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\r' && line.substr(i) == "\r\n") {
            break;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

TEST(HistoryCsv, FieldsAreQuotedOnlyWhereTheyMustBe) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"C:\\fw\\a,b.bin", "\"C:\\fw\\a,b.bin\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\ronly", "\"cr\ronly\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csv_field(c.text), c.written) << c.text;
}

TEST(HistoryCsv, ARecordReadsBackFieldForField) {
    HistoryRecord r;
    r.time = "2026-12-14T05:01:02.123Z";
    r.station = "LINE-3";
    r.toolVersion = "1.79.0.0";
    r.mode = "dialog";
    r.busType = "0";
    r.busLabel = "SM Bus(SM bus cable)";
    r.device = "Dev2";
    r.slaveAddr = "0xD4";
    r.operation = "update";
    r.imagePath = "C:\\fw\\board \"A\", rev 2.bin";
    r.imageSize = "32768";
    r.imageSha256 = std::string(64, 'a');
    r.versionBefore = "1.0";
    r.versionAfter = "2.3";
    r.resultId = 41709;
    r.resultText = "Compare, fail";
    r.durationMs = 7023;
    const std::string line = history_line(r);
    ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
    const std::vector<std::string> want = {
        r.time,          r.station,      r.toolVersion, r.mode,       r.busType,   r.busLabel,
        r.device,        r.slaveAddr,    r.operation,   r.imagePath,  r.imageSize, r.imageSha256,
        r.versionBefore, r.versionAfter, "41709",       r.resultText, "7023"};
    EXPECT_EQ(parse_line(line), want);
    EXPECT_EQ(parse_line(history_header_line()).size(), want.size());
}

// What reaches the dialog, in order.
class SinkRecorder : public UiSink {
  public:
    void Post(uint32_t message, uintptr_t wparam, intptr_t) override { posted.push_back({message, wparam}); }
    int StopRequested() override { return stop; }
    std::vector<std::pair<uint32_t, uintptr_t>> posted;
    int stop = 0;
};

class Watch : public ::testing::Test {
  protected:
    void SetUp() override { set_ui_sink(&sink); }
    void TearDown() override { set_ui_sink(nullptr); }
    SinkRecorder sink;
    CShowInfo poster;
};

TEST_F(Watch, HoldsTheResultUntilReleasedAndLetsProgressThrough) {
    OperationWatch watch;
    poster.PostToUI(UM_PROGRESS, 10);
    poster.PostToUI(UM_FAIL, msg::ResetDeviceFail);
    poster.PostPhase(Phase::Write);
    poster.PostToUI(UM_FAIL, msg::LoadFileDataFail);
    using Posts = std::vector<std::pair<uint32_t, uintptr_t>>;
    EXPECT_EQ(sink.posted, (Posts{{UM_PROGRESS, 10}, {UM_PHASE, uintptr_t(Phase::Write)}}));
    EXPECT_EQ(watch.LastFailure(), msg::LoadFileDataFail);
    EXPECT_EQ(g_dwErrorCode.load(), msg::LoadFileDataFail); // the exit code does not wait
    watch.Release();
    EXPECT_EQ(sink.posted, (Posts{{UM_PROGRESS, 10},
                                  {UM_PHASE, uintptr_t(Phase::Write)},
                                  {UM_FAIL, msg::ResetDeviceFail},
                                  {UM_FAIL, msg::LoadFileDataFail}}));
    // After the release, results go at once.
    poster.PostToUI(UM_SUCCESS, 1);
    EXPECT_EQ(sink.posted.back(), (std::pair<uint32_t, uintptr_t>{UM_SUCCESS, 1}));
    g_dwErrorCode = 0;
}

TEST_F(Watch, ReleasesWhatItHeldWhenItEnds) {
    {
        OperationWatch watch;
        poster.PostToUI(UM_SUCCESS, 7);
        EXPECT_TRUE(sink.posted.empty());
        EXPECT_EQ(watch.Success(), 7u);
    }
    ASSERT_EQ(sink.posted.size(), 1u);
    EXPECT_EQ(OperationWatch::Current(), nullptr);
}

// A failure after the operator asked to stop is the cancel, whichever step
// failed; a success stays a success, and nothing else is changed.
TEST_F(Watch, AFailureAfterAStopRequestIsTheCancel) {
    g_dwErrorCode = 0;
    sink.stop = 1;
    {
        OperationWatch watch;
        poster.PostToUI(UM_PROGRESS, 55);
        poster.PostToUI(UM_FAIL, msg::UpdateFlashDataFail);
        EXPECT_EQ(watch.LastFailure(), msg::CancelledByOperator);
        EXPECT_EQ(g_dwErrorCode.load(), msg::CancelledByOperator);
    }
    using Posts = std::vector<std::pair<uint32_t, uintptr_t>>;
    EXPECT_EQ(sink.posted, (Posts{{UM_PROGRESS, 55}, {UM_FAIL, msg::CancelledByOperator}}));
    sink.posted.clear();
    poster.PostToUI(UM_SUCCESS, msg::UpdateFlashSucceed);
    EXPECT_EQ(sink.posted, (Posts{{UM_SUCCESS, msg::UpdateFlashSucceed}}));
    g_dwErrorCode = 0;
}

// A later attempt succeeded: the dialog gets one box, the success, and the
// exit code is what it was before the operation.
TEST_F(Watch, AWithdrawnFailureIsNeitherShownNorTheExitCode) {
    g_dwErrorCode = 0;
    {
        OperationWatch watch;
        const CShowInfo::AttemptsStart start = poster.StartAttempts();
        poster.PostToUI(UM_FAIL, msg::CcHubStatusFail);
        poster.PostToUI(UM_PROGRESS, 50);
        poster.WithdrawFailures(start);
        EXPECT_EQ(watch.LastFailure(), 0u);
        EXPECT_EQ(g_dwErrorCode.load(), 0u);
        poster.PostToUI(UM_SUCCESS, msg::UpdateFlashSucceed);
    }
    using Posts = std::vector<std::pair<uint32_t, uintptr_t>>;
    EXPECT_EQ(sink.posted, (Posts{{UM_PROGRESS, 50}, {UM_SUCCESS, msg::UpdateFlashSucceed}}));
}

TEST_F(Watch, VersionsBeforeTheWriteAndAfterTheRestart) {
    auto status = [](uint8_t major, uint8_t high, uint8_t low) {
        std::vector<uint8_t> s(20, 0);
        s[ic_status::kFwMajor] = major;
        s[ic_status::kFwHigh] = high;
        s[ic_status::kFwLow] = low;
        return s;
    };
    struct Step {
        std::optional<Phase> phase;
        std::vector<uint8_t> status;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* before;
        const char* after;
    } cases[] = {
        {"read only", {{{}, status(1, 2, 3)}, {{}, status(1, 2, 4)}}, "2.3", "2.4"},
        {"update with check",
         {{{}, status(1, 1, 0)},
          {Phase::EnterRom, status(0, 0, 0)},
          {Phase::Erase, status(0, 0, 0)},
          {Phase::Restart, status(0, 0, 0)},
          {Phase::ReadVersion, status(1, 2, 3)}},
         "1.0",
         "2.3"},
        {"update without check",
         {{{}, status(1, 1, 0)}, {Phase::Write, status(0, 0, 0)}, {Phase::Restart, status(0, 0, 0)}},
         "1.0",
         ""},
        {"from the ROM loader", {{{}, status(0, 0, 0)}, {Phase::Erase, {}}}, "ROM code", ""},
    };
    for (const Case& c : cases) {
        OperationWatch watch;
        for (const Step& step : c.steps) {
            if (step.phase) poster.PostPhase(*step.phase);
            if (!step.status.empty())
                note_chip_version(ic_status::version_text(step.status.data(), step.status.size()));
        }
        EXPECT_EQ(watch.VersionBefore(), c.before) << c.name;
        EXPECT_EQ(watch.VersionAfter(), c.after) << c.name;
    }
}

} // namespace
} // namespace korvix
