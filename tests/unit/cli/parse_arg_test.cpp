#include "cli/parsearg.h"

#include "report/messages.h"
#include "settings/ictypeini.h"
#include "unit/cli/fakes.h"

#include <gtest/gtest.h>

#include <set>

namespace korvix {
namespace {

// Chosen per row at run time, not by the build platform, so one test run covers both sets of
// rules.
enum class Rules { Windows, Linux };

// The same parser on both systems' rules, against a file system of two firmware files.
struct FakeSystem {
    // Compared exactly, case included. The Windows names are in upper case because a download path
    // is upper-cased before the parser asks about it; the Linux names are in mixed case, so a path
    // whose case was changed is not found.
    std::set<std::string> files;
    // The paths asked about, in order, whether found or not. An empty list proves that a line was
    // refused before its file mattered.
    std::vector<std::string> checked;

    // The is_file function captures this, so the FakeSystem must outlive the parser built from it;
    // the tests declare it before the parser. Calling Make again replaces files but keeps adding
    // to checked.
    CliSystem Make(Rules rules) {
        CliSystem s;
        if (rules == Rules::Windows) {
            s.separator = '\\';
            s.program_dir = "C:\\TOOL\\";
            // Two names end in MY FIRMWARE\FW.BIN: one is reached by an absolute path, the other
            // by a relative one joined to program_dir. The last name contains option text, for the
            // row where a quoted file name looks like a second operation.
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

// One command line and what the parser holds afterwards. The defaults describe an accepted line
// that needed no file check, so such rows give just the first eight values.
struct ParseCase {
    Rules rules;
    const char* line;
    // 1 when the line is accepted, 0 when it is refused. The members are compared in both cases,
    // since a refused line keeps what was read before the refusal.
    int result;
    // The letter of the operation. It can be set on a refused line too: "-x -t 300 file.bin" fails
    // on the bus type but leaves 'X'.
    uint8_t command;
    // Stays 0 when the line has no -t and also when its number is refused, as with 300.
    uint8_t bus_type;
    // 1 unless the line gives -f. Text inside quotes does not count: the row with "-f 1 -t 2" in
    // quotes takes its bus type from the later -t 0.
    uint8_t flash_type;
    // The operand as text, upper-cased but not converted: 0xd4 becomes 0XD4, and 212 stays 212.
    const char* slave;
    // For -x this is the path after a relative name was joined to program_dir. The other
    // operations keep the operand unjoined, and -c and -u also keep its case under Windows rules.
    const char* path;
    // The rows for -ea and -vea expect 7, all others 0.
    uint8_t host_override = 0;
    const char* checked = ""; // the path handed to the file check, "" for none
    uint32_t error = 0;       // g_dwErrorCode afterwards
    // Includes the closing \r\n, unlike the field of the same name in RefuseCase. It quotes the
    // operand as typed: -f stays in lower case although stored addresses are upper-cased.
    const char* red = "";     // the red console line, "" for none
};

// Each line starts with no failure and a console that records.
class ParserFixture : public ::testing::Test {
  protected:
    void SetUp() override { g_dwErrorCode = 0; }
    test::ConsoleRecorder console{true};
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from ParserFixture.
class ParseArgTest : public ParserFixture, public ::testing::WithParamInterface<ParseCase> {};

// Runs one row in a fresh parser. The member checks are EXPECT, so a single run reports each
// member that differs.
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
    // With an expected path the parser must have asked exactly once; ASSERT stops the test before
    // fs.checked[0] is read from an empty vector. Without one, it must not have asked at all.
    if (*c.checked) {
        ASSERT_EQ(fs.checked.size(), 1u);
        EXPECT_EQ(fs.checked[0], c.checked);
    } else {
        EXPECT_TRUE(fs.checked.empty());
    }
    EXPECT_EQ(g_dwErrorCode.load(), c.error);
    // At most one line may be printed. Rows with an error code but no red text, such as "-q", show
    // that a line without a recognised operation is refused without a message from the parser.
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
// The command of a line in which no operation was recognised, for instance "-q", an empty line, or
// "/v" under Linux rules, where a slash does not start an option.
constexpr uint8_t kNone = 0xFF;

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseArgTest,
    ::testing::Values(
        // Version and status reads take the bus type and the slave address after -T.
        ParseCase{W, "-v -t 0 0xD4", 1, 'V', 0, 1, "0XD4", ""},
        ParseCase{W, "-v -t 0 212", 1, 'V', 0, 1, "212", ""},
        ParseCase{W, "-V -T 3\t0xd4", 1, 'V', 3, 1, "0XD4", ""},
        ParseCase{W, "-v", 0, kNone, 0, 1, "", "", 0, "", msg::CannotFindOption}, // needs a blank after it
        ParseCase{W, "-v 0xd4", 1, 'V', 0, 1, "", ""}, ParseCase{W, "-p -t 1", 1, 'P', 1, 1, "", ""},
        ParseCase{W, "/v /t 5 0xd4", 1, 'V', 5, 1, "0XD4", ""},
        // Downloads: flash type before bus type, slave only where the bus needs one, path checked.
        ParseCase{W, "-x -f 0 -t 0 0xD4 file.bin", 1, 'X', 0, 0, "0XD4", "C:\\TOOL\\FILE.BIN", 0,
                  "C:\\TOOL\\FILE.BIN"},
        // -t before -f: the word -F would be the slave address.
        ParseCase{W, "-x -t 0 -f 0 0xD4 file.bin", 0, 'X', 0, 0, "", "", 0, "", msg::CannotFindOption,
                  "Invalid slave address: -f\r\n"},
        ParseCase{W, "-x -t 1 file.bin", 1, 'X', 1, 1, "", "C:\\TOOL\\FILE.BIN", 0, "C:\\TOOL\\FILE.BIN"},
        ParseCase{W, "-x -f 0 -t 13 0x50 d:\\fw\\a.bin", 1, 'X', 13, 0, "0X50", "D:\\FW\\A.BIN", 0,
                  "D:\\FW\\A.BIN"},
        ParseCase{W, "-x -f 0 -t 0 0xD4", 0, 'X', 0, 0, "0XD4", "C:\\TOOL\\", 0, "C:\\TOOL\\",
                  msg::LoadFlashDataFail, "Invalid Firmware File path\r\n"},
        ParseCase{W, "-x -f 0 0xD4 file.bin", 0, 'X', 0, 0, "", "", 0, "", msg::CannotFindOption,
                  "Invalid parameters.\r\n"},
        ParseCase{W, "-x -t 300 file.bin", 0, 'X', 0, 1, "", "", 0, "", msg::CannotFindOption,
                  "Invalid bus type: 300\r\n"},
        ParseCase{W, "-x -t 28 file.bin", 1, 'X', 28, 1, "", "C:\\TOOL\\FILE.BIN", 0, "C:\\TOOL\\FILE.BIN"},
        // Slashes become hyphens on Windows, inside paths too.
        ParseCase{W, "-x -f 0 -t 0 0xd4 d:/fw/a.bin", 0, 'X', 0, 0, "0XD4", "D:-FW-A.BIN", 0, "D:-FW-A.BIN",
                  msg::LoadFlashDataFail, "Invalid Firmware File path\r\n"},
        ParseCase{W, "-c  d:/Fw/My File.bin ", 1, 'C', 0, 1, "", " d:-Fw-My File.bin "},
        ParseCase{W, "-u Fw.bin", 1, 'U', 0, 1, "", "Fw.bin"},
        ParseCase{W, "-r 0xd4 c:\\out.bin", 1, 'R', 0, 1, "0XD4", "C:\\OUT.BIN"},
        ParseCase{W, "-i 0xd4", 1, 'I', 0, 1, "0XD4", ""},
        // Two operations: the token order picks one, the other one refuses the line.
        ParseCase{W, "-v -t 0 0xD4 -s 0x10 fw.bin", 0, 'S', 0, 1, "0X10", "FW.BIN", 0, "",
                  msg::CannotFindOption, "Only one operation at a time.\r\n"},
        ParseCase{W, "-ea 0xd4 fw.bin", 1, 'E', 0, 1, "0XD4", "FW.BIN", 7},
        ParseCase{W, "-vea 0xd4", 1, 'V', 0, 1, "0XD4", "", 7}, ParseCase{W, "-?", 1, 'H', 0, 1, "", ""},
        ParseCase{W, "/?", 1, 'H', 0, 1, "", ""},
        ParseCase{W, "-q", 0, kNone, 0, 1, "", "", 0, "", msg::CannotFindOption},
        ParseCase{W, "", 0, kNone, 0, 1, "", "", 0, "", msg::CannotFindOption},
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
        ParseCase{L, "/v /t 0 0xd4", 0, kNone, 0, 1, "", "", 0, "", msg::CannotFindOption},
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
        ParseCase{W, "\"-v -t 0 0xD4\"", 0, kNone, 0, 1, "", "", 0, "", msg::CannotFindOption},
        // A quote inside a word is an ordinary character: -v stays an option.
        ParseCase{W, "-r 0xd4 a\"b -v c\"", 0, 'R', 0, 1, "0XD4", "A\"B", 0, "", msg::CannotFindOption,
                  "Only one operation at a time.\r\n"}));

// Lines that cannot run as typed are refused before any file is looked at,
// with exit code 41542; help and the version are answered with 0.
struct RefuseCase {
    Rules rules;
    const char* line;
    // Decides what else is compared: at 1 the command and, if given, bus type and slave address;
    // at 0 the test demands instead that no file was looked at.
    int result;
    // Refused rows carry 0 here, which is not compared with the parser's member.
    uint8_t command;    // when accepted
    uint32_t error;     // g_dwErrorCode afterwards
    // Without the line ending, which the test appends.
    const char* red;    // the red reason line, "" for none
    // -1 lies outside the range of a uint8_t, so it cannot be mistaken for bus type 0 or 255. It
    // switches off the slave address comparison as well.
    int bus_type = -1;  // when accepted and given
    uint32_t slave = 0; // with bus_type: the converted slave address
};

class RefuseTest : public ParserFixture, public ::testing::WithParamInterface<RefuseCase> {};

// Unlike ParsesLine, this leaves the members of a refused line alone, so a row needs to say
// nothing about how far parsing got.
TEST_P(RefuseTest, RefusesOrAccepts) {
    const RefuseCase& c = GetParam();
    FakeSystem fs;
    CParseArg parser(fs.Make(c.rules));
    EXPECT_EQ(parser.Parse_Arg(c.line), c.result);
    EXPECT_EQ(g_dwErrorCode.load(), c.error);
    if (c.result == 1) {
        EXPECT_EQ(parser.m_byCommand, c.command);
        if (c.bus_type >= 0) {
            EXPECT_EQ(parser.m_byBusType, c.bus_type);
            // The member is text, so it is converted first. The comparison is by value and the
            // spelling does not matter: 0x00d4 meets 0xD4, and 255 meets 0xFF.
            EXPECT_EQ(CHubStr::AddrToInt(parser.m_szSlaveAddr), c.slave);
        }
    } else {
        // Checked for refused lines only, since an accepted -x line does ask about its file.
        EXPECT_TRUE(fs.checked.empty()) << "a refused line looked for its file";
    }
    if (*c.red) {
        ASSERT_EQ(console.writes.size(), 1u);
        EXPECT_EQ(console.writes[0].text, std::string(c.red) + "\r\n");
        EXPECT_EQ(console.writes[0].color, ConsoleColor::Red);
    } else {
        EXPECT_TRUE(console.writes.empty());
    }
}

// One code for all refusals in this table, from a bad number to a second operation.
// LoadFlashDataFail belongs to the ParseCase rows in which the line is sound but the file is not
// found.
constexpr uint32_t kRefused = msg::CannotFindOption;

INSTANTIATE_TEST_SUITE_P(
    Lines, RefuseTest,
    ::testing::Values(
        // Numbers that do not fit their byte, or carry text after the digits.
        RefuseCase{W, "-v -t 256 0xD4", 0, 0, kRefused, "Invalid bus type: 256"},
        RefuseCase{W, "-v -t 257 0xD4", 0, 0, kRefused, "Invalid bus type: 257"},
        RefuseCase{W, "-v -t -256 0xD4", 0, 0, kRefused, "Invalid bus type: -256"},
        RefuseCase{W, "-v -t abc 0xD4", 0, 0, kRefused, "Invalid bus type: abc"},
        RefuseCase{W, "-v -t +5 0xD4", 0, 0, kRefused, "Invalid bus type: +5"},
        RefuseCase{W, "-p -t 0junk 0xD4", 0, 0, kRefused, "Invalid bus type: 0junk"},
        RefuseCase{W, "-v -t 99999999999 0xD4", 0, 0, kRefused, "Invalid bus type: 99999999999"},
        RefuseCase{W, "-x -f 0 -t 256 0xD4 file.bin", 0, 0, kRefused, "Invalid bus type: 256"},
        RefuseCase{W, "-x -f 0 -t 257 0xD4 file.bin", 0, 0, kRefused, "Invalid bus type: 257"},
        RefuseCase{W, "-x -f 0 -t -256 0xD4 file.bin", 0, 0, kRefused, "Invalid bus type: -256"},
        RefuseCase{W, "-x -f 0 -t abc 0xD4 file.bin", 0, 0, kRefused, "Invalid bus type: abc"},
        RefuseCase{W, "-x -f 256 -t 0 0xD4 file.bin", 0, 0, kRefused, "Invalid flash type: 256"},
        RefuseCase{W, "-x -f -1 -t 0 0xD4 file.bin", 0, 0, kRefused, "Invalid flash type: -1"},
        RefuseCase{W, "-x -f 0x1 -t 0 0xD4 file.bin", 0, 0, kRefused, "Invalid flash type: 0x1"},
        RefuseCase{W, "-x -f 0 -t 0 0x1D4 file.bin", 0, 0, kRefused, "Invalid slave address: 0x1D4"},
        RefuseCase{W, "-x -f 0 -t 0 468 file.bin", 0, 0, kRefused, "Invalid slave address: 468"},
        RefuseCase{W, "-x -f 0 -t 0 0xD4junk file.bin", 0, 0, kRefused, "Invalid slave address: 0xD4junk"},
        RefuseCase{W, "-v -t 0 0x1D4", 0, 0, kRefused, "Invalid slave address: 0x1D4"},
        RefuseCase{W, "-v -t 0 468", 0, 0, kRefused, "Invalid slave address: 468"},
        RefuseCase{W, "-v -t 0 0xD4junk", 0, 0, kRefused, "Invalid slave address: 0xD4junk"},
        RefuseCase{W, "-v -t 0 0x", 0, 0, kRefused, "Invalid slave address: 0x"},
        RefuseCase{W, "-v -t 0 D4", 0, 0, kRefused, "Invalid slave address: D4"},
        RefuseCase{W, "-p -t 3 -212", 0, 0, kRefused, "Invalid slave address: -212"},
        RefuseCase{W, "-r 0x1D4 out.bin", 0, 0, kRefused, "Invalid slave address: 0x1D4"},
        RefuseCase{W, "-s 468 fw.bin", 0, 0, kRefused, "Invalid slave address: 468"},
        RefuseCase{W, "-i 0xD4junk fw.bin", 0, 0, kRefused, "Invalid slave address: 0xD4junk"},
        RefuseCase{W, "-ea 0x100 fw.bin", 0, 0, kRefused, "Invalid slave address: 0x100"},
        RefuseCase{W, "-vea 256", 0, 0, kRefused, "Invalid slave address: 256"},
        RefuseCase{L, "-x -f 0 -t 0 0x1d4 file.bin", 0, 0, kRefused, "Invalid slave address: 0x1d4"},
        // The largest values that fit; bus types 28 to 255 fall back to an SM-bus device.
        RefuseCase{W, "-v -t 255 0xFF", 1, 'V', 0, "", 255, 0xFF},
        RefuseCase{W, "-v -t 27 255", 1, 'V', 0, "", 27, 255},
        RefuseCase{W, "-v -t 028 0x00d4", 1, 'V', 0, "", 28, 0xD4},
        RefuseCase{W, "-x -f 255 -t 0 0 file.bin", 1, 'X', 0, "", 0, 0},
        RefuseCase{W, "-r 0xff out.bin", 1, 'R', 0, ""},
        // Two operations in one line: whichever the token order picks, the other would be dropped.
        RefuseCase{W, "-x -f 0 -t 0 0xD4 file.bin -v -t 0 0xD4", 0, 0, kRefused,
                   "Only one operation at a time."},
        RefuseCase{W, "-v -t 0 0xD4 -x -f 0 -t 0 0xD4 file.bin", 0, 0, kRefused,
                   "Only one operation at a time."},
        RefuseCase{W, "-v -t 0 0xD4 -v -t 0 0xD6", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-p -t 0 0xD4 -v -t 0 0xD4", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-v -x -t 0 0xD4", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-r 0xd4 out.bin -v -t 0 0xD4", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-v -t 0 0xD4 -c fw.bin", 0, 0, kRefused, "Only one operation at a time."},
        // An option where an operand would stand is not that operand.
        RefuseCase{W, "-s 0xD4 -c a.bin", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-r 0xD4 -v -t 0 0xD4", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-i -x -f 0 -t 0 0xD4 fw.bin", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-x -f 0 -t 0 0xD4 -s 0xD4 fw.bin", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{L, "-s 0xD4 -c a.bin", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-ea 0xd4 fw.bin -vea 0xd4", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "/x /f 0 /t 0 0xD4 file.bin /v /t 0 0xD4", 0, 0, kRefused,
                   "Only one operation at a time."},
        RefuseCase{L, "-x -f 0 -t 0 0xD4 file.bin -v -t 0 0xD4", 0, 0, kRefused,
                   "Only one operation at a time."},
        RefuseCase{W, "-x -f 0 -t 0 0xD4 file.bin -?", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-v -t 0 0xD4 --help", 0, 0, kRefused, "Only one operation at a time."},
        RefuseCase{W, "-v -t 0 0xD4 --version", 0, 0, kRefused, "Only one operation at a time."},
        // Option text inside the operands of the operation is part of them.
        RefuseCase{W, "-c fw.bin -v -t 0 0xd4", 1, 'C', 0, ""}, RefuseCase{W, "-u -x fw.bin", 1, 'U', 0, ""},
        RefuseCase{W, "-x -f 0 -t 0 0xD4 \"fw -r 0xD4 out.bin\"", 1, 'X', 0, ""},
        // Help and the version, in the forms users type by habit.
        RefuseCase{W, "-?", 1, 'H', 0, ""}, RefuseCase{W, "/?", 1, 'H', 0, ""},
        RefuseCase{W, "-h", 1, 'H', 0, ""}, RefuseCase{W, "-H", 1, 'H', 0, ""},
        RefuseCase{W, "/h", 1, 'H', 0, ""}, RefuseCase{W, "--help", 1, 'H', 0, ""},
        RefuseCase{W, "-h --version", 1, 'H', 0, ""}, RefuseCase{W, "--version", 1, 'B', 0, ""},
        RefuseCase{L, "-h", 1, 'H', 0, ""}, RefuseCase{L, "--help", 1, 'H', 0, ""},
        RefuseCase{L, "--version", 1, 'B', 0, ""}, RefuseCase{L, "-?", 1, 'H', 0, ""},
        // Lines that name no operation: the usage, and a failure for the script.
        RefuseCase{W, "x -f 0 -t 0 0xD4 fw.bin", 0, 0, kRefused, ""},
        RefuseCase{W, "v -t 0 0xD4", 0, 0, kRefused, ""},
        RefuseCase{W, "-xf 0 -t 0 0xD4 fw.bin", 0, 0, kRefused, ""}, RefuseCase{W, "-x", 0, 0, kRefused, ""},
        RefuseCase{W, "-help", 0, 0, kRefused, ""}, RefuseCase{W, "--helpme", 0, 0, kRefused, ""},
        RefuseCase{W, "-hv -t 0 0xD4", 0, 0, kRefused, ""}, RefuseCase{W, "--version2", 0, 0, kRefused, ""},
        RefuseCase{W, "   ", 0, 0, kRefused, ""}, RefuseCase{L, "/?", 0, 0, kRefused, ""},
        RefuseCase{L, "x -f 0 -t 0 0xD4 fw.bin", 0, 0, kRefused, ""}));

// Silenced, the command line runs no operation, and says so in the exit code;
// help is still answered.
TEST(ParseArg, CustomizeSilenceRunsNoOperation) {
    test::ConsoleRecorder console;
    g_dwErrorCode = 0;
    FakeSystem fs;
    // The second argument silences the parser. Help on its own is still accepted, but "-v -t 0
    // 0xD4 -?" in the loop below is not: adding help to an operation does not rescue the line.
    CParseArg help(fs.Make(Rules::Windows), true);
    EXPECT_EQ(help.Parse_Arg("-?"), 1);
    EXPECT_EQ(help.m_byCommand, 'H');
    EXPECT_EQ(g_dwErrorCode.load(), 0u);
    // Not silenced, the first line ends with command 'X' and a red message, and the second is
    // accepted. Here both must leave 0xFF and print nothing.
    for (const char* line : {"-x -f 0 0xD4 file.bin", "-v -t 0 0xD4", "-v -t 0 0xD4 -?"}) {
        // Needed for each line: the first one leaves CannotFindOption behind, and the check on the
        // next would pass on that leftover.
        g_dwErrorCode = 0;
        CParseArg parser(fs.Make(Rules::Windows), true);
        EXPECT_EQ(parser.Parse_Arg(line), 0) << line;
        EXPECT_EQ(parser.m_byCommand, 0xFF) << line;
        EXPECT_EQ(g_dwErrorCode.load(), msg::CannotFindOption) << line;
    }
    // fs and console are shared by the help line and the three silenced lines, so these two checks
    // cover all four.
    EXPECT_TRUE(fs.checked.empty());
    EXPECT_TRUE(console.writes.empty());
}

// The traced path is FILE.BIN, while the table expects the member to end as C:\TOOL\FILE.BIN for
// such a line. The trace therefore shows the operand after upper-casing but before it is joined to
// the program directory.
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

// These conversions are lenient: they take the leading digits, ignore the rest and clamp where a
// value does not fit. 12ab gives 12, and text without leading digits gives 0, so a result of 0
// does not tell a real zero from garbage. The strict pair in the next test can.
TEST(HubStr, Conversions) {
    struct {
        const char* text;
        // Reads a 0x prefix as hexadecimal. A negative number gives 0, and a value beyond 32 bits
        // gives 0xFFFFFFFF.
        uint32_t addr;
        // Decimal and signed: 0xD4 gives 0 because reading stops at the x, -5 is kept, and
        // 99999999999 stops at 2147483647.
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

// The strict conversions give a value only if the whole word is a number within the limit. A sign,
// a blank, trailing text, a bare 0x and an empty word all give none, and nothing is clamped.
TEST(HubStr, StrictConversions) {
    struct {
        const char* text;
        // {} stands for no value. The limit applies to the value, not to the digit count, so
        // 0X0000FF passes as 255.
        std::optional<uint32_t> addr; // WordToAddr(text, 0xFF)
        // Decimal only: 0xFF gives no value although 255 would fit, in line with "-f 0x1" being
        // refused above.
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
    // The two longest rows exceed even 64 bits: twenty nines are more than 18446744073709551615,
    // and twenty hexadecimal digits are 80 bits. They catch a conversion whose running total wraps
    // round to a small number.
    for (const auto& c : cases) {
        EXPECT_EQ(CHubStr::WordToAddr(c.text, 0xFF), c.addr) << c.text;
        EXPECT_EQ(CHubStr::WordToDec(c.text, 0xFF), c.dec) << c.text;
    }
    // The limit itself is allowed, even at the top of uint32_t: 4294967295 is 0xFFFFFFFF, and an
    // overflow check must not reject the last value that fits.
    EXPECT_EQ(CHubStr::WordToDec("4294967295", 0xFFFFFFFF), 0xFFFFFFFFu);
}

} // namespace
} // namespace korvix
