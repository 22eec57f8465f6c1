#include "cli/parsearg.h"

#include "report/messages.h"
#include "settings/ictypeini.h"
#include "unit/cli/fakes.h"

#include <gtest/gtest.h>

#include <set>

namespace korvix {
namespace {

enum class Rules { Windows, Linux };

// The same parser on both systems' rules, against a file system of two firmware files.
struct FakeSystem {
    std::set<std::string> files;
    std::vector<std::string> checked;

    CliSystem Make(Rules rules) {
        CliSystem s;
        if (rules == Rules::Windows) {
            s.separator = '\\';
            s.program_dir = "C:\\TOOL\\";
            files = {"C:\\TOOL\\FILE.BIN", "D:\\FW\\A.BIN", "C:\\MY FIRMWARE\\FW.BIN",
                     "C:\\TOOL\\MY FIRMWARE\\FW.BIN", "C:\\TOOL\\FW -R 0XD4 OUT.BIN"};
        } else {
            s.separator = '/';
            s.program_dir = "/opt/korvix/";
            files = {"/opt/korvix/file.bin", "/data/Fw/A.bin"};
        }
        s.is_file = [this](const std::string& p) {
            checked.push_back(p);
            return files.count(p) != 0;
        };
        return s;
    }
};

struct ParseCase {
    Rules rules;
    const char* line;
    int result;
    uint8_t command;
    uint8_t bus_type;
    uint8_t flash_type;
    const char* slave;
    const char* path;
    uint8_t host_override = 0;
    const char* checked = ""; // the path handed to the file check, "" for none
    uint32_t error = 0;       // g_dwErrorCode afterwards
    const char* red = "";     // the red console line, "" for none
};

class ParseArgTest : public ::testing::TestWithParam<ParseCase> {
  protected:
    void SetUp() override { g_dwErrorCode = 0; }
    test::ConsoleRecorder console{true};
};

TEST_P(ParseArgTest, ParsesLine) {
    const ParseCase& c = GetParam();
    FakeSystem fs;
    CParseArg parser(fs.Make(c.rules));
    EXPECT_EQ(parser.Parse_Arg(c.line), c.result);
    EXPECT_EQ(parser.m_byCommand, c.command);
    EXPECT_EQ(parser.m_byBusType, c.bus_type);
    EXPECT_EQ(parser.m_byFlashType, c.flash_type);
    EXPECT_EQ(parser.m_szSlaveAddr, c.slave);
    EXPECT_EQ(parser.m_szPath, c.path);
    EXPECT_EQ(parser.m_byHostOverride, c.host_override);
    if (*c.checked) {
        ASSERT_EQ(fs.checked.size(), 1u);
        EXPECT_EQ(fs.checked[0], c.checked);
    } else {
        EXPECT_TRUE(fs.checked.empty());
    }
    EXPECT_EQ(g_dwErrorCode.load(), c.error);
    if (*c.red) {
        ASSERT_EQ(console.writes.size(), 1u);
        EXPECT_EQ(console.writes[0].text, c.red);
        EXPECT_EQ(console.writes[0].color, ConsoleColor::Red);
    } else {
        EXPECT_TRUE(console.writes.empty());
    }
}

constexpr Rules W = Rules::Windows;
constexpr Rules L = Rules::Linux;
constexpr uint8_t kNone = 0xFF;

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseArgTest,
    ::testing::Values(
        // Version and status reads take the bus type and the slave address after -T.
        ParseCase{W, "-v -t 0 0xD4", 1, 'V', 0, 1, "0XD4", ""},
        ParseCase{W, "-v -t 0 212", 1, 'V', 0, 1, "212", ""},
        ParseCase{W, "-V -T 3\t0xd4", 1, 'V', 3, 1, "0XD4", ""},
        ParseCase{W, "-v", 0, kNone, 0, 1, "", ""}, // an option letter needs a blank after it
        ParseCase{W, "-v 0xd4", 1, 'V', 0, 1, "", ""}, ParseCase{W, "-p -t 1", 1, 'P', 1, 1, "", ""},
        ParseCase{W, "/v /t 5 0xd4", 1, 'V', 5, 1, "0XD4", ""},
        // Downloads: flash type before bus type, slave only where the bus needs one, path checked.
        ParseCase{W, "-x -f 0 -t 0 0xD4 file.bin", 1, 'X', 0, 0, "0XD4", "C:\\TOOL\\FILE.BIN", 0,
                  "C:\\TOOL\\FILE.BIN"},
        ParseCase{W, "-x -t 0 -f 0 0xD4 file.bin", 0, 'X', 0, 0, "-F", "C:\\TOOL\\0", 0, "C:\\TOOL\\0",
                  msg::LoadFlashDataFail, "Invalid Firmware File path\r\n"},
        ParseCase{W, "-x -t 1 file.bin", 1, 'X', 1, 1, "", "C:\\TOOL\\FILE.BIN", 0, "C:\\TOOL\\FILE.BIN"},
        ParseCase{W, "-x -f 0 -t 13 0x50 d:\\fw\\a.bin", 1, 'X', 13, 0, "0X50", "D:\\FW\\A.BIN", 0,
                  "D:\\FW\\A.BIN"},
        ParseCase{W, "-x -f 0 -t 0 0xD4", 0, 'X', 0, 0, "0XD4", "C:\\TOOL\\", 0, "C:\\TOOL\\",
                  msg::LoadFlashDataFail, "Invalid Firmware File path\r\n"},
        ParseCase{W, "-x -f 0 0xD4 file.bin", 0, 'X', 0, 0, "", "", 0, "", msg::CannotFindOption,
                  "Invalid parameters.\r\n"},
        ParseCase{W, "-x -t 300 file.bin", 1, 'X', 44, 1, "", "C:\\TOOL\\FILE.BIN", 0, "C:\\TOOL\\FILE.BIN"},
        // Slashes become hyphens on Windows, inside paths too.
        ParseCase{W, "-x -f 0 -t 0 0xd4 d:/fw/a.bin", 0, 'X', 0, 0, "0XD4", "D:-FW-A.BIN", 0, "D:-FW-A.BIN",
                  msg::LoadFlashDataFail, "Invalid Firmware File path\r\n"},
        ParseCase{W, "-c  d:/Fw/My File.bin ", 1, 'C', 0, 1, "", " d:-Fw-My File.bin "},
        ParseCase{W, "-u Fw.bin", 1, 'U', 0, 1, "", "Fw.bin"},
        ParseCase{W, "-r 0xd4 c:\\out.bin", 1, 'R', 0, 1, "0XD4", "C:\\OUT.BIN"},
        ParseCase{W, "-i 0xd4", 1, 'I', 0, 1, "0XD4", ""},
        // The token order decides, not the position in the line.
        ParseCase{W, "-v -t 0 0xD4 -s 0x10 fw.bin", 1, 'S', 0, 1, "0X10", "FW.BIN"},
        ParseCase{W, "-ea 0xd4 fw.bin", 1, 'E', 0, 1, "0XD4", "FW.BIN", 7},
        ParseCase{W, "-vea 0xd4", 1, 'V', 0, 1, "0XD4", "", 7}, ParseCase{W, "-?", 1, 'H', 0, 1, "", ""},
        ParseCase{W, "/?", 1, 'H', 0, 1, "", ""}, ParseCase{W, "-q", 0, kNone, 0, 1, "", ""},
        ParseCase{W, "", 0, kNone, 0, 1, "", ""},
        // Linux: slashes are path separators and path operands keep their case.
        ParseCase{L, "-x -f 0 -t 0 0xD4 file.bin", 1, 'X', 0, 0, "0XD4", "/opt/korvix/file.bin", 0,
                  "/opt/korvix/file.bin"},
        ParseCase{L, "-x -f 0 -t 0 0xd4 /data/Fw/A.bin", 1, 'X', 0, 0, "0XD4", "/data/Fw/A.bin", 0,
                  "/data/Fw/A.bin"},
        ParseCase{L, "-x -f 0 -t 0 0xd4 /data/fw/a.bin", 0, 'X', 0, 0, "0XD4", "/data/fw/a.bin", 0,
                  "/data/fw/a.bin", msg::LoadFlashDataFail, "Invalid Firmware File path\r\n"},
        ParseCase{L, "-x -t 1 File.bin", 0, 'X', 1, 1, "", "/opt/korvix/File.bin", 0, "/opt/korvix/File.bin",
                  msg::LoadFlashDataFail, "Invalid Firmware File path\r\n"},
        ParseCase{L, "-r 0xd4 /tmp/Out.bin", 1, 'R', 0, 1, "0XD4", "/tmp/Out.bin"},
        ParseCase{L, "-ea 0xd4 /fw/Up.bin", 1, 'E', 0, 1, "0XD4", "/fw/Up.bin", 7},
        ParseCase{L, "-c /data/Fw/A.bin", 1, 'C', 0, 1, "", "/data/Fw/A.bin"},
        ParseCase{L, "/v /t 0 0xd4", 0, kNone, 0, 1, "", ""},
        // A word that begins with a double quote runs to the closing quote and loses the quotes.
        ParseCase{W, "-x -f 0 -t 0 0xD4 \"C:\\My Firmware\\fw.bin\"", 1, 'X', 0, 0, "0XD4",
                  "C:\\MY FIRMWARE\\FW.BIN", 0, "C:\\MY FIRMWARE\\FW.BIN"},
        ParseCase{W, "-x -f 0 -t 0 0xD4 \"My Firmware/fw.bin\"", 1, 'X', 0, 0, "0XD4",
                  "C:\\TOOL\\MY FIRMWARE\\FW.BIN", 0, "C:\\TOOL\\MY FIRMWARE\\FW.BIN"},
        ParseCase{W, "-x -f 0 -t 0 \"0xD4\" \"C:\\My Firmware\\fw.bin", 1, 'X', 0, 0, "0XD4",
                  "C:\\MY FIRMWARE\\FW.BIN", 0, "C:\\MY FIRMWARE\\FW.BIN"}, // no closing quote: to the end
        ParseCase{W, "-r 0xd4 \"C:\\My Reads\\out.bin\"", 1, 'R', 0, 1, "0XD4", "C:\\MY READS\\OUT.BIN"},
        ParseCase{W, "-c \"d:/Fw/My File.bin\"", 1, 'C', 0, 1, "", "d:/Fw/My File.bin"},
        ParseCase{W, "-c \"d:/Fw/My File.bin\" tail", 1, 'C', 0, 1, "", "\"d:/Fw/My File.bin\" tail"},
        ParseCase{L, "-x -f 0 -t 0 0xd4 \"/data/Fw/A.bin\"", 1, 'X', 0, 0, "0XD4", "/data/Fw/A.bin", 0,
                  "/data/Fw/A.bin"},
        ParseCase{L, "-ea 0xd4 \"/fw/My Up.bin\"", 1, 'E', 0, 1, "0XD4", "/fw/My Up.bin", 7},
        // Text inside quotes is never an option: this stays a download of that file.
        ParseCase{W, "-x -f 0 -t 0 0xD4 \"fw -r 0xD4 out.bin\"", 1, 'X', 0, 0, "0XD4",
                  "C:\\TOOL\\FW -R 0XD4 OUT.BIN", 0, "C:\\TOOL\\FW -R 0XD4 OUT.BIN"},
        ParseCase{W, "-x \"-f 1 -t 2\" -t 0 0xD4 file.bin", 1, 'X', 0, 1, "0XD4", "C:\\TOOL\\FILE.BIN", 0,
                  "C:\\TOOL\\FILE.BIN"},
        ParseCase{W, "\"-v -t 0 0xD4\"", 0, kNone, 0, 1, "", ""},
        // A quote inside a word is an ordinary character.
        ParseCase{W, "-r 0xd4 a\"b -v c\"", 1, 'R', 0, 1, "0XD4", "A\"B"}));

TEST(ParseArg, CustomizeSilenceParsesNothing) {
    test::ConsoleRecorder console;
    g_dwErrorCode = 0;
    FakeSystem fs;
    CParseArg parser(fs.Make(Rules::Windows), true);
    EXPECT_EQ(parser.Parse_Arg("-?"), 0); // silenced: nothing is parsed
    EXPECT_EQ(parser.m_byCommand, 0xFF);
    EXPECT_EQ(parser.Parse_Arg("-x -f 0 0xD4 file.bin"), 0);
    EXPECT_EQ(g_dwErrorCode.load(), 0u);
    EXPECT_TRUE(console.writes.empty());
}

TEST(ParseArg, DownloadTracesItsOperands) {
    test::ConsoleRecorder console;
    test::TraceCapture trace;
    FakeSystem fs;
    CParseArg parser(fs.Make(Rules::Windows));
    ASSERT_EQ(parser.Parse_Arg("-x -f 0 -t 0 0xd4 file.bin"), 1);
    EXPECT_TRUE(trace.Has("m_byFlashType=0\n"));
    EXPECT_TRUE(trace.Has("m_szSlaveAddr=0XD4\n"));
    EXPECT_TRUE(trace.Has("m_szPath=FILE.BIN\n"));
}

TEST(HubStr, Conversions) {
    struct {
        const char* text;
        uint32_t addr;
        int32_t dec;
    } cases[] = {
        {"0xD4", 0xD4, 0},
        {"0XD4", 0xD4, 0},
        {"212", 212, 212},
        {"", 0, 0},
        {"0x", 0, 0},
        {"0xZZ", 0, 0},
        {"12ab", 12, 12},
        {"-5", 0, -5},
        {"0xFFFFFFFFFF", 0xFFFFFFFF, 0},
        {"99999999999", 0xFFFFFFFF, 2147483647},
        {"-F", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHubStr::AddrToInt(c.text), c.addr) << c.text;
        EXPECT_EQ(CHubStr::DecToInt(c.text), c.dec) << c.text;
    }
}

TEST(HubStr, StrictConversions) {
    struct {
        const char* text;
        std::optional<uint32_t> addr; // WordToAddr(text, 0xFF)
        std::optional<uint32_t> dec;  // WordToDec(text, 0xFF)
    } cases[] = {
        {"0", 0, 0},
        {"255", 255, 255},
        {"256", {}, {}},
        {"0xFF", 0xFF, {}},
        {"0X0000FF", 0xFF, {}},
        {"0x100", {}, {}},
        {"0x", {}, {}},
        {"", {}, {}},
        {"-1", {}, {}},
        {"+1", {}, {}},
        {"1 ", {}, {}},
        {"0xD4junk", {}, {}},
        {"12ab", {}, {}},
        {"99999999999999999999", {}, {}},
        {"0xFFFFFFFFFFFFFFFFFFFF", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHubStr::WordToAddr(c.text, 0xFF), c.addr) << c.text;
        EXPECT_EQ(CHubStr::WordToDec(c.text, 0xFF), c.dec) << c.text;
    }
    EXPECT_EQ(CHubStr::WordToDec("4294967295", 0xFFFFFFFF), 0xFFFFFFFFu);
}

} // namespace
} // namespace korvix
