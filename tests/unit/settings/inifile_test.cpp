#include "settings/inifile.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using korvix::CIniFile;
using korvix::ini_to_int;
using korvix::test::TempDir;
using korvix::test::text_file;

namespace {

CIniFile load(const TempDir& dir, const std::string& bytes, bool* result = nullptr) {
    CIniFile ini(dir.write("t.ini", bytes));
    bool ok = ini.Load();
    if (result) *result = ok;
    return ini;
}

// ---------------------------------------------------------------- line rules

struct LookupCase {
    const char* what;
    const char* file;
    const char* section;
    const char* name;
    const char* expect; // nullptr: the lookup misses
};

const LookupCase kLookups[] = {
    {"blanks around '=' belong to name and value", "[S]\nkey = value\n", "S", "key ", " value"},
    {"name without its trailing blank misses", "[S]\nkey = value\n", "S", "key", nullptr},
    {"section and entry names fold case", "[Sec]\nkey=v\n", "sEC", "KEY", "v"},
    {"case folding is ASCII only", "[S]\nx\xc3\xa9=v\n", "S", "x\xc3\x89", nullptr},
    {"ASCII letters fold beside other bytes", "[S]\nx\xc3\xa9=v\n", "S", "X\xc3\xa9", "v"},
    {"a line without ;#[= is a bare name", "[S]\nbare\n", "S", "bare", ""},
    {"'#' before '=' makes a comment", "[S]\n#a=b\n", "S", "#a", nullptr},
    {"';' after '=' belongs to the value", "[S]\na=b;c\n", "S", "a", "b;c"},
    {"'=' after '#' does not matter", "[S]\na#b=c\n", "S", "a", nullptr},
    {"second '=' belongs to the value", "[S]\na=b=c\n", "S", "a", "b=c"},
    {"empty name", "[S]\n=v\n", "S", "", "v"},
    {"a header may hold '='", "[a=b]\nk=v\n", "a=b", "k", "v"},
    {"text before '[' is ignored", "xx[S]\nk=v\n", "S", "k", "v"},
    {"the last ']' closes the header", "[a]b]\nk=v\n", "a]b", "k", "v"},
    {"unclosed '[' keeps the previous section", "[S]\n[T\nk=2\n", "S", "k", "2"},
    {"']' before '[' does not close", "[S]\n]x[T\nk=2\n", "S", "k", "2"},
    {"entries before any header go to the empty name", "k=v\n[S]\n", "", "k", "v"},
    {"a repeated header sends entries to the first", "[S]\na=1\n[T]\n[S]\nc=3\n", "S", "c", "3"},
    {"one trailing CR is dropped", "[S]\r\nk=v\r\n", "S", "k", "v"},
    {"CR before LF is the line end, then one more CR goes", "[S]\nk=v\r\r\n", "S", "k", "v"},
    {"only one CR beyond the line end is dropped", "[S]\nk=v\r\r\r\n", "S", "k", "v\r"},
    {"a CR inside a value stays", "[S]\nk=a\rb\r\n", "S", "k", "a\rb"},
    {"a CR at the end of the file is dropped", "[S]\nk=v\r", "S", "k", "v"},
    {"only one CR at the end of the file", "[S]\nk=v\r\r", "S", "k", "v\r"},
    {"last line without a line feed", "[S]\nk=v", "S", "k", "v"},
    {"CR line ends: the first entry", "[S]\rk=v\rj=w\r", "S", "k", "v"},
    {"CR line ends: a later entry", "[S]\rk=v\rj=w\r", "S", "j", "w"},
    {"CR line ends: a later section", "[S]\rk=v\r\r[T]\rj=w", "T", "j", "w"},
    {"empty lines are skipped", "\n\n[S]\n\r\n\nk=v\n", "S", "k", "v"},
    {"a later equal name replaces the value", "[S]\nk=1\nK=2\n", "S", "k", "2"},
    {"a leading byte-order mark is skipped", "\xef\xbb\xbf[S]\nk=v\n", "S", "k", "v"},
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsWhatTheLineRulesSay) {
    const LookupCase& c = GetParam();
    TempDir dir;
    CIniFile ini = load(dir, c.file);
    const std::string missing = "<missing>";
    EXPECT_EQ(ini.ReadString(c.section, c.name, missing), c.expect ? c.expect : missing) << c.what;
}

INSTANTIATE_TEST_SUITE_P(IniFile, Lookup, ::testing::ValuesIn(kLookups));

TEST(IniFile, CommentsGoToHeaderOrCurrentSection) {
    TempDir dir;
    CIniFile ini = load(dir, ";head\n#also head\n[S]\n#a=b\n;c\n[T]\n;d\n");
    ASSERT_EQ(ini.SectionCount(), 2u);
    EXPECT_EQ(ini.Section(0).comments, (std::vector<std::string>{"a=b", "c"}));
    EXPECT_EQ(ini.Section(1).comments, (std::vector<std::string>{"d"}));
    EXPECT_TRUE(ini.Section(0).names.empty());
}

TEST(IniFile, RepeatedHeaderAddsAnEmptySectionRecord) {
    TempDir dir;
    CIniFile ini = load(dir, "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n");
    ASSERT_EQ(ini.SectionCount(), 3u);
    EXPECT_EQ(ini.SectionName(2), "s");
    EXPECT_TRUE(ini.Section(2).names.empty());
    EXPECT_EQ(ini.Section(0).names, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ini.SectionIndex("S"), 0);
}

// ----------------------------------------------------------------- load result

TEST(IniFile, LoadResult) {
    TempDir dir;
    bool ok = true;
    load(dir, "k=v\n", &ok);
    EXPECT_FALSE(ok) << "no section header";
    load(dir, "", &ok);
    EXPECT_FALSE(ok) << "empty file";
    load(dir, "[S]\n", &ok);
    EXPECT_TRUE(ok);
    load(dir, "k=v\n[S]\n", &ok);
    EXPECT_TRUE(ok);

    CIniFile ini(dir.file("absent.ini"));
    ini.AddSection("kept");
    EXPECT_FALSE(ini.Load());
    EXPECT_EQ(ini.SectionCount(), 1u) << "content unchanged";
    EXPECT_FALSE(ini.LoadStoppedEarly());
}

TEST(IniFile, LoadMergesIntoWhatIsInMemory) {
    TempDir dir;
    CIniFile ini(dir.write("a.ini", "[S]\na=1\n"));
    ASSERT_TRUE(ini.Load());
    ini.SetPath(dir.write("b.ini", "[S]\na=2\nb=3\n"));
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.SectionCount(), 2u);
    EXPECT_EQ(ini.ReadString("S", "a", ""), "2");
    EXPECT_EQ(ini.ReadString("S", "b", ""), "3");

