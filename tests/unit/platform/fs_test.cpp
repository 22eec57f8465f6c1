// The file questions that decide what the tool reads and what it may overwrite.
#include "platform/fs.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korvix {
namespace {

using test::TempDir;

// Things that can be opened like files but may block or run without end, such as a fifo or
// /dev/zero, must be told apart from plain files.
TEST(RegularFile, OnlyAPlainFileEnds) {
    TempDir dir;
    std::ofstream(dir.file("fw.bin")) << "x";
    EXPECT_TRUE(platform::is_regular_file(dir.file("fw.bin")));
    EXPECT_FALSE(platform::is_regular_file(dir.path()));
    EXPECT_FALSE(platform::is_regular_file(dir.file("missing.bin")));
    EXPECT_FALSE(platform::is_regular_file(""));
#ifdef _WIN32
    EXPECT_FALSE(platform::is_regular_file("NUL"));
    EXPECT_FALSE(platform::is_regular_file("CON"));
#else
    // A plain blocking open of a fifo waits for a writer, so the check has to answer without one
    // or this test would hang.
    ASSERT_EQ(mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
    EXPECT_FALSE(platform::is_regular_file(dir.file("fifo.bin")));
    EXPECT_FALSE(platform::is_regular_file("/dev/zero"));
#endif
}

TEST(SameFile, FollowsTheFileNotTheSpelling) {
    TempDir dir;
    std::ofstream(dir.file("a.bin")) << "a";
    // Both files hold the same byte, so a comparison by content would wrongly call them the same.
    std::ofstream(dir.file("b.bin")) << "a";
    const std::string sep(1, platform::path_separator());
    EXPECT_TRUE(platform::same_file(dir.file("a.bin"), dir.path() + sep + "." + sep + "a.bin"));
    EXPECT_FALSE(platform::same_file(dir.file("a.bin"), dir.file("b.bin")));
    EXPECT_FALSE(platform::same_file(dir.file("a.bin"), dir.file("missing.bin")));
    // A missing file is not the same as anything, not even under an identical name.
    EXPECT_FALSE(platform::same_file(dir.file("missing.bin"), dir.file("missing.bin")));
#ifdef _WIN32
    EXPECT_TRUE(platform::same_file(dir.file("a.bin"), dir.file("A.BIN")));
#endif
}

// Folders to make under a fresh temp folder that holds "old/", "file" and
// "old/file"; '/' stands for the separator.
struct MissingDirCase {
    const char* what;
    const char* make;
    const char* failedAt; // null: every folder is made
};

// Turns a table path into one with the platform's separator; where that is '/' the text stays as
// it is.
std::string native(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '/') c = platform::path_separator();
    return out;
}

TEST(CreateMissingDirectories, MakesEveryMissingFolderOrNamesTheFirstThatFails) {
    const std::vector<MissingDirCase> cases = {
        {"nested", "a/b/c", nullptr},
        {"existing", "old", nullptr},
        {"below an existing one", "old/x/y", nullptr},
        {"trailing separator", "t/u/", nullptr},
        {"doubled separators", "d//e", nullptr},
        {"dot components", "p/./q/../r", nullptr},
        {"the folder is a file", "file", "file"},
        {"a file in the way", "file/x/y", "file"},
        {"a file in the way below an existing folder", "old/file/x", "old/file"},
    };
    for (const MissingDirCase& c : cases) {
        SCOPED_TRACE(c.what);
        [&] { // a row that fails goes on to the next
            TempDir dir;
            ASSERT_TRUE(platform::create_directory(dir.file("old")));
            std::ofstream(dir.file("file")) << "x";
            std::ofstream(dir.file(native("old/file"))) << "x";
            const std::string path = dir.file(native(c.make));
            // The marker shows whether the output argument was written: success must leave it
            // alone, and failure must replace it.
            std::string failed = "untouched";
            const bool made = platform::create_missing_directories(path, &failed);
            if (!c.failedAt) {
                EXPECT_TRUE(made) << c.what;
                // The path is tested as written. For "p/./q/../r" POSIX resolves it through q, so
                // p/q must have been made as well.
                EXPECT_TRUE(platform::is_directory(path)) << c.what;
                EXPECT_EQ(failed, "untouched") << c.what;
            } else {
                EXPECT_FALSE(made) << c.what;
                // The name reported is the component in the way, not the whole request: "file/x/y"
                // gives "file".
                EXPECT_EQ(failed, dir.file(native(c.failedAt))) << c.what;
                EXPECT_FALSE(platform::is_directory(path)) << c.what;
            }
        }();
    }
}

TEST(CreateMissingDirectories, RootsAndEmptyNeedNothing) {
    TempDir dir;
    const std::string temp = dir.path();
    // The root is cut from a real path: "/tmp/x" gives "/", and "C:\Temp\x" gives "C:\".
    const std::string root = temp.substr(0, platform::path_root_length(temp));
    ASSERT_FALSE(root.empty()) << temp;
    // The second argument is left out here, so callers that do not need the failing name can omit
    // it.
    EXPECT_TRUE(platform::create_missing_directories(root));
    EXPECT_TRUE(platform::create_missing_directories(""));
    EXPECT_TRUE(platform::create_missing_directories(temp));
}

TEST(CreateMissingDirectories, TakesForwardSlashesAsWritten) {
    TempDir dir;
    // On Windows this mixes both separators in one path, and both have to be understood.
    const std::string path = dir.path() + "/f/g";
    EXPECT_TRUE(platform::create_missing_directories(path));
    EXPECT_TRUE(platform::is_directory(path));
}

struct RootCase {
    const char* path;
    size_t length;
};

TEST(PathRoot, LengthOfTheRootThatIsNeverCreated) {
#ifdef _WIN32
    // The root includes the separators that follow it, so "C:\\a" with two backslashes counts 4. A
    // share's root runs through server and share: "\\server\share\" is 2 + 6 + 1 + 5 + 1 = 15. The
    // "\\?\" prefix adds its own 4, giving 7 for "\\?\C:\". A drive without a separator, as in
    // "C:a", counts 2.
    const std::vector<RootCase> cases = {
        {"", 0},
        {"a\\b", 0},
        {"C:", 2},
        {"C:a", 2},
        {"c:\\a", 3},
        {"C:/a", 3},
        {"C:\\\\a", 4},
        {"\\a", 1},
        {"/a", 1},
        {"\\\\server\\share\\a", 15},
        {"\\\\server\\share", 14},
        {"//server/share/a", 15},
        {"\\\\server", 8},
        {"\\\\?\\C:\\a", 7},
        {"\\\\?\\UNC\\server\\share\\a", 21},
        {"\\\\?\\unc\\server\\share", 20},
        {"\\\\?\\Volume{1}\\a", 14},
        {"\\\\.\\C:\\a", 7},
    };
#else
    // Here leading slashes alone form a root, two of them counting 2. Drive letters and
    // backslashes are ordinary name characters, so those rows give 0.
    const std::vector<RootCase> cases = {
        {"", 0}, {"a/b", 0}, {"/", 1}, {"/a/b", 1}, {"//a", 2}, {"C:/a", 0}, {"\\\\server\\share", 0},
    };
#endif
    for (const RootCase& c : cases)
        EXPECT_EQ(platform::path_root_length(c.path), c.length) << c.path;
}

// Keeping the separator means that the part and the file name joined give back the path. A bare
// name has an empty part, and a path ending in a separator is returned whole.
TEST(DirectoryPart, UpToAndWithTheLastSeparator) {
    const std::string sep(1, platform::path_separator());
    EXPECT_EQ(platform::directory_part("a" + sep + "b" + sep + "c.log"), "a" + sep + "b" + sep);
    EXPECT_EQ(platform::directory_part(sep + "c.log"), sep);
    EXPECT_EQ(platform::directory_part("a" + sep + sep + "c.log"), "a" + sep + sep);
    EXPECT_EQ(platform::directory_part("a" + sep), "a" + sep);
    EXPECT_EQ(platform::directory_part("c.log"), "");
    EXPECT_EQ(platform::directory_part(""), "");
}

// The compare files go through replace_file: whatever has the name is
// replaced whole, and a failed step leaves nothing new behind.
std::vector<std::string> entries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(test::from_utf8(dir.path())))
        names.push_back(test::utf8(e.path().filename()));
    // The directory iterator promises no order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, WritesTheWholeNewContentAndLeavesNoTemporary) {
    TempDir dir;
    // The old text is longer than the new, so writing over it without cutting it off would leave a
    // visible tail.
    dir.write("ori.bin", "old content, longer than the new");
    const std::vector<uint8_t> data{'n', 'e', 'w', 0, 0xFF};
    ASSERT_TRUE(platform::replace_file(dir.file("ori.bin"), data));
    // The length is given because the content has a null in the middle, where a plain literal
    // would end.
    EXPECT_EQ(dir.read("ori.bin"), std::string("new\0\xFF", 5));
    ASSERT_TRUE(platform::replace_file(dir.file("cmp.bin"), {}));
    EXPECT_EQ(dir.read("cmp.bin"), "");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"cmp.bin", "ori.bin"}));
}

