#include "device/driver_setup.h"

#include "report/logger.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "test_support/recorders.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include "platform/win32/wide.h"

#include <windows.h>

#include <shellapi.h>
#endif

namespace korvix {
namespace {

using test::TraceCapture;

// A Windows-like host: drivers needed, program directory and bitness chosen by the test.
struct FakeHost : DriverHost {
    // false stands for a system without driver packages, on which DriverSetup reports success
    // without reading or starting anything.
    bool needed = true;
    int wow64 = 0;
    // Either this or wow64 is enough to select the 64-bit folder: the rows below expect
    // 64bitrelease for (true, 0) and (false, 1), and 32bitrelease for (false, 0).
    bool process64 = false;
    // Ends with a separator because folder and file names are appended to it directly. A test that
    // sets another directory must keep that ending.
    std::string dir = std::string("C:\\Tools\\Korvix") + platform::path_separator();
    // In order: started, error, exit_code. The default is an installer that started and ended with
    // 0; {false, 2, 0} is one that could not be started, with system error 2.
    platform::ProcessRun result{true, 0, 0};
    // One argument list for each Run, in call order. An empty list proves that nothing was
    // started.
    std::vector<std::vector<std::string>> runs;

    bool DriversNeeded() override { return needed; }
    int IsWow64() override { return wow64; }
    bool Is64BitProcess() override { return process64; }
    std::string ProgramDir() override { return dir; }
    // Records before it answers, so an attempt that is set to fail is counted too.
    platform::ProcessRun Run(const std::vector<std::string>& args) override {
        runs.push_back(args);
        return result;
    }
};

// The packages as the tool reads them: whole, byte for byte.
std::string read_text(const std::string& path) {
    return platform::read_whole_file(path).value_or("");
}

// Starts from the real program directory, unlike column() further down, which builds the made-up
// path of FakeHost.
std::string column_path(bool system64, const std::string& file) {
    const char sep = platform::path_separator();
    return platform::program_dir() + "Drivers" + sep + (system64 ? "64bitrelease" : "32bitrelease") + sep +
           file;
}

// Field 0 of an INF line is the key and field 1 its value, so the section is read twice and the
// two lists are paired by position. This relies on each line of the section having both fields. An
// absent key gives an empty string.
std::string version_value(const std::string& inf, const std::string& key) {
    std::vector<std::string> keys = inf_section_fields(inf, "Version", 0);
    std::vector<std::string> values = inf_section_fields(inf, "Version", 1);
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i)
        if (keys[i] == key) return values[i];
    return {};
}

// Builds a UTF-16 little-endian file: the byte order mark FF FE, then two bytes per character, so
// 'A' becomes 41 00. It holds for ASCII only, where the high byte is 0.
std::string utf16_file(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        // Added as a single char; a string literal would end at the zero and add nothing.
        out += '\0';
    }
    return out;
}

// --- The packages the build ships ------------------------------------------

TEST(ShippedPackages, BillboardIdsComeFromTheDummyInf) {
    FakeHost host;
    // Swaps the made-up directory for the real one, where the build puts the packages.
    host.dir = platform::program_dir();
    DriverSetup setup(host);
    // The entry already present shows that ids are appended to the list and that the list is not
    // cleared first.
    std::vector<std::string> ids{"kept"};
    ASSERT_EQ(1, setup.ParseBillBoardDevID(ids));
    EXPECT_EQ((std::vector<std::string>{"kept", "USB\\VID_3A27&PID_7350", "USB\\VID_3A27&PID_7360"}), ids);
}

TEST(ShippedPackages, SpbIdsComeFromTheAmd64SectionUpperCased) {
    FakeHost host;
    host.dir = platform::program_dir();
    DriverSetup setup(host);
    // The trace lines checked below follow the steps to the result: entering the method, finding a
    // device section, finding the id in it.
    TraceCapture trace;
    std::vector<std::string> ids;
    ASSERT_EQ(1, setup.ParseSPBDevID(ids));
    EXPECT_EQ(std::vector<std::string>{"ACPI\\HLVR7350"}, ids);
    EXPECT_TRUE(trace.Has("Enter ParseSPBDevID \n"));
    EXPECT_TRUE(trace.Has("Find first DeviceList return 1\n"));
    EXPECT_TRUE(trace.Has("Find Dev ID ACPI\\HLVR7350\n"));
}

