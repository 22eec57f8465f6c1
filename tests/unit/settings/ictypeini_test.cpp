#include "settings/ictypeini.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace korvix;
using korvix::test::TempDir;

namespace {

class IcTypeIni : public ::testing::Test {
  protected:
    // The start-up order: configured name, scan, choose and load, parse.
    void start(CIcTypeIni& ic, const std::string& iniName) {
        CIniFile config;
        config.WriteString("Korvix Config", "Ini Name", iniName);
        ASSERT_TRUE(ic.LoadUserSetting(&config));
        ic.ScanIniFiles();
        ic.Reload();
        ic.Parse_ProjectType();
    }

    TempDir dir;
};

std::string ic_file(const std::string& tag, const std::string& extra = {}) {
    return "[Korvix Config]\nTag=" + tag + "\n" + extra;
}

TEST_F(IcTypeIni, SingleLowerCaseFileIsChosenWhateverIniNameSays) {
    dir.write("config.ini", "[Korvix Config]\nIni Name=OTHER.INI\n");
    dir.write("chip.ini", ic_file("chip", "Bus Type=SM\n"));
    CIcTypeIni ic(dir.dir());
    start(ic, "OTHER.INI");
    EXPECT_EQ(ic.IniList(), (std::vector<std::string>{"CHIP.INI"}));
    EXPECT_EQ(ic.IniName(), "CHIP.INI");
    EXPECT_TRUE(ic.HasIcSettingFiles());
    EXPECT_EQ(ic.ReadString("Korvix Config", "Tag", ""), "chip") << "opened by its listed name";
    EXPECT_EQ(ic.BusClass(), BUS_CLASS_SM);

    CIniFile config;
    ASSERT_TRUE(ic.SaveIniName(&config));
    EXPECT_EQ(config.ReadString("Korvix Config", "Ini Name", ""), "CHIP.INI");
}

TEST_F(IcTypeIni, WithSeveralFilesTheConfiguredNameMustMatchExactly) {
    dir.write("a.ini", ic_file("a"));
    dir.write("b.ini", ic_file("b"));
    struct {
        const char* iniName;
        const char* chosen; // nullptr: the first listed
    } const cases[] = {
        {"B.INI", "B.INI"}, {"A.INI", "A.INI"}, {"b.ini", nullptr}, {"", nullptr}, {"C.INI", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iniName);
        [&] { // a row that fails goes on to the next
            CIcTypeIni ic(dir.dir());
            start(ic, c.iniName);
            ASSERT_EQ(ic.IniList().size(), 2u);
            const std::string expect = c.chosen ? c.chosen : ic.IniList().front();
            EXPECT_EQ(ic.IniName(), expect) << c.iniName;
            EXPECT_EQ(ic.ReadString("Korvix Config", "Tag", ""), expect == "A.INI" ? "a" : "b") << c.iniName;

            CIniFile config;
            config.WriteString("Korvix Config", "Ini Name", c.iniName);
            ic.SaveIniName(&config);
            EXPECT_EQ(config.ReadString("Korvix Config", "Ini Name", ""), expect)
                << "written back upper-cased";
        }();
    }
}

TEST_F(IcTypeIni, OnlyTheExactConfigIniIsLeftOut) {
    dir.write("Config.ini", "[Korvix Config]\n");
    dir.write("x.INI", ic_file("x"));
    dir.write("not-ini.txt", "");
    CIcTypeIni ic(dir.dir());
    ic.ScanIniFiles();
    std::vector<std::string> list = ic.IniList();
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"CONFIG.INI", "X.INI"}));
}

