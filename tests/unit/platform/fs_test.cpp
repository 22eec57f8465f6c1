// The file questions that decide what the tool reads and what it may overwrite.
#include "platform/fs.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korvix {
namespace {

using test::TempDir;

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
    ASSERT_EQ(mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
    EXPECT_FALSE(platform::is_regular_file(dir.file("fifo.bin")));
    EXPECT_FALSE(platform::is_regular_file("/dev/zero"));
#endif
}

TEST(SameFile, FollowsTheFileNotTheSpelling) {
    TempDir dir;
    std::ofstream(dir.file("a.bin")) << "a";
    std::ofstream(dir.file("b.bin")) << "a";
    const std::string sep(1, platform::path_separator());
    EXPECT_TRUE(platform::same_file(dir.file("a.bin"), dir.path() + sep + "." + sep + "a.bin"));
    EXPECT_FALSE(platform::same_file(dir.file("a.bin"), dir.file("b.bin")));
    EXPECT_FALSE(platform::same_file(dir.file("a.bin"), dir.file("missing.bin")));
    EXPECT_FALSE(platform::same_file(dir.file("missing.bin"), dir.file("missing.bin")));
#ifdef _WIN32
    EXPECT_TRUE(platform::same_file(dir.file("a.bin"), dir.file("A.BIN")));
#endif
}

} // namespace
} // namespace korvix
