// The console writer: colours and rewritten progress lines reach an
// interactive console only, and the console log never holds a rewritten line.
#include "report/console_writer.h"
#include "test_support/recorders.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace korvix {
namespace {

// The log is a text-mode file (CR LF on Windows); compare the lines without CRs.
std::string read_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::erase(text, '\r');
    return text;
}

struct WriterCase {
    bool interactive;
    ConsoleColor shown_color;   // what a red line becomes
    size_t writes_for_progress; // a rewritten progress line reaches the output or not
};

class ConsoleWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ConsoleWriter, ColoursAndProgressLinesFollowTheKindOfOutput) {
    const WriterCase& c = GetParam();
    test::TempDir dir;
    const std::string log_path = dir.path() + "/HVKTypeC.log";
    test::ConsoleRecorder console(c.interactive);
    ASSERT_TRUE(console_log_open(log_path));
    console_print("Load firmware binary file success.\r\n");
    console_print("Update firmware failed\r\n", false, ConsoleColor::Red);
    int progress = console_print("50%", true, ConsoleColor::Green);
    console_print("done\r\n");
    console_log_close();

    ASSERT_EQ(console.writes.size(), 3 + c.writes_for_progress);
    EXPECT_EQ(console.writes[1].color, c.shown_color);
    EXPECT_EQ(progress, c.writes_for_progress ? 3 : 0);
    if (c.writes_for_progress) {
        EXPECT_TRUE(console.writes[2].overwrite);
        EXPECT_EQ(console.writes[2].text, "50%");
    }
    EXPECT_EQ(read_lines(log_path), "Load firmware binary file success.\nUpdate firmware failed\ndone\n");
}

INSTANTIATE_TEST_SUITE_P(Output, ConsoleWriter,
                         ::testing::Values(WriterCase{true, ConsoleColor::Red, 1},
                                           WriterCase{false, ConsoleColor::Default, 0}));

TEST(ConsoleLog, ReopeningTruncatesAndAClosedLogTakesNothing) {
    test::TempDir dir;
    const std::string log_path = dir.path() + "/HVKTypeC.log";
    test::ConsoleRecorder console(false);
    ASSERT_TRUE(console_log_open(log_path));
    console_print("first run\r\n");
    console_log_close();
    ASSERT_TRUE(console_log_open(log_path));
    console_print("second run\r\n");
    console_log_close();
    console_print("after close\r\n");
    EXPECT_EQ(read_lines(log_path), "second run\n");
}

TEST(ConsoleLog, AFolderInTheWayFailsTheOpen) {
    test::TempDir dir;
    EXPECT_FALSE(console_log_open(dir.path()));
    EXPECT_FALSE(console_log_is_open());
}

} // namespace
} // namespace korvix