    ini.Clear();
    EXPECT_EQ(ini.ReadString("S", "a", "gone"), "gone");
}

TEST(IniFile, NonPrintableFirstByteStopsTheLoad) {
    struct {
        const char* what;
        std::string file;
        const char* printed;
    } const stops[] = {
        {"TAB-indented line", "[S]\na=1\n\tb=2\nc=3\n", "Failing on char 9\n"},
        {"byte-order mark not at the start", "[S]\na=1\n\xef\xbb\xbf[T]\nc=3\n", "Failing on char -17\n"},
        {"high byte", "[S]\na=1\n\x80\nc=3\n", "Failing on char -128\n"},
        {"DEL", "[S]\na=1\n\x7f\nc=3\n", "Failing on char 127\n"},
        {"NUL", std::string("[S]\na=1\n\0x\nc=3\n", 15), "Failing on char 0\n"},
    };
    for (const auto& c : stops) {
        TempDir dir;
        testing::internal::CaptureStdout();
        bool ok = true;
        CIniFile ini = load(dir, c.file, &ok);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(ini.LoadStoppedEarly()) << c.what;
        EXPECT_EQ(out, c.printed) << c.what;
        EXPECT_EQ(ini.ReadString("S", "a", ""), "1") << c.what << ": lines before stay loaded";
        EXPECT_EQ(ini.EntryIndex(0, "c"), -1) << c.what << ": nothing after is read";
    }
}

