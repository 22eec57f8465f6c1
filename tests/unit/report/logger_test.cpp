#include "report/logger.h"
#include "platform/clock.h"
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support/recorders.h"
#include "test_support/temp_dir.h"

using namespace korvix;

namespace {

using test::TraceCapture;

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's UTF-16LE text turned back into bytes, for ASCII content.
std::string ascii_of_utf16(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        EXPECT_EQ(bytes[i + 1], '\0');
        out += bytes[i];
    }
    return out;
}

class LoggerTest : public ::testing::Test {
  protected:
    void TearDown() override { logger::stop(); }
    test::TempDir dir;
};

} // namespace

TEST_F(LoggerTest, CategoryZeroCreatesNoFileAndWritesNothing) {
    TraceCapture trace;
    logger::start(0, dir.path());
    {
        LogScope scope(LOG_APP, "CParseArg::Parse_Arg");
        scope.Log("Cmd Line: %s\n", "-x");
    }
    EXPECT_TRUE(logger::file_path().empty());
    EXPECT_TRUE(trace.raw.empty());
}

TEST_F(LoggerTest, FileIsUtf16WithBomAndTimeSuffixAndOneLinePerEvent) {
    logger::start(3, dir.path());
    std::string path = logger::file_path();
    ASSERT_FALSE(path.empty());
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    // Korvix_YYYYMMDDhhmmss.log
    ASSERT_EQ(name.size(), std::string("Korvix_20240131093000.log").size()) << name;
    EXPECT_EQ(name.substr(0, 7), "Korvix_");
    EXPECT_EQ(name.substr(name.size() - 4), ".log");
    {
        LogScope scope(LOG_DEVICE, "CMpFlow::MP_EC_Init");
        scope.Log("value %d\n", 7);
        scope.Log("no line end");
    }
    logger::stop();
    std::string bytes = read_bytes(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    std::string text = ascii_of_utf16(bytes.substr(2));
    EXPECT_NE(text.find("CMpFlow::MP_EC_Init:> START --->>>\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CMpFlow::MP_EC_Init:> value 7\r\n"), std::string::npos);
    // A message without a line feed gets none: the next line starts right after it.
    EXPECT_NE(text.find("CMpFlow::MP_EC_Init:> no line end("), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text[0], '(');
}

TEST_F(LoggerTest, MaskSelectsCategories) {
    struct Case {
        uint32_t mask;
        bool app, device;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        TraceCapture trace;
        logger::start(c.mask, dir.path());
        LogScope(LOG_APP, "App").Log("a\n");
        LogScope(LOG_DEVICE, "Dev").Log("d\n");
        bool app = false, device = false;
        for (const std::string& l : trace.raw) {
            app |= l.find("App:> a") != std::string::npos;
            device |= l.find("Dev:> d") != std::string::npos;
        }
        EXPECT_EQ(app, c.app) << c.mask;
        EXPECT_EQ(device, c.device) << c.mask;
        logger::stop();
    }
}

TEST_F(LoggerTest, LongLinesAreCutAt511Units) {
    logger::start(1, dir.path());
    std::string path = logger::file_path();
    LogScope scope(LOG_APP, "S");
    scope.Log("%s\n", std::string(2000, 'x').c_str());
    logger::stop();
    std::string text = ascii_of_utf16(read_bytes(path).substr(2));
    size_t first = text.find("\r\n"); // end of the START line
    std::string line = text.substr(first + 2);
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.back(), 'x'); // the cut took the line end with it
}

TEST_F(LoggerTest, NegativeCategoryCreatesNoFile) {
    for (int32_t category : {-1, -2, INT32_MIN}) {
        logger::start(category, dir.path());
        LogScope(LOG_APP, "S").Log("x\n");
        EXPECT_TRUE(logger::file_path().empty()) << category;
        logger::stop();
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << category;
    }
}