// What the tool reads from one column must hold for the other, and the
// installer's clean-up must recognise both dummy packages.
TEST(ShippedPackages, ColumnsListTheSameDevicesAndCarryTheCleanupCatalogs) {
    std::string dummy32 = read_text(column_path(false, "HlvDummy.inf"));
    std::string dummy64 = read_text(column_path(true, "HlvDummy.inf"));
    std::string spb32 = read_text(column_path(false, "hvusbcspb.inf"));
    std::string spb64 = read_text(column_path(true, "hvusbcspb.inf"));
    // An unreadable file gives empty text, and two empty texts list the same devices. Without this
    // check the comparisons below would pass with the packages missing.
    ASSERT_FALSE(dummy32.empty() || dummy64.empty() || spb32.empty() || spb64.empty());

    // Ties two readers together: billboard_ids_from_inf, which works on single lines without
    // needing a section header, must find the same ids as field 2 of the DeviceList section.
    EXPECT_EQ(billboard_ids_from_inf(dummy32), inf_section_fields(dummy32, "DeviceList", 2));
    EXPECT_EQ(inf_section_fields(dummy32, "DeviceList", 2), inf_section_fields(dummy64, "DeviceList", 2));
    EXPECT_EQ(inf_section_fields(dummy64, "DeviceList", 2),
              inf_section_fields(dummy64, "DeviceList.NTamd64", 2));
    // The section names carry a different platform suffix in each column, but the hardware ids in
    // field 2 must agree.
    EXPECT_EQ(inf_section_fields(spb32, "Standard.NTx86", 2),
              inf_section_fields(spb64, "Standard.NTamd64", 2));

    // A missing CatalogFile fails here as well, since version_value then gives an empty string.
    EXPECT_EQ("voruruzu32.rez", version_value(dummy32, "CatalogFile"));
    EXPECT_EQ("hlvdummy64.cat", version_value(dummy64, "CatalogFile"));
}

// --- Billboard id lines -------------------------------------------------------

struct BillboardCase {
    // Also becomes the end of the generated test name, so it must be unique in its table and made
    // of letters, digits and underscores.
    const char* name;
    std::string text;
    std::vector<std::string> ids;
};

// gtest finds this through the namespace of the type and uses it to show the parameter. Without
// it, a failure would print the raw bytes of the struct.
void PrintTo(const BillboardCase& c, std::ostream* os) {
    *os << c.name;
}

class BillboardLines : public ::testing::TestWithParam<BillboardCase> {};

TEST_P(BillboardLines, Parse) {
    EXPECT_EQ(GetParam().ids, billboard_ids_from_inf(GetParam().text));
}