TEST(IniFile, LoadStoppedEarlyIsClearedByTheNextLoad) {
    TempDir dir;
    CIniFile ini(dir.write("bad.ini", "[S]\n\tx\n"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ini.Load());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ini.LoadStoppedEarly());
    ini.SetPath(dir.write("good.ini", "[S]\n"));
    EXPECT_TRUE(ini.Load());
    EXPECT_FALSE(ini.LoadStoppedEarly());
}

TEST(IniFile, UnrepresentablePathFailsCleanly) {
    TempDir dir;
    CIniFile ini(dir.dir() + "\xff\xfe.ini"); // not UTF-8
    ini.AddSection("kept");
    EXPECT_FALSE(ini.Load());
    EXPECT_EQ(ini.SectionCount(), 1u);
    CIniFile empty;
    EXPECT_FALSE(empty.Load());
}

// -------------------------------------------------------------- numeric rules

struct NumberCase {
    const char* text;
    int32_t value;
};

const NumberCase kNumbers[] = {
    {"0", 0},
    {"42", 42},
    {"0x1F", 31},
    {"0X61a8", 25000},
    {"010", 8},
    {"061650", 25512},
    {"08", 0}, // octal stops at the 8
    {"", 0},
    {"abc", 0},
    {"0x", 0},
    {"0xg", 0},
    {"12 ms", 12},
    {"  \t+7", 7},
    {" -5", -5},
    {"-0x10", -16},
    {"- 5", 0},
    {"2147483647", INT32_MAX},
    {"2147483648", INT32_MIN},
    {"4294967295", -1},
    {"4294967296", -1},
    {"99999999999999999999999", -1},
    {"-4294967295", 1},
    {"-4294967296", -1},
    {"0xFFFFFFFFF", -1},
    {"0x7fffffff", INT32_MAX},
};