// Lines whose text (before the line feed) is around 511 units: each ends in
// CR LF or in no line end at all, never in a bare carriage return.
TEST_F(LoggerTest, LineEndThatDoesNotFitIsLeftOffWhole) {
    logger::start(1, dir.path());
    std::string path = logger::file_path();
    {
        LogScope scope(LOG_APP, "S");
        for (size_t n = 470; n <= 500; ++n)
            scope.Log("%s\n", std::string(n, 'x').c_str());
    }
    logger::stop();
    std::string text = ascii_of_utf16(read_bytes(path).substr(2));
    // Every line begins with "(": split there, since cut lines run into the next.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t next = text.find('(', at + 1);
        if (next == std::string::npos) next = text.size();
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    bool saw509 = false, saw510 = false;
    for (const std::string& line : lines) {
        if (line.find(":> x") == std::string::npos) continue;
        const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
        const std::string body = crlf ? line.substr(0, line.size() - 2) : line;
        EXPECT_EQ(body.find('\r'), std::string::npos) << line.size();
        EXPECT_EQ(body.find('\n'), std::string::npos) << line.size();
        EXPECT_LE(line.size(), 511u);
        EXPECT_EQ(crlf, body.size() <= 509) << body.size();
        saw509 |= body.size() == 509;
        saw510 |= body.size() == 510;
    }
    EXPECT_TRUE(saw509);
    EXPECT_TRUE(saw510);
}

TEST_F(LoggerTest, LinesCarryTheSystemTickCount) {
    logger::start(1, dir.path());
    std::string path = logger::file_path();
    const uint32_t before = platform::system_tick_count();
    LogScope(LOG_APP, "S").Log("tick\n");
    const uint32_t after = platform::system_tick_count();
    logger::stop();
    std::string text = ascii_of_utf16(read_bytes(path).substr(2));
    size_t at = text.find(":> tick");
    ASSERT_NE(at, std::string::npos);
    size_t open = text.rfind('(', at);
    unsigned thread = 0, tick = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + open, "(%X-%u):", &thread, &tick), 2);
    EXPECT_LE(tick - before, after - before);
}

TEST_F(LoggerTest, MissingDirectoriesAreCreatedWithOrWithoutTrailingSeparator) {
    for (std::string tail : {"a/b", "c/d/"}) {
        SCOPED_TRACE(tail);
        [&] { // a row that fails goes on to the next
            std::string log_dir = dir.path() + "/" + tail;
            logger::start(1, log_dir);
            std::string path = logger::file_path();
            ASSERT_FALSE(path.empty()) << tail;
            std::string folder = log_dir;
            if (folder.back() == '/') folder.pop_back();
            EXPECT_EQ(path.substr(0, folder.size()), folder);
            EXPECT_TRUE(platform::is_separator(path[folder.size()])) << path;
            EXPECT_TRUE(platform::is_directory(folder));
            logger::stop();
        }();
    }
}

// The message names the first folder that could not be made.
TEST_F(LoggerTest, AFileInTheWayOfTheLogFolderIsNamedInTheMessage) {
    test::BoxRecorder boxes;
    std::ofstream(dir.file("file")) << "x";
    logger::start(1, dir.file("file") + platform::path_separator() + "sub");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Create Directory (" + dir.file("file") + ") : Failed !");
    EXPECT_EQ(boxes.shown[0].caption, "Korvix");
    EXPECT_EQ(boxes.shown[0].icon, platform::BoxIcon::Error);
}

TEST(HexDump, ShortLastLineIsPaddedWithZeros) {
    TraceCapture trace;
    std::vector<uint8_t> data(20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    hex_dump(data.data(), data.size());
    ASSERT_EQ(trace.raw.size(), 2u);
    EXPECT_EQ(trace.raw[0], "[Korvix] - a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af\n");
    EXPECT_EQ(trace.raw[1], "[Korvix] - b0 b1 b2 b3 00 00 00 00 00 00 00 00 00 00 00 00\n");
}
