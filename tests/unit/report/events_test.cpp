// The events: JSON strings that stay valid whatever bytes a path holds, and
// the lines of one operation (one start first, one end last, progress at most
// once a second of the tool's clock, the job's share of the bar).
#include "report/events.h"
#include "report/json.h"
#include "report/operation_watch.h"
#include "report/show_info.h"
#include "platform/clock.h"
#include "test_support/recorders.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace korvix {
namespace {

struct Escape {
    const char* what;
    std::string text;
    std::string json;
};

class JsonString : public ::testing::TestWithParam<Escape> {};

TEST_P(JsonString, IsAsciiJsonOfTheText) {
    EXPECT_EQ(json_string(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonString,
    ::testing::Values(Escape{"plain", "fw.bin", "\"fw.bin\""}, Escape{"empty", "", "\"\""},
                      Escape{"quote and backslash", "C:\\fw\\\"A\".bin", "\"C:\\\\fw\\\\\\\"A\\\".bin\""},
                      Escape{"named controls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
                      Escape{"other controls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
                      Escape{"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
                      Escape{"slash stays", "a/b", "\"a/b\""},
                      Escape{"two bytes", "caf\xC3\xA9", "\"caf\\u00e9\""},
                      Escape{"three bytes", "\xE2\x82\xAC", "\"\\u20ac\""},
                      Escape{"four bytes", "\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
                      Escape{"highest code point", "\xF4\x8F\xBF\xBF", "\"\\udbff\\udfff\""},
                      Escape{"Latin-1 byte", "caf\xE9.bin", "\"caf\\ufffd.bin\""},
                      Escape{"stray continuation", "\x80z", "\"\\ufffdz\""},
                      Escape{"cut short", "\xE2\x82", "\"\\ufffd\\ufffd\""},
                      Escape{"cut by ASCII", "\xE2\x82z", "\"\\ufffd\\ufffdz\""},
                      Escape{"overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
                      Escape{"overlong three bytes", "\xE0\x80\xAF", "\"\\ufffd\\ufffd\\ufffd\""},
                      Escape{"surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
                      Escape{"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
                      Escape{"bytes F5 to FF", "\xF5\xFF", "\"\\ufffd\\ufffd\""}),
    [](const ::testing::TestParamInfo<Escape>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(JsonObject, FieldsInOrderWithNullsAndNumbers) {
    JsonObject o;
    o.Add("schema", 1).Add("event", "end").Add("ok", true).Add("size", uint64_t{1} << 40);
    o.AddOrNull("image", "").AddOrNull("bus_type", std::nullopt).Add("result", uint32_t{41753});
    EXPECT_EQ(o.Text(), "{\"schema\":1,\"event\":\"end\",\"ok\":true,\"size\":1099511627776,\"image\":null,"
                        "\"bus_type\":null,\"result\":41753}");
    EXPECT_EQ(JsonObject().Text(), "{}");
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

// A field's number in a line the writer made (no blanks, no nesting).
long field(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::stol(line.substr(at + key.size() + 3));
}

HistoryRecord described() {
    HistoryRecord r;
    r.time = "2026-12-14T05:01:02.123Z";
    r.mode = "dialog";
    r.busType = "0";
    r.busLabel = "SM Bus(SM bus cable)";
    r.device = "Dev2";
    r.slaveAddr = "0xD6";
    r.operation = "update";
    r.imagePath = "C:\\fw\\caf\xE9.bin";
    r.imageSize = "32768";
    return r;
}

class Events : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::set_time_scale(0);
        path = dir.path() + "/events.jsonl";
        EventsLog::Configure(path);
    }
    void TearDown() override { EventsLog::Configure(""); }

    test::TempDir dir;
    std::string path;
};

TEST_F(Events, OneStartFirstOneEndLastProgressAtMostOnceASecond) {
    int describedTimes = 0;
    {
        OperationEvents events(JobPart{1, 2}, [&] {
            ++describedTimes;
            return described();
        });
        // Nothing is written before the first step: the start waits for it.
        EXPECT_TRUE(read_lines(path).empty());
        events.OnPhase(Phase::Write);
        events.OnPhase(Phase::Write); // the same step again says nothing
        for (uint32_t i = 0; i <= 100; ++i) {
            ProgressNote note(i / 2, i * 100, 10000);
            if (i == 100) note.secondsLeft = 0;
            events.OnProgress(note);
            platform::sleep_ms(150); // the tool's clock, virtual here
        }
        events.OnPhase(Phase::None); // no step: not written
        HistoryRecord end = described();
        end.resultId = 41706;
        end.resultText = "Update Flash Data Fail!";
        end.durationMs = 15000;
        events.End(end, 41706);
        EXPECT_EQ(events.WriteError(), 0u);
    }
    EXPECT_EQ(describedTimes, 1);
    const std::vector<std::string> lines = read_lines(path);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(has(lines.front(), "\"event\":\"start\""));
    EXPECT_TRUE(has(lines.front(), "\"image\":\"C:\\\\fw\\\\caf\\ufffd.bin\""));
    EXPECT_TRUE(has(lines.front(), "\"bus_type\":0,"));
    EXPECT_TRUE(has(lines.front(), "\"image_sha256\":null"));
    EXPECT_TRUE(has(lines.front(), "\"job_device\":2,\"job_devices\":2"));
    EXPECT_TRUE(has(lines[1], "\"event\":\"phase\"") && has(lines[1], "\"phase\":\"write\""));
    EXPECT_TRUE(has(lines.back(), "\"event\":\"end\""));
    EXPECT_TRUE(has(lines.back(), "\"result\":41706,\"text\":\"Update Flash Data Fail!\""));
    EXPECT_TRUE(has(lines.back(), "\"exit_code\":41706"));
    EXPECT_FALSE(has(lines.back(), "\"next_step\":null"));
    const std::string id = lines.front().substr(lines.front().find("\"id\":"), 24);
    long lastMs = -1, lastPercent = -1;
    int progress = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("{\"schema\":1,", 0), 0u) << line;
        EXPECT_TRUE(has(line, id)) << line;
        if (!has(line, "\"event\":\"progress\"")) continue;
        ++progress;
        const long ms = field(line, "elapsed_ms"), percent = field(line, "percent");
        if (lastMs >= 0) {
            EXPECT_GE(ms - lastMs, 1000) << line;
        }
        // Dev2 of two: its share is the bar's second half, never moving back.
        EXPECT_GE(percent, 50) << line;
        EXPECT_LE(percent, 75) << line;
        EXPECT_GE(percent, lastPercent) << line;
        EXPECT_EQ(field(line, "bytes_total"), 10000) << line;
        EXPECT_FALSE(has(line, "seconds_left")) << line; // no estimate given
        lastMs = ms;
        lastPercent = percent;
    }
    // 101 posts over 15 s of the tool's clock: one a second, the first at once.
    EXPECT_GE(progress, 14);
    EXPECT_LE(progress, 16);
}

// Dev1 of a two-device pass: its own rest, then the pause and Dev2's whole
// update (as long as Dev1's: with no update planned here, 0 s).
TEST_F(Events, SecondsLeftAreTheWholeJobs) {
    OperationEvents events(JobPart{0, 2, 3000}, described);
    ProgressNote note(40, 100, 200);
    note.secondsLeft = 12;
    events.OnProgress(note);
    const std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "seconds_left"), 15);
    EXPECT_EQ(field(lines[1], "percent"), 20);
}

TEST_F(Events, SecondsLeftOnlyWhereTheToolHasAnEstimate) {
    OperationEvents events(JobPart{}, described);
    ProgressNote note(40, 100, 200);
    note.secondsLeft = 12;
    events.OnProgress(note);
    platform::sleep_ms(1000);
    events.OnProgress(ProgressNote(60));
    const std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(field(lines[1], "seconds_left"), 12);
    EXPECT_EQ(field(lines[1], "percent"), 40);
    EXPECT_FALSE(has(lines[2], "seconds_left"));
    // A post that moves no bytes keeps the last transfer's counts.
    EXPECT_TRUE(has(lines[2], "\"bytes_done\":100,\"bytes_total\":200,\"percent\":60"));
}

TEST_F(Events, AnEndWithoutStepsStillStartsFirstAndASuccessGivesExitCodeZero) {
    {
        OperationEvents events(JobPart{}, described);
        HistoryRecord end = described();
        end.resultId = 41753;
        end.resultText = "Update Flash Code Succeed.";
        events.End(end, 0);
    }
    const std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(has(lines[0], "\"event\":\"start\""));
    EXPECT_TRUE(has(lines[1], "\"result\":41753,\"text\":\"Update Flash Code Succeed.\",\"next_step\":null,"
                              "\"exit_code\":0"));
}

TEST_F(Events, AFileThatCannotBeOpenedIsReportedNotFatal) {
    EventsLog::Configure(dir.path() + "/no such folder/events.jsonl");
    OperationEvents events(JobPart{}, described);
    events.Start();
    EXPECT_NE(events.WriteError(), 0u);
    EXPECT_TRUE(EventsLog::FirstFailure());
    EXPECT_FALSE(EventsLog::FirstFailure());
}

// Through the poster, as the flows report: the watch hands steps and progress on.
TEST_F(Events, ThePosterReachesTheWatchedOperationsEvents) {
    test::PostRecorder ui;
    set_ui_sink(&ui);
    {
        OperationWatch watch;
        OperationEvents events(JobPart{}, described);
        watch.SetListener(&events);
        CShowInfo poster;
        poster.PostPhase(Phase::Erase);
        poster.PostToUI(UM_PROGRESS, 20);
        poster.PostProgress(ProgressNote(30, 256, 512));
        watch.SetListener(nullptr);
    }
    set_ui_sink(nullptr);
    EXPECT_EQ(ui.Of(UM_PROGRESS), (std::vector<uintptr_t>{20, 30}));
    const std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 3u); // the second progress came within the second
    EXPECT_TRUE(has(lines[1], "\"phase\":\"erase\""));
    EXPECT_TRUE(has(lines[2], "\"phase\":\"erase\",\"bytes_done\":0,\"bytes_total\":0,\"percent\":20"));
}

// Standard output: every event a line of its own, even after a line the console left open.
TEST(EventsOnStandardOutput, EndALineTheConsoleLeftOpen) {
    test::ConsoleRecorder console(true);
    EventsLog::Configure("-");
    console_print("Update flash code complete 35%.", true);
    EXPECT_EQ(EventsLog::Append("{\"a\":1}"), 0u);
    EXPECT_EQ(EventsLog::Append("{\"b\":2}"), 0u);
    console_print("Load firmware binary file fail.", false, ConsoleColor::Red);
    EXPECT_EQ(EventsLog::Append("{\"c\":3}"), 0u);
    EventsLog::Configure("");
    EXPECT_EQ(console.All(), "Update flash code complete 35%.\r\n{\"a\":1}\n{\"b\":2}\n"
                             "Load firmware binary file fail.\r\n{\"c\":3}\n");
    EXPECT_EQ(EventsLog::Append("{\"d\":4}"), 0u); // off: nothing
    EXPECT_EQ(console.writes.size(), 5u);
}

} // namespace
} // namespace korvix