TEST(IniFile, NumbersFollowStrtoulOn32Bits) {
    for (const auto& c : kNumbers)
        EXPECT_EQ(ini_to_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniFile, ReadIntDefaultsOnlyWhenTheEntryIsMissing) {
    TempDir dir;
    CIniFile ini = load(dir, "[S]\nempty=\nhex=0x1F\n");
    EXPECT_EQ(ini.ReadInt("S", "empty", 77), 0);
    EXPECT_EQ(ini.ReadInt("S", "hex", 77), 31);
    EXPECT_EQ(ini.ReadInt("S", "missing", 77), 77);
    EXPECT_EQ(ini.ReadInt("S", "missing", -77), -77);
    EXPECT_EQ(ini.ReadInt("S", "missing", INT32_MIN), INT32_MIN);
    EXPECT_EQ(ini.ReadInt("T", "hex", 5), 5);
    EXPECT_EQ(ini.ReadInt(-1, "hex", 6), 6);
    EXPECT_EQ(ini.ReadInt(1, "hex", 7), 7);
    EXPECT_EQ(ini.ReadInt(0, "HEX", 8), 31);
}

// ------------------------------------------------------------------- writing

TEST(IniFile, WriteStringCreateAndReplace) {
    CIniFile ini;
    EXPECT_FALSE(ini.WriteString("S", "k", "v", false)) << "missing section, create off";
    EXPECT_EQ(ini.SectionCount(), 0u);
    EXPECT_TRUE(ini.WriteString("S", "k", "v"));
    EXPECT_FALSE(ini.WriteString("S", "other", "v", false)) << "missing entry, create off";
    EXPECT_TRUE(ini.WriteString("s", "K", "w", false));
    EXPECT_EQ(ini.Section(0).names, (std::vector<std::string>{"k"})) << "stored case kept";
    EXPECT_EQ(ini.ReadString("S", "k", ""), "w");
    EXPECT_TRUE(ini.WriteInt("S", "n", -5));
    EXPECT_EQ(ini.ReadString("S", "n", ""), "-5");
    EXPECT_FALSE(ini.WriteString("S", "k", "a\nb")) << "a line feed would make a new line";
    EXPECT_EQ(ini.ReadString("S", "k", ""), "w");
}

TEST(IniFile, DuplicateFlagAppendsAndLookupsReturnTheFirst) {
    CIniFile ini;
    ini.m_bDuplicates = true;
    ini.WriteString("S", "k", "1");
    ini.WriteString("S", "k", "2");
    EXPECT_EQ(ini.Section(0).values, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
}

TEST(IniFile, CaseFoldingCanBeSwitchedOff) {
    CIniFile ini;
    ini.m_bCaseFold = false;
    ini.WriteString("S", "k", "1");
    EXPECT_EQ(ini.SectionIndex("s"), -1);
    EXPECT_EQ(ini.EntryIndex(0, "K"), -1);
}

TEST(IniFile, IndexGuards) {
    CIniFile ini;
    EXPECT_EQ(ini.EntryIndex(0, "k"), -1);
    ini.AddSection("S");
    ini.AddSection("S");
    EXPECT_EQ(ini.SectionIndex("S"), 0);
    EXPECT_EQ(ini.EntryIndex(2, "k"), -1);
    EXPECT_EQ(ini.EntryIndex(-1, "k"), -1);
    EXPECT_FALSE(ini.AddSectionComment(2, "x"));
    EXPECT_FALSE(ini.AddSectionComment(-1, "x"));
    EXPECT_FALSE(ini.AddSectionComment("T", "x"));
    EXPECT_TRUE(ini.AddSectionComment("s", "x"));
    EXPECT_EQ(ini.Section(0).comments.size(), 1u);
}

// --------------------------------------------------------------------- Save

TEST(IniFile, SaveLayoutIsByteExact) {
    TempDir dir;
    CIniFile ini = load(dir, "k0=v0\n"
                             ";first\n"
                             "[Main]\n"
                             "  spaced = value ; tail\n"
                             "#hash comment\n"
                             "bare\n"
                             "MixedCase=1\n"
                             ";late comment\n"
                             "[Other]\r\n"
                             "[main]\n"
                             "added=2\n");
    ini.SetPath(dir.file("out.ini"));
    ini.WriteString("MAIN", "mixedcase", "3");
    ini.WriteInt("New", "n", -1);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.read("out.ini"), text_file("[]\n"
                                             ";first\n"
                                             "k0=v0\n"
                                             "\n"
                                             "[Main]\n"
                                             ";hash comment\n"
                                             ";late comment\n"
                                             "  spaced = value ; tail\n"
                                             "bare\n"
                                             "MixedCase=3\n"
                                             "added=2\n"
                                             "\n"
                                             "[Other]\n"
                                             "\n"
                                             "[main]\n"
                                             "\n"
                                             "[New]\n"
                                             "n=-1\n"
                                             "\n"));
}

TEST(IniFile, SaveWritesHeaderCommentsFirst) {
    TempDir dir;
    CIniFile ini(dir.file("out.ini"));
    ini.AddHeaderComment("one");
    ini.AddHeaderComment("two");
    ini.WriteString("S", "k", "v");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.read("out.ini"), text_file(";one\n;two\n\n[S]\nk=v\n\n"));

    CIniFile back(dir.file("out.ini"));
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.ReadString("S", "k", ""), "v");
}