TEST_F(IcTypeIni, WithoutIcSettingFilesEverythingKeepsItsDefaults) {
    dir.write("config.ini", "[Korvix Config]\nIni Name=CHIP.INI\n");
    CIcTypeIni ic(dir.dir());
    ic.WriteString("Korvix Config", "Erase Timeout", "1"); // content of an earlier load
    start(ic, "CHIP.INI");
    EXPECT_TRUE(ic.IniList().empty());
    EXPECT_FALSE(ic.HasIcSettingFiles());
    EXPECT_EQ(ic.IniName(), "");
    EXPECT_EQ(ic.SectionCount(), 0u);
    uint32_t v = 0;
    ic.Read(ic_keys::UserKey::EraseTimeout, &v);
    EXPECT_EQ(v, 25000u);
    EXPECT_EQ(ic.ProjectType(), PROJECT_FLASH);
    EXPECT_EQ(ic.BusClass(), BUS_CLASS_USB);
    uint32_t id = 99;
    EXPECT_FALSE(ic.DefaultImageType(&id));
    EXPECT_EQ(id, 0u);

    CIniFile config;
    config.WriteString("Korvix Config", "Ini Name", "CHIP.INI");
    ic.SaveIniName(&config);
    EXPECT_EQ(config.ReadString("Korvix Config", "Ini Name", "?"), "");
}

TEST_F(IcTypeIni, PartlyReadableFileIsUsedAsFarAsRead) {
    dir.write("chip.ini", "[Korvix Config]\nProject Type=EEPROM\n\tBus Type=SM\n");
    CIcTypeIni ic(dir.dir());
    testing::internal::CaptureStdout();
    start(ic, "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ic.ProjectType(), PROJECT_EEPROM);
    EXPECT_EQ(ic.BusClass(), BUS_CLASS_USB);
}

TEST_F(IcTypeIni, ConfigurationPointerMayBeAbsent) {
    CIcTypeIni ic(dir.dir());
    EXPECT_FALSE(ic.LoadUserSetting(nullptr));
    EXPECT_FALSE(ic.SaveIniName(nullptr));
}

TEST_F(IcTypeIni, FolderDefaultsToTheProgramsAndGainsItsSeparator) {
    EXPECT_EQ(CIcTypeIni().Folder(), platform::program_dir());
    std::string bare = dir.dir();
    bare.pop_back();
    EXPECT_EQ(CIcTypeIni(bare).Folder(), dir.dir());
}

TEST_F(IcTypeIni, ParseProjectTypeNameTables) {
    // Every case parses over an earlier EEPROM over CC, so "unchanged" is visible.
    struct {
        const char* lines;
        uint8_t project;
        uint8_t bus;
        uint32_t silence;
    } const cases[] = {
        {"", PROJECT_EEPROM, BUS_CLASS_CC, 0},
        {"Project Type=FLASH\n", PROJECT_FLASH, BUS_CLASS_CC, 0},
        {"Project Type=Flash\nBus Type=USB\n", PROJECT_FLASH, BUS_CLASS_USB, 0},
        {"Project Type=Efuse\nBus Type=SM\n", PROJECT_EFUSE, BUS_CLASS_SM, 0},
        {"Project Type=EFUSE\nBus Type=PCIE\n", PROJECT_EFUSE, BUS_CLASS_PCIE, 0},
        {"Project Type=Eeprom\n", PROJECT_EEPROM, BUS_CLASS_CC, 0},
        {"Project Type=SerialFlash\n", PROJECT_SERIAL_FLASH, BUS_CLASS_CC, 0},
        {"Project Type=SERIALFLASH\n", PROJECT_SERIAL_FLASH, BUS_CLASS_CC, 0},
        // Exact spellings only: anything else keeps the value.
        {"Project Type=flash\nBus Type=sm\n", PROJECT_EEPROM, BUS_CLASS_CC, 0},
        {"Project Type=Serial Flash\nBus Type= SM\n", PROJECT_EEPROM, BUS_CLASS_CC, 0},
        {"Project Type=FLASH \nBus Type=0\n", PROJECT_EEPROM, BUS_CLASS_CC, 0},
        {"Customize Silence=1\n", PROJECT_EEPROM, BUS_CLASS_CC, 1},
        {"Customize Silence=0x10\n", PROJECT_EEPROM, BUS_CLASS_CC, 16},
        {"Customize Silence=\n", PROJECT_EEPROM, BUS_CLASS_CC, 0},
    };
    for (const auto& c : cases) {
        [&] { // a row that fails goes on to the next
            CIcTypeIni ic(dir.dir());
            dir.write("chip.ini", "[Korvix Config]\nProject Type=Eeprom\nBus Type=CC\nCustomize Silence=7\n");
            start(ic, "");
            ASSERT_EQ(ic.ProjectType(), PROJECT_EEPROM);
            ASSERT_EQ(ic.BusClass(), BUS_CLASS_CC);
            ASSERT_EQ(ic.CustomizeSilence(), 7u);
            dir.write("chip.ini", "[Korvix Config]\n" + std::string(c.lines));
            start(ic, "");
            EXPECT_EQ(ic.ProjectType(), c.project) << c.lines;
            EXPECT_EQ(ic.BusClass(), c.bus) << c.lines;
            EXPECT_EQ(ic.CustomizeSilence(), c.silence) << c.lines;
        }();
    }
}

TEST_F(IcTypeIni, DefBinNamesTheDefaultImage) {
    struct {
        const char* name;
        uint32_t id;
        size_t size;
    } const types[] = {
        {"EFU_6282B", 3282, 16}, {"EFU_6282C", 3283, 16}, {"EFU_6282D", 3284, 16}, {"EFU_6282", 3284, 16},
        {"EFP_6309", 3309, 8},   {"EEU_6251", 6251, 128}, {"EEU_6281", 6281, 128}, {"EEU_6282", 6282, 128},
        {"EEU_6401", 6401, 128}, {"EEP_6309", 6309, 128}, {"EEU_7301", 6402, 112}, {"EEU_7311", 6403, 128},
        {"EFU_7311", 6404, 40},  {"EEU_7312", 6405, 128},
    };
    std::set<std::vector<uint8_t>> distinct;
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        [&] { // a row that fails goes on to the next
            dir.write("chip.ini", "[Korvix Config]\nDef Bin=" + std::string(t.name) + "\n");
            CIcTypeIni ic(dir.dir());
            start(ic, "");
            uint32_t id = 0;
            ASSERT_TRUE(ic.DefaultImageType(&id)) << t.name;
            EXPECT_EQ(id, t.id) << t.name;
            std::vector<uint8_t> image;
            ASSERT_TRUE(default_image(id, image)) << t.name;
            EXPECT_EQ(image.size(), t.size) << t.name;
            distinct.insert(image);
        }();
    }
    EXPECT_EQ(distinct.size(), std::size(types) - 1) << "only EFU_6282 and EFU_6282D share an image";

    std::vector<uint8_t> a, b;
    ASSERT_TRUE(default_image(3284, a));
    ASSERT_TRUE(default_image(3284, b));
    EXPECT_EQ(a, b);
}