// In these rows a line yields an id when it begins with a %USB\...% name, carries HLVDUMMY and has
// text after the comma. The id is that text without trailing blanks, carriage return or ; comment.
// It need not look like a USB id, as the A in utf16_file shows. In two_lines the section header
// and the blank line add nothing, and the ids keep the order of the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, BillboardLines,
    ::testing::Values(
        BillboardCase{
            "device_line", "%USB\\VID_1&PID_2.D% = HLVDUMMY, USB\\VID_1&PID_2\n", {"USB\\VID_1&PID_2"}},
        BillboardCase{
            "crlf_and_trailing_blanks", "%USB\\VID_1.D%=HLVDUMMY, USB\\VID_1  \r\n", {"USB\\VID_1"}},
        BillboardCase{"no_device_token", "%Desc% = HLVDUMMY, USB\\VID_1&PID_2\n", {}},
        BillboardCase{"strings_line", "USB\\VID_1.D = \"HLVDUMMY, x\"\n", {}},
        BillboardCase{"comment_line", "; %USB\\VID_1.D% = HLVDUMMY, USB\\VID_1\n", {}},
        BillboardCase{
            "trailing_comment", "%USB\\VID_1.D% = HLVDUMMY, USB\\VID_1 ; old part\n", {"USB\\VID_1"}},
        BillboardCase{"no_section_word", "%USB\\VID_1.D% = OTHER, USB\\VID_1\n", {}},
        BillboardCase{"nothing_after_section", "%USB\\VID_1.D% = HLVDUMMY\n", {}},
        BillboardCase{"utf16_file", utf16_file("%USB\\VID_1.D%=HLVDUMMY, A\r\n"), {"A"}},
        BillboardCase{
            "two_lines",
            "[DeviceList]\n%USB\\VID_1.D% = HLVDUMMY, USB\\VID_1\n\n%USB\\VID_2.D% = HLVDUMMY, USB\\VID_2\n",
            {"USB\\VID_1", "USB\\VID_2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- INF fields -----------------------------------------------------------------

TEST(InfSectionFields, SubstitutesStringsAndFollowsInfSyntax) {
    // Each line tries one rule. Section and string names match regardless of case, so STANDARD
    // answers to Standard and %Id% to id. %Id% is replaced from [Strings]. A semicolon inside
    // quotes is text, while one outside starts a comment. A trailing backslash joins the next
    // line. Counting starts with the part before the equals sign as field 0, so Install is field 1
    // and the id field 2; OnlyOneField has no field 2 and adds nothing. Values keep their case, as
    // acpi\cont shows.
    const std::string inf = "[version]\n"
                            "Signature=\"$Windows NT$\"\n"
                            "[STANDARD.NTamd64]\n"
                            "%Desc% = Install, %Id%\n"
                            "%Desc% = Install, \"ACPI\\Q;1\" ; comment\n"
                            "%Desc% = Install, \\\n"
                            "   acpi\\cont\n"
                            "OnlyOneField\n"
                            "[Strings]\n"
                            "Desc = \"A device\"\n"
                            "id = \"ACPI\\FROMSTR\"\n";
    // Starts as false, so the first call has to set it. It is still true when the second call
    // begins, so that call has to clear it.
    bool found = false;
    EXPECT_EQ((std::vector<std::string>{"ACPI\\FROMSTR", "ACPI\\Q;1", "acpi\\cont"}),
              inf_section_fields(inf, "Standard.NTamd64", 2, &found));
    EXPECT_TRUE(found);
    // The returned list is ignored: an empty one would not tell an absent section from one whose
    // lines lack the field.
    inf_section_fields(inf, "Standard.NTx86", 2, &found);
    EXPECT_FALSE(found);
}

// --- Missing packages and systems without drivers --------------------------------

TEST(DriverSetup, MissingInfFailsTheCollectionAndLeavesTheList) {
    test::TempDir dir;
    FakeHost host;
    // A temporary folder without a Drivers folder below it, so neither INF can be opened.
    host.dir = dir.path() + platform::path_separator();
    DriverSetup setup(host);
    std::vector<std::string> ids{"kept"};
    // 0 reports the failure, and ids collected earlier must survive it.
    EXPECT_EQ(0, setup.ParseBillBoardDevID(ids));
    EXPECT_EQ(0, setup.ParseSPBDevID(ids));
    EXPECT_EQ(std::vector<std::string>{"kept"}, ids);
}

TEST(DriverSetup, WithoutDriverPackagesNothingIsReadOrStarted) {
    test::TempDir dir;
    FakeHost host;
    host.needed = false;
    // This folder holds no packages, and an attempt to read them would give 0 as in the test
    // above. The 1 expected below therefore shows that no attempt was made.
    host.dir = dir.path() + platform::path_separator();
    DriverSetup setup(host);
    std::vector<std::string> ids;
    EXPECT_EQ(1, setup.ParseBillBoardDevID(ids));
    EXPECT_EQ(1, setup.ParseSPBDevID(ids));
    EXPECT_TRUE(ids.empty());
    // 1 here means that nothing had to be done, since runs stays empty.
    EXPECT_EQ(1, setup.InstallBillBoardDriver("USB\\VID_1"));
    EXPECT_EQ(1, setup.UnInstallSPBDriver("ACPI\\X"));
    EXPECT_TRUE(host.runs.empty());
}

TEST(DriverSetup, SystemHostMatchesThisBuild) {
    // No host is passed, so DriverSetup falls back on its default one, which answers for the real
    // system.
    DriverSetup setup;
    std::vector<std::string> ids;
#ifdef _WIN32
    EXPECT_EQ(1, setup.ParseBillBoardDevID(ids)); // the build puts the packages beside the tests
    EXPECT_FALSE(ids.empty());
#else
    // Success with an empty list, the same outcome as with needed set to false on FakeHost.
    EXPECT_EQ(1, setup.ParseBillBoardDevID(ids));
    EXPECT_TRUE(ids.empty());
#endif
    // The left side is fixed at compile time: eight-byte pointers mean a 64-bit process. Such a
    // process must use the 64-bit folder while IsWow64 is 0. For a 32-bit process the right side
    // must be false: either the system is 32-bit too, or IsWow64 is not 0.
    EXPECT_EQ(sizeof(void*) == 8, setup.UsesSystem64() && setup.IsWow64() == 0);
}

// --- Installer command lines -------------------------------------------------------

struct RunCase {
    const char* name;
    bool process64;
    int wow64;
    int op; // 0 install Billboard, 1 uninstall Billboard, 2 install SPB, 3 uninstall SPB
    std::string id;
    std::string line;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallerRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(InstallerRuns, CommandLine) {
    const RunCase& c = GetParam();
    FakeHost host;
    host.process64 = c.process64;
    host.wow64 = c.wow64;
    DriverSetup setup(host);
    // RunCase::op is an index into this array, so the order here must follow the numbering given
    // there.
    int (DriverSetup::*ops[])(const std::string&) = {
        &DriverSetup::InstallBillBoardDriver, &DriverSetup::UnInstallBillBoardDriver,
        &DriverSetup::InstallSPBDriver, &DriverSetup::UnInstallSPBDriver};
    // 1 although no installer exists at this path, because FakeHost reports a successful start.
    EXPECT_EQ(1, (setup.*ops[c.op])(c.id));
    // One call starts one process. ASSERT also stops the test before runs[0] is read from an empty
    // list.
    ASSERT_EQ(1u, host.runs.size());
    // runs holds separate arguments. Joining them with the quoting rules makes their bounds
    // visible: USB\A B & C within one pair of quotes is still one argument.
    EXPECT_EQ(c.line, platform::windows_command_line(host.runs[0]));
}

// The fake host's Drivers columns, quoted up to the file name.
std::string column(const char* name) {
    // The build's own separator, so the expected text fits what DriverSetup produces on either
    // platform.
    const std::string sep(1, platform::path_separator());
    return "\"C:\\Tools\\Korvix" + sep + "Drivers" + sep + name + sep;
}
const std::string k32 = column("32bitrelease");
const std::string k64 = column("64bitrelease");

// In the first row (false, 0) selects 32bitrelease, and the command is the installer, /i, the INF
// and the id. Installing passes HlvDummy.inf for Billboard and hvusbcspb.inf for SPB, taken from
// the same folder as the installer. Uninstalling passes /u and the id, without an INF. For an
// empty id the argument is left out altogether; a pair of empty quotes would still reach the
// installer as an argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerRuns,
    ::testing::Values(
        RunCase{"bb_install_32", false, 0, 0, "USB\\VID_3A27&PID_7350",
                k32 + "MvInstaller.exe\" \"/i\" " + k32 + "HlvDummy.inf\" \"USB\\VID_3A27&PID_7350\""},
        RunCase{"bb_uninstall_wow64", false, 1, 1, "USB\\VID_1",
                k64 + "MvInstaller.exe\" \"/u\" \"USB\\VID_1\""},
        RunCase{"spb_install_64bit_process", true, 0, 2, "ACPI\\HLVR7350",
                k64 + "MvInstaller.exe\" \"/i\" " + k64 + "hvusbcspb.inf\" \"ACPI\\HLVR7350\""},
        RunCase{"spb_uninstall_32", false, 0, 3, "ACPI\\X", k32 + "MvInstaller.exe\" \"/u\" \"ACPI\\X\""},
        // An id with blanks stays one argument.
        RunCase{"blank_in_id", false, 0, 1, "USB\\A B & C",
                k32 + "MvInstaller.exe\" \"/u\" \"USB\\A B & C\""},
        // The caller's extra install without an id: the installer must see no id at all.
        RunCase{"empty_id", false, 0, 0, "", k32 + "MvInstaller.exe\" \"/i\" " + k32 + "HlvDummy.inf\""}),
    [](const auto& info) { return std::string(info.param.name); });

// k32 is the right folder here because FakeHost starts out as a 32-bit process with wow64 at 0.
// The traced command is the quoted line, so it can be compared with the same text as in the table
// above.
TEST(DriverSetup, TracesTheIdAndCommandLine) {
    FakeHost host;
    DriverSetup setup(host);
    TraceCapture trace;
    setup.UnInstallSPBDriver("ACPI\\X");
    setup.InstallBillBoardDriver("USB\\Y");
    EXPECT_TRUE(trace.Has("UnInstall SPB driver for ACPI\\X\n"));
    EXPECT_TRUE(trace.Has("UnInstall SPB driver CMD: " + k32 + "MvInstaller.exe\" \"/u\" \"ACPI\\X\"\n"));
    EXPECT_TRUE(trace.Has("Install BillBoard driver for USB\\Y\n"));
    EXPECT_TRUE(trace.Has("Install BillBoard driver CreateProcess success\n"));
}

// The result is 1 as soon as the process started, even if it ended with 0xFFFFFFFF, and 0 when it
// could not be started. The exit code goes to the trace.
TEST(DriverSetup, ResultTellsWhetherTheInstallerRanNotHowItEnded) {
    FakeHost host;
    DriverSetup setup(host);
    host.result = {true, 0, 0xFFFFFFFFu};
    EXPECT_EQ(1, setup.InstallBillBoardDriver("USB\\VID_1"));
    host.result = {false, 2, 0};
    // Created after the successful first call, which traces an exit code. Captured as well, that
    // line would make the loop below fail.
    TraceCapture trace;
    EXPECT_EQ(0, setup.InstallBillBoardDriver("USB\\VID_1"));
    EXPECT_TRUE(trace.Has("Install BillBoard driver CreateProcess failed: 2\n"));
    EXPECT_EQ(0, setup.UnInstallSPBDriver("ACPI\\X"));
    for (const std::string& line : trace.lines) // nothing ran, so there is no exit code to trace
        EXPECT_EQ(line.find("MvInstaller exit code"), std::string::npos) << line;
}

// The operator learns what to do; the log keeps the system's own words. An
// uninstall after a failed install says nothing more.
TEST(DriverSetup, AnInstallerThatCannotStartSaysWhyOnTheConsole) {
    FakeHost host;
    DriverSetup setup(host);
    test::ConsoleRecorder console{true};
    // This error gets a message that tells the operator how to go on, while error 2 further down
    // gets the general one.
    host.result = {false, kErrorElevationRequired, 0};
    EXPECT_EQ(0, setup.InstallSPBDriver("ACPI\\X"));
    EXPECT_EQ(setup.StartError(), kErrorElevationRequired);
    EXPECT_TRUE(
        console.Has("Installing the driver needs administrator rights: run Korvix as administrator.\r\n",
                    ConsoleColor::Red));
    // Empties the recorder so that the check after the uninstall does not see the message from the
    // install.
    console.writes.clear();
    // host.result still holds the failed start, so the uninstall does fail and returns 0; it just
    // prints nothing.
    EXPECT_EQ(0, setup.UnInstallSPBDriver("ACPI\\X"));
    EXPECT_TRUE(console.writes.empty());

    host.result = {false, 2, 0};
    EXPECT_EQ(0, setup.InstallBillBoardDriver("USB\\VID_1"));
    EXPECT_EQ(setup.StartError(), 2u);
    EXPECT_TRUE(console.Has("MvInstaller could not be started.\r\n", ConsoleColor::Red));
    host.result = {true, 0, 0};
    EXPECT_EQ(1, setup.InstallBillBoardDriver("USB\\VID_1"));
    // A start that succeeds clears the error of the failed one before it, so StartError does not
    // go on reporting 2.
    EXPECT_EQ(setup.StartError(), 0u);
}

TEST(DriverSetup, TracesTheInstallerExitCode) {
    FakeHost host;
    DriverSetup setup(host);
    TraceCapture trace;
    host.result = {true, 0, 0xFFFFFFFFu};
    EXPECT_EQ(1, setup.UnInstallBillBoardDriver("USB\\VID_1"));
    // The same 32 bits in two notations: read as a signed number 0xFFFFFFFF is -1, and the
    // hexadecimal form is padded to eight digits.
    EXPECT_TRUE(trace.Has("MvInstaller exit code: -1 (0xFFFFFFFF)\n"));
    host.result = {true, 0, 0};
    EXPECT_EQ(1, setup.InstallSPBDriver("ACPI\\X"));
    EXPECT_TRUE(trace.Has("MvInstaller exit code: 0 (0x00000000)\n"));
}

TEST(DriverSetup, RefusesIdsNoDeviceHasBeforeStartingAnything) {
    FakeHost host;
    DriverSetup setup(host);
    // The bad ids hold a double quote, a line end and a control character, or are too long with
    // 260 and 300 characters. Each is tried with an install and an uninstall, so both must apply
    // the check.
    for (const std::string& id : {std::string("USB\\VID_1\" /u \"x"), std::string("USB\\VID_1\r\n"),
                                  std::string("USB\\\x01"), std::string(260, 'A'), std::string(300, 'A')}) {
        // A failure shows the length instead of the id, which may hold control characters or
        // hundreds of letters.
        EXPECT_EQ(0, setup.InstallBillBoardDriver(id)) << id.size();
        EXPECT_EQ(0, setup.UnInstallSPBDriver(id)) << id.size();
    }
    EXPECT_TRUE(host.runs.empty());
    // 259 characters is the longest id accepted here. runs was empty until now, so the one
    // recorded run belongs to this call.
    EXPECT_EQ(1, setup.InstallSPBDriver(std::string(259, 'A')));
    EXPECT_EQ(1u, host.runs.size());
}

// --- Quoting --------------------------------------------------------------------------

struct QuoteCase {
    std::vector<std::string> args;
    std::string line;
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

// The expected text is compared on each platform, while the round trip through the system's parser
// needs Windows.
TEST_P(Quoting, WindowsRules) {
    EXPECT_EQ(GetParam().line, platform::windows_command_line(GetParam().args));
#ifdef _WIN32
    // The system's own parser gives back exactly the arguments.
    int argc = 0;
    // CommandLineToArgvW reads the first word as a program name, by simpler rules in which a
    // backslash does not escape a quote. A fixed prog.exe takes that place, so the arguments under
    // test follow the ordinary rules; the loop then starts at 1 to skip it.
    std::wstring line = L"prog.exe " + platform::widen(GetParam().line);
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(nullptr, argv);
    std::vector<std::string> back;
    for (int i = 1; i < argc; ++i)
        back.push_back(platform::narrow(argv[i]));
    // The array and its texts are one block that the caller must release with LocalFree. back
    // holds converted copies, so it stays usable afterwards.
    LocalFree(argv);
    EXPECT_EQ(GetParam().args, back);
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, Quoting,
                         ::testing::Values(QuoteCase{{"a"}, "\"a\""}, QuoteCase{{"a b", ""}, "\"a b\" \"\""},
                                           QuoteCase{{"say \"hi\""}, "\"say \\\"hi\\\"\""},
                                           QuoteCase{{"C:\\dir\\", "x"}, "\"C:\\dir\\\\\" \"x\""},
                                           QuoteCase{{"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},
                                           QuoteCase{{"a\\b\\\\c"}, "\"a\\b\\\\c\""}));

TEST(RunProcess, StartsWaitsAndReportsAFailedStart) {
#ifdef _WIN32
    // The installer beside the tests rejects an unknown form with -1.
    platform::ProcessRun run = platform::run_process({column_path(true, "MvInstaller.exe"), "/x", "a b"});
    EXPECT_TRUE(run.started);
    // exit_code is unsigned, so the installer's -1 arrives as 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, run.exit_code);
    platform::ProcessRun missing = platform::run_process({column_path(true, "NoSuch.exe"), "/u", "x"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_NOT_FOUND), missing.error);
#else
    // The shell ends with a code chosen here; receiving 3 proves that the call waited for the end
    // and passed the code on.
    platform::ProcessRun run = platform::run_process({"/bin/sh", "-c", "exit 3"});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(3u, run.exit_code);
    platform::ProcessRun missing = platform::run_process({"/nonexistent/program", "x"});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(0u, missing.error);
#endif
    // An empty list names no program, so the call has to report that nothing was started before it
    // touches a first argument.
    EXPECT_FALSE(platform::run_process({}).started);
}

// --- Connector status log -------------------------------------------------------------

struct StatusCase {
    const char* name;
    // Bytes 0 to 8 are printed; the 0xEE at index 9 of the first row does not appear in its text.
    std::array<uint8_t, 32> status;
    // Bytes 0 to 15 are printed, so the 0x77 at index 16 is left out. Byte 11 also decides the
    // plug direction.
    std::array<uint8_t, 32> connect;
    std::string text;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectorLines : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ConnectorLines, Format) {
    EXPECT_EQ(GetParam().text, connector_status_lines(GetParam().status, GetParam().connect));
}

// Sets the leading bytes and leaves the rest zero through a{}. It takes at most 32 values, since
// std::copy does not check the size of the array.
std::array<uint8_t, 32> bytes(std::initializer_list<uint8_t> first) {
    std::array<uint8_t, 32> a{};
    std::copy(first.begin(), first.end(), a.begin());
    return a;
}

// The direction depends on bit 0x20 of byte 11: 0x1F lacks it and gives Obverse, 0x20 gives
// Reverse, and 0xDF, which has all bits but this one, gives Obverse. The two lines are formatted
// differently. In the first the width of two includes the 0x prefix, so 5 prints as 0x5 and not as
// 0x05; the second has two plain digits for each byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectorLines,
    ::testing::Values(
        // "%#02x": zero has no prefix and is padded to two digits.
        StatusCase{"obverse", bytes({0x00, 0x05, 0xAB, 0x10, 0, 0, 0, 0, 0x01, 0xEE}),
                   bytes({0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0, 0, 0, 0xFF, 0x77}),
                   "00 0x5 0xab 0x10 00 00 00 00 0x1\n"
                   "Plug Direction is Obverse,the status value is 01 02 00 00 00 00 00 00 00 00 00 1f 00 00 "
                   "00 ff\n"},
        StatusCase{"reverse", bytes({}), bytes({0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x20}),
                   "00 00 00 00 00 00 00 00 00\n"
                   "Plug Direction is Reverse,the status value is a0 00 00 00 00 00 00 00 00 00 20 20 00 00 "
                   "00 00\n"},
        // Bit 5 of byte 11 only: byte 10 does not decide.
        StatusCase{"bit_of_other_byte", bytes({}), bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0xDF}),
                   "00 00 00 00 00 00 00 00 00\n"
                   "Plug Direction is Obverse,the status value is 00 00 00 00 00 00 00 00 00 00 20 df 00 00 "
                   "00 00\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectorStatusLog, AppendsTwoLinesPerWriteAfterWhatIsThere) {
    test::TempDir dir;
    FakeHost host;
    host.dir = dir.path() + platform::path_separator();
    const std::string path = host.dir + "ConnectorStatusLog.log";
    {
        // The inner block closes the stream at its end, so this line is in the file before
        // DriverSetup opens it.
        std::ofstream old(path);
        old << "earlier\n";
    }
    DriverSetup setup(host);
    auto status = bytes({1});
    auto obverse = bytes({});
    auto reverse = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20});
    // 0 is the normal result here, unlike the install calls, where 1 is success. The test for an
    // unwritable folder expects 0 too, so the value does not tell whether anything was written.
    EXPECT_EQ(0, setup.WriteConnectorStatusLog(status, obverse));
    EXPECT_EQ(0, setup.WriteConnectorStatusLog(status, reverse));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // One earlier line and two writes of two lines each: 1 + 2 x 2 = 5. ASSERT guards the indexing
    // below.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("earlier", lines[0]);
    EXPECT_EQ("0x1 00 00 00 00 00 00 00 00", lines[1]);
    // A position of 0 means that the line begins with this text. The bytes that follow are covered
    // by the ConnectorLines cases.
    EXPECT_EQ(0u, lines[2].find("Plug Direction is Obverse"));
    EXPECT_EQ(0u, lines[4].find("Plug Direction is Reverse"));
}

TEST(ConnectorStatusLog, UnwritableFolderIsSkipped) {
    FakeHost host;
    host.dir = platform::program_dir() + "no-such-folder" + platform::path_separator();
    DriverSetup setup(host);
    auto zero = bytes({});
    EXPECT_EQ(0, setup.WriteConnectorStatusLog(zero, zero));
    // The folder must still be absent: the log is dropped, and no folder is created to hold it.
    EXPECT_FALSE(platform::path_exists(host.dir));
}

} // namespace
} // namespace korvix