// A file loaded completely reads back the same after Save; where the line
// format cannot hold what is in memory, Save leaves the file as it was.
TEST(IniFile, SavedFileReadsBackTheSame) {
    const std::string files[] = {
        "k0=v0\n;first\n[Main]\n  spaced = value ; tail\n#hash\nbare\n[Other]\r\n[main]\nadded=2\n",
        ";head\n#head2\n\n[S]\nk=v\nK=w\n=empty name\n[]\nx=1\n",
        "[a]b]\n[a=b]\nk=;v\nj=a\rb\n  \n[S]\n;c\r\n",
        "k=v\n[S]\n[s]\n;late\nz=1\n[T\nq=2\n",
        "\xef\xbb\xbf[S]\r\nk=v\r\n",
        "[S]\nk=v\r\r\r\n",      // a value that ends in CR: not writable
        "[S]\nbare\r\r\r\n",     // a bare name that ends in CR
        "[S]\n;comment\r\r\r\n", // a comment that ends in CR
    };
    for (const std::string& bytes : files) {
        [&] { // a row that fails goes on to the next
            TempDir dir;
            const std::string path = dir.write("t.ini", bytes);
            CIniFile ini(path);
            ini.Load();
            ASSERT_FALSE(ini.LoadStoppedEarly());
            const bool saved = ini.Save();
            CIniFile back(path);
            back.Load();
            if (saved) {
                EXPECT_TRUE(back.SameContent(ini)) << bytes;
            } else {
                EXPECT_EQ(dir.read("t.ini"), bytes) << "left as it was";
            }
            const bool ends_in_cr = bytes.find("\r\r\r\n") != std::string::npos;
            EXPECT_EQ(saved, !ends_in_cr) << bytes;
        }();
    }
}

TEST(IniFile, SaveRefusesWhatTheLineFormatCannotHold) {
    struct {
        const char* what;
        const char* section;
        std::string name, value;
    } const cases[] = {
        {"value ending in CR", "S", "k", "v\r"}, {"bare name ending in CR", "S", "k\r", ""},
        {"name holding '='", "S", "a=b", "v"},   {"name holding ';'", "S", "a;b", "v"},
        {"name holding '['", "S", "a[b", "v"},   {"name starting with TAB", "S", "\tk", "v"},
        {"empty name and value", "S", "", ""},
    };
    for (const auto& c : cases) {
        [&] { // a row that fails goes on to the next
            TempDir dir;
            const std::string path = dir.write("t.ini", "[S]\nkept=1\n");
            CIniFile ini(path);
            ASSERT_TRUE(ini.Load());
            ASSERT_TRUE(ini.WriteString(c.section, c.name, c.value)) << c.what;
            EXPECT_FALSE(ini.Save()) << c.what;
            EXPECT_EQ(dir.read("t.ini"), "[S]\nkept=1\n") << c.what;
        }();
    }
    // The same values where the format holds them are written.
    TempDir dir;
    CIniFile ini(dir.file("t.ini"));
    ini.WriteString("S", "k", "a\rb");
    ini.WriteString("S", "j", "=;#[]");
    ini.WriteString("[x]", "k", "v");
    ASSERT_TRUE(ini.Save());
    CIniFile back(dir.file("t.ini"));
    ASSERT_TRUE(back.Load());
    EXPECT_TRUE(back.SameContent(ini));
}

TEST(IniFile, LookupsFindTheFirstOfEqualNamesAmongMany) {
    CIniFile ini;
    for (int i = 0; i < 5000; ++i)
        ini.WriteString("S" + std::to_string(i % 7), "Key" + std::to_string(i), std::to_string(i));
    EXPECT_EQ(ini.ReadString("s3", "KEY4999", ""), "");
    EXPECT_EQ(ini.ReadString("s1", "KEY4999", ""), "4999");
    EXPECT_EQ(ini.SectionIndex("s6"), 6);
    ini.AddSection("s6");
    EXPECT_EQ(ini.SectionIndex("S6"), 6);
    ini.m_bCaseFold = false;
    EXPECT_EQ(ini.SectionIndex("s6"), 7);
    EXPECT_EQ(ini.ReadString("S1", "Key4999", ""), "4999");
    EXPECT_EQ(ini.ReadString("S1", "key4999", "none"), "none");
    ini.Clear();
    EXPECT_EQ(ini.SectionIndex("S1"), -1);
    ini.WriteString("S1", "k", "v");
    EXPECT_EQ(ini.ReadString("S1", "k", ""), "v");
}