TEST(ReplaceFile, AFailedRenameLeavesNoTemporary) {
    TempDir dir;
    std::filesystem::create_directory(test::from_utf8(dir.file("ori.bin")));
    // A folder that is not empty cannot be replaced by renaming a file over it, so the failure
    // comes after the temporary has been written.
    std::filesystem::create_directory(
        test::from_utf8(dir.file("ori.bin") + platform::path_separator() + "x"));
    EXPECT_FALSE(platform::replace_file(dir.file("ori.bin"), std::vector<uint8_t>{1}));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"ori.bin"});
    // Here the parent folder is missing, so not even a temporary can be made, and the folder must
    // not be created on the way.
    EXPECT_FALSE(platform::replace_file(dir.file("missing") + platform::path_separator() + "ori.bin",
                                        std::vector<uint8_t>{1}));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"ori.bin"});
}

#ifndef _WIN32
TEST(ReplaceFile, ReplacesALinkAndLeavesWhatItPointsAt) {
    TempDir dir;
    dir.write("target.bin", "keep me");
    std::filesystem::create_symlink(test::from_utf8(dir.file("target.bin")),
                                    test::from_utf8(dir.file("cmp.bin")));
    // A dangling link, too: writing through it would make a file elsewhere.
    std::filesystem::create_symlink(test::from_utf8(dir.file("elsewhere.bin")),
                                    test::from_utf8(dir.file("ori.bin")));
    // A rename replaces the link itself. The first link's target keeps its text, and the dangling
    // one must not bring elsewhere.bin into being, which the final listing confirms.
    for (const char* name : {"cmp.bin", "ori.bin"}) {
        ASSERT_TRUE(platform::replace_file(dir.file(name), std::vector<uint8_t>{'x'})) << name;
        EXPECT_FALSE(std::filesystem::is_symlink(test::from_utf8(dir.file(name)))) << name;
        EXPECT_EQ(dir.read(name), "x") << name;
    }
    EXPECT_EQ(dir.read("target.bin"), "keep me");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"cmp.bin", "ori.bin", "target.bin"}));
}
#endif