TEST_F(IcTypeIni, UnknownDefBinGivesNoImage) {
    for (const char* name : {"", "efu_6282", "EFU_6282 ", "EFU_9999"}) {
        dir.write("chip.ini", "[Korvix Config]\nDef Bin=" + std::string(name) + "\n");
        CIcTypeIni ic(dir.dir());
        start(ic, "");
        uint32_t id = 5;
        EXPECT_FALSE(ic.DefaultImageType(&id)) << name;
    }
    std::vector<uint8_t> image{1, 2, 3};
    EXPECT_FALSE(default_image(0, image));
    EXPECT_FALSE(default_image(6282 + 1, image));
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(IcTypeIni, DefaultImageLayout) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(default_image(6402, image));
    ASSERT_EQ(image.size(), 112u);
    EXPECT_EQ(image[0], 0x02);
    EXPECT_EQ(image[1], 0x19);
    EXPECT_TRUE(std::all_of(image.begin() + 2, image.end(), [](uint8_t x) { return x == 0xFF; }));
}

// An editor that saves CR line ends must not cost the flash size check.
TEST_F(IcTypeIni, FileWithCrLineEndsIsReadWhole) {
    for (const char* end : {"\r", "\n", "\r\n"}) {
        [&] { // a row that fails goes on to the next
            const std::string e = end;
            dir.write("chip.ini", "[Korvix Config]" + e + "Project Type=FLASH" + e + "Bus Type=SM" + e +
                                      "[Vendor Info M1]" + e + "Flash CodeSize=65536" + e);
            CIcTypeIni ic(dir.dir());
            start(ic, "");
            uint32_t size = 0;
            ASSERT_TRUE(ic.GetFlashCodeSize(&size));
            EXPECT_EQ(size, 65536u) << "line end " << (e == "\r" ? "CR" : e == "\n" ? "LF" : "CRLF");
            EXPECT_EQ(ic.BusClass(), BUS_CLASS_SM);
        }();
    }
}

} // namespace