TEST(IniFile, SaveFailsWhereTheFileCannotBeWritten) {
    TempDir dir;
    CIniFile ini(dir.file("no-such-folder") + korvix::platform::path_separator() + "x.ini");
    ini.WriteString("S", "k", "v");
    EXPECT_FALSE(ini.Save());
    CIniFile unnamed;
    EXPECT_FALSE(unnamed.Save());
}

// The fuzz target reads and writes only in memory: the file readers must
// stay the same code on the same bytes.
TEST(IniFile, FileAndMemoryAgree) {
    const std::string files[] = {
        "[S]\nk=v\n",
        "\xef\xbb\xbf[S]\r\nk=v\r\n",
        "[C]\nDownload File=Pr\xfc"
        "fung.bin\n",
        "[S]\rk=v\rj=w\r",
        "k=v\n\x01stop\n[T]\n",
        "[S]\nk=v\r\r\r\n",
        "no sections",
        "",
    };
    for (const std::string& bytes : files) {
        for (bool keep : {false, true}) {
            TempDir dir;
            CIniFile file(dir.write("t.ini", bytes));
            CIniFile memory;
            file.m_bKeepEncoding = memory.m_bKeepEncoding = keep;
            EXPECT_EQ(file.Load(), memory.LoadBytes(bytes)) << bytes;
            EXPECT_TRUE(file.SameContent(memory)) << bytes;
            EXPECT_EQ(file.LoadStoppedEarly(), memory.LoadStoppedEarly()) << bytes;
            EXPECT_EQ(file.TextEncoding(), memory.TextEncoding()) << bytes;
            const std::optional<std::string> saved = memory.SaveBytes();
            EXPECT_EQ(file.Save(), saved.has_value()) << bytes;
            // Kept as read, a file that did not change goes back byte for byte.
            const bool asRead = keep && !memory.LoadStoppedEarly();
            if (asRead) {
                EXPECT_EQ(saved, bytes);
            }
            EXPECT_EQ(dir.read("t.ini"), saved ? (asRead ? *saved : text_file(*saved)) : bytes) << bytes;
        }
    }
}

// ---------------------------------------------------------------- encodings

// config.ini as an operator's editor left it: read as text, written back the
// same way, so a path with an accented letter survives the tool's save.
TEST(IniFile, AFileKeepsTheEncodingItWasReadIn) {
    struct Case {
        const char* what;
        std::string bytes; // on disk before
        std::string path;  // what the program reads (UTF-8)
        CIniFile::Encoding encoding;
    };
    const std::string utf8Path = "C:\\Fw\\Pr\xc3\xbc"
                                 "fung.bin";
    const Case cases[] = {
        {"ANSI code page",
         "[C]\nDownload File=C:\\Fw\\Pr\xfc"
         "fung.bin\n",
         utf8Path, CIniFile::Encoding::Ansi},
        {"UTF-8", "[C]\nDownload File=" + utf8Path + "\n", utf8Path, CIniFile::Encoding::Utf8},
        {"UTF-8 with its mark", "\xef\xbb\xbf[C]\nDownload File=" + utf8Path + "\n", utf8Path,
         CIniFile::Encoding::Utf8Bom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [&] { // a row that fails goes on to the next
            TempDir dir;
            CIniFile ini(dir.write("config.ini", c.bytes));
            ini.m_bKeepEncoding = true;
            ASSERT_TRUE(ini.Load()) << c.what;
            EXPECT_EQ(ini.TextEncoding(), c.encoding) << c.what;
            EXPECT_EQ(ini.ReadString("C", "Download File", ""), c.path) << c.what;
            ini.WriteInt("C", "Bus Type", 2);
            ASSERT_TRUE(ini.Save()) << c.what;
            // The same bytes, then the new entry.
            const std::string before = text_file(c.bytes);
            const std::string after = dir.read("config.ini");
            EXPECT_EQ(after.substr(0, before.size()), before) << c.what;
        }();
    }
}

TEST(IniFile, AnAnsiFileGivenATextItsCodePageCannotHoldIsSavedAsMarkedUtf8) {
    TempDir dir;
    CIniFile ini(dir.write("config.ini", "[C]\nDownload File=Pr\xfc"
                                         "fung.bin\n"));
    ini.m_bKeepEncoding = true;
    ASSERT_TRUE(ini.Load());
    ini.WriteString("C", "Download File", "\xe6\x9b\xb4\xe6\x96\xb0.bin"); // no form in the code page
    ASSERT_TRUE(ini.Save());
    CIniFile again(dir.file("config.ini"));
    again.m_bKeepEncoding = true;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.TextEncoding(), CIniFile::Encoding::Utf8Bom);
    EXPECT_EQ(again.ReadString("C", "Download File", ""), "\xe6\x9b\xb4\xe6\x96\xb0.bin");
}