// A view, not a copy: the string must outlive its use. A temporary passed within a call lasts
// until that call's statement ends.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Binary mode keeps "\r\n" as it is on Windows. A file that cannot be opened reads as empty.
std::string whole(const std::string& path) {
    std::ifstream in(test::from_utf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AppendRecord, NewFileGetsTheHeaderOnceThenRecordsFollow) {
    TempDir dir;
    const std::string path = dir.file("history.csv");
    ASSERT_EQ(platform::append_record(path, bytes_of("one\r\n"), bytes_of("head\r\n")), 0u);
    // The header is passed on each call, but the file exists by now, so it must not be written a
    // second time.
    ASSERT_EQ(platform::append_record(path, bytes_of("two\r\n"), bytes_of("head\r\n")), 0u);
    EXPECT_EQ(whole(path), "head\r\none\r\ntwo\r\n");
    // Nothing but the file is left in the folder: the header's temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::from_utf8(dir.path())), {}), 1);
}

TEST(AppendRecord, ExistingFileKeepsItsContent) {
    TempDir dir;
    const std::string path = dir.file("history.csv");
    // Written in binary, as text mode on Windows would turn "\r\n" into "\r\r\n" and spoil the
    // comparison.
    std::ofstream(test::from_utf8(path), std::ios::binary) << "old\r\n";
    ASSERT_EQ(platform::append_record(path, bytes_of("new\r\n"), bytes_of("head\r\n")), 0u);
    EXPECT_EQ(whole(path), "old\r\nnew\r\n");
}

TEST(AppendRecord, FailsWithAReasonAndWritesNothing) {
    TempDir dir;
    // A folder that does not exist, and a folder where the file should be.
    const std::string missing = dir.file("missing");
    EXPECT_NE(
        platform::append_record(missing + platform::path_separator() + "h.csv", bytes_of("r"), bytes_of("h")),
        0u);
    // The failed append must not have made the missing folder.
    EXPECT_FALSE(platform::path_exists(missing));
    std::filesystem::create_directory(test::from_utf8(dir.file("taken.csv")));
    EXPECT_NE(platform::append_record(dir.file("taken.csv"), bytes_of("r"), bytes_of("h")), 0u);
    EXPECT_TRUE(platform::is_directory(dir.file("taken.csv")));
}

} // namespace
} // namespace korvix