// ------------------------------------------------------ files as editors save them

// An IC setting file as Notepad ("UTF-8", "Unicode", "Unicode big endian"), an
// old editor (CR line ends) or a hand (no mark, LF) saves it: every way gives
// the same settings, the flash size among them.
struct SavedAs {
    const char* name;
    std::string (*encode)(const std::string& text);
};

std::string as_utf16(const std::string& text, bool big, bool mark) {
    std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : text) { // ASCII only here
        out += big ? '\0' : c;
        out += big ? c : '\0';
    }
    return out;
}

const SavedAs kEncodings[] = {
    {"UTF-8", [](const std::string& t) { return t; }},
    {"UTF-8 with mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
    {"UTF-16 LE with mark", [](const std::string& t) { return as_utf16(t, false, true); }},
    {"UTF-16 LE", [](const std::string& t) { return as_utf16(t, false, false); }},
    {"UTF-16 BE with mark", [](const std::string& t) { return as_utf16(t, true, true); }},
    {"UTF-16 BE", [](const std::string& t) { return as_utf16(t, true, false); }},
};

TEST_F(IcTypeIni, EveryWayAnEditorSavesTheFileGivesTheSameSettings) {
    const char* const lineEnds[] = {"\n", "\r\n", "\r"};
    for (const SavedAs& e : kEncodings) {
        for (const char* nl : lineEnds) {
            const std::string text = std::string("[Korvix Config]") + nl + "Project Type=FLASH" + nl +
                                     "Bus Type=SM" + nl + nl + "[Vendor Info M1]" + nl +
                                     "Flash CodeSize=0x10000" + nl;
            SCOPED_TRACE(std::string(e.name) + (nl[0] == '\r' ? (nl[1] ? " CRLF" : " CR") : " LF"));
            TempDir folder;
            folder.write("TYPEC.ini", e.encode(text));
            CIcTypeIni ic(folder.dir());
            testing::internal::CaptureStdout();
            start(ic, "");
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no line failed";
            EXPECT_FALSE(ic.LoadStoppedEarly());
            uint32_t size = 0;
            EXPECT_TRUE(ic.GetFlashCodeSize(&size));
            EXPECT_EQ(size, 0x10000u) << "Flash CodeSize in force";
            EXPECT_EQ(ic.BusClass(), BUS_CLASS_SM);
        }
    }
}

// A file whose reading stops early says which file, which line and why.
TEST_F(IcTypeIni, AFileReadOnlyInPartNamesItsLine) {
    dir.write("TYPEC.ini", as_utf16("[Korvix Config]\r\nBus Type=SM\r\n\r\n[Vendor Info M1]\r\n"
                                    "\tFlash CodeSize=0x10000\r\n",
                                    false, true));
    CIcTypeIni ic(dir.dir());
    testing::internal::CaptureStdout();
    start(ic, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failing on char 9\n");
    EXPECT_TRUE(ic.LoadStoppedEarly());
    EXPECT_EQ(ic.StopLine(), 5);
    EXPECT_EQ(ic.StopNotice(), "Settings file " + dir.file("TYPEC.ini") +
                                   " was read only up to line 5, which begins with a TAB; the settings from "
                                   "there on are not in force.");
    EXPECT_EQ(ic.BusClass(), BUS_CLASS_SM) << "what came before stays";
}