TEST(IniFile, ANewFileIsWrittenAsUtf8WithoutAMark) {
    TempDir dir;
    CIniFile ini(dir.file("config.ini"));
    ini.m_bKeepEncoding = true;
    ini.WriteString("C", "Download File",
                    "Pr\xc3\xbc"
                    "fung.bin");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(dir.read("config.ini"), text_file("[C]\nDownload File=Pr\xc3\xbc"
                                                "fung.bin\n\n"));
}

// config.ini as Notepad saves it as "Unicode": read as its text, written back
// in the same form, mark and byte order kept, when a value changed.
TEST(IniFile, AUtf16FileIsReadAndWrittenBackAsUtf16) {
    auto utf16 = [](const std::string& ascii, bool big, const char* mark) {
        std::string out = mark;
        for (char c : ascii) {
            out += big ? '\0' : c;
            out += big ? c : '\0';
        }
        return out;
    };
    struct Case {
        const char* what;
        bool big;
        const char* mark;
        CIniFile::Encoding encoding;
    } const cases[] = {
        {"LE with mark", false, "\xFF\xFE", CIniFile::Encoding::Utf16LeBom},
        {"LE", false, "", CIniFile::Encoding::Utf16Le},
        {"BE with mark", true, "\xFE\xFF", CIniFile::Encoding::Utf16BeBom},
        {"BE", true, "", CIniFile::Encoding::Utf16Be},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [&] { // a row that fails goes on to the next
            TempDir dir;
            const std::string before = utf16("[C]\r\nBus Type=2\r\n;note\r\n", c.big, c.mark);
            CIniFile ini(dir.write("config.ini", before));
            ini.m_bKeepEncoding = true;
            ASSERT_TRUE(ini.Load());
            EXPECT_EQ(ini.TextEncoding(), c.encoding);
            EXPECT_EQ(ini.ReadInt("C", "Bus Type", 0), 2);
            ini.WriteInt("C", "Bus Type", 2);
            ASSERT_TRUE(ini.Save());
            EXPECT_EQ(dir.read("config.ini"), before) << "unchanged: byte for byte";

            ini.WriteString("C", "Download File",
                            "Pr\xc3\xbc"
                            "fung.bin");
            ASSERT_TRUE(ini.Save());
            const std::string after = dir.read("config.ini");
            EXPECT_EQ(after.substr(0, std::strlen(c.mark)), c.mark);
            CIniFile back(dir.file("config.ini"));
            back.m_bKeepEncoding = true;
            ASSERT_TRUE(back.Load());
            EXPECT_EQ(back.TextEncoding(), c.encoding);
            EXPECT_TRUE(back.SameContent(ini));
            EXPECT_EQ(back.ReadString("C", "Download File", ""), "Pr\xc3\xbc"
                                                                 "fung.bin");
        }();
    }
}

// Characters outside the first plane and a broken file both read without loss
// of the lines around them.
TEST(IniFile, Utf16TextConvertsWhole) {
    CIniFile ini;
    // "[S]\nk=" U+1F600 "\nj=" lone high surrogate "\n", little-endian, with its mark.
    const std::string bytes("\xFF\xFE[\0S\0]\0\n\0k\0=\0\x3D\xD8\x00\xDE\n\0j\0=\0\x3D\xD8\n\0", 28);
    ASSERT_TRUE(ini.LoadBytes(bytes));
    EXPECT_EQ(ini.ReadString("S", "k", ""), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ini.ReadString("S", "j", ""), "\xEF\xBF\xBD");
}

// Text in an 8-bit encoding is never taken for UTF-16.
TEST(IniFile, EightBitTextIsNotTakenForUtf16) {
    const std::string files[] = {"[S]\nk=v\n", "[\xC8]\nk=v\n", "\xFF[S]\nk=v\n",
                                 std::string("[\0S]\nk=v\n", 9)};
    for (const std::string& bytes : files) {
        CIniFile ini;
        ini.m_bKeepEncoding = true;
        testing::internal::CaptureStdout();
        ini.LoadBytes(bytes);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ini.TextEncoding() == CIniFile::Encoding::Utf8 ||
                    ini.TextEncoding() == CIniFile::Encoding::Ansi)
            << bytes;
    }
}

// An ANSI config.ini that the tool reads and writes without changing a value
// keeps every byte; one whose ANSI form would read back as UTF-8 is written
// so that it reads back as it was.
TEST(IniFile, AnAnsiFileRoundTripsByteForByte) {
    const std::string reproducer =
        "\x5B\x53\xC8\x0D\x4D\x43\x20\x6B\x3D\x7F\x7F\x5D\xEF\xBB\xBF\x0D\x0D\x6A\x38\x7B\x0D";
    const std::string files[] = {
        reproducer,
        ";Einstellungen f\xfcr die Linie\r\n[Korvix Config]\r\nDownload File=C:\\Fw\\Pr\xfc"
        "fung.bin\r\n#kommentar\r\n Bus Type = 2\r\n",
    };
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes);
        [&] { // a row that fails goes on to the next
            TempDir dir;
            CIniFile ini(dir.write("config.ini", bytes));
            ini.m_bKeepEncoding = true;
            ini.Load();
            ASSERT_EQ(ini.TextEncoding(), CIniFile::Encoding::Ansi);
            const std::string value = ini.ReadString("", "MC k", "");
            ASSERT_TRUE(ini.Save());
            EXPECT_EQ(dir.read("config.ini"), bytes) << "nothing changed: byte for byte";

            // A value written, the rest as read: every value reads back the same.
            ini.WriteString("Korvix Config", "Loop cnt", "1");
            ASSERT_TRUE(ini.Save());
            CIniFile back(dir.file("config.ini"));
            back.m_bKeepEncoding = true;
            back.Load();
            EXPECT_TRUE(back.SameContent(ini));
            EXPECT_EQ(back.ReadString("", "MC k", ""), value);
        }();
    }
}

TEST(IniFile, StopNoticeSaysWhy) {
    struct {
        std::string file;
        int line;
        const char* why;
    } const cases[] = {
        {"[S]\na=1\n\tb=2\n", 3, "begins with a TAB"},
        {"[S]\r\n\r\n\r\n\x01x\r\n", 4, "begins with the control character 0x01"},
        {"[S]\ra=1\r\x7f\r", 3, "begins with the control character 0x7F"},
        {"[S]\n\xc3\xa9=1\n", 2, "begins with a character outside ASCII"},
        {"[S]\n\xef\xbb\xbf[T]\n", 2, "begins with a byte-order mark"},
    };
    for (const auto& c : cases) {
        CIniFile ini("C:\\Korvix\\TYPEC.INI");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(ini.LoadBytes(c.file));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ini.StopLine(), c.line) << c.why;
        EXPECT_EQ(ini.StopNotice(), "Settings file C:\\Korvix\\TYPEC.INI was read only up to line " +
                                        std::to_string(c.line) + ", which " + c.why +
                                        "; the settings from there on are not in force.");
    }
    CIniFile whole;
    whole.LoadBytes("[S]\n");
    EXPECT_EQ(whole.StopNotice(), "");
}

} // namespace
