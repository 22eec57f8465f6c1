// The host path lock on this system: flock on a file in the runtime folder,
// which every test points at a folder of its own.
#include "platform/host_path_lock.h"

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvix::platform {
namespace {

using Result = HostPathLock::Result;

class HostPathLockTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", dir.path()};
};

// Each handle is a holder of its own, as a second program would be.
TEST_F(HostPathLockTest, ASecondHandleOfTheNameWaitsForTheFirst) {
    HostPathLock first("Korvix.HostPath.Hub");
    HostPathLock second("Korvix.HostPath.Hub");
    HostPathLock other("Korvix.HostPath.Platform");
    ASSERT_EQ(first.try_lock(), Result::Locked);
    EXPECT_EQ(first.try_lock(), Result::Locked); // its own holder already
    EXPECT_EQ(second.try_lock(), Result::Busy);
    EXPECT_EQ(other.try_lock(), Result::Locked); // another path is free
    first.unlock();
    EXPECT_EQ(second.try_lock(), Result::Locked);
    EXPECT_EQ(second.where(), dir.path() + "/Korvix.HostPath.Hub.lock");
    struct stat st {};
    ASSERT_EQ(::stat(second.where().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A holder that goes away without unlocking (a program that ended) frees it.
TEST_F(HostPathLockTest, ADestroyedHolderFreesThePath) {
    HostPathLock second("Korvix.HostPath.Hub");
    {
        HostPathLock first("Korvix.HostPath.Hub");
        ASSERT_EQ(first.try_lock(), Result::Locked);
        EXPECT_EQ(second.try_lock(), Result::Busy);
    }
    EXPECT_EQ(second.try_lock(), Result::Locked);
}

// Nobody can point the lock at another file, plant something that hangs the
// open, or leave a file of their own for it.
struct Planted {
    const char* name;
    void (*plant)(const std::string& path, const std::string& target);
};
void PrintTo(const Planted& p, std::ostream* os) {
    *os << p.name;
}

class PlantedLockFile : public HostPathLockTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedLockFile, IsRefusedAndLeftAsItWas) {
    const std::string target = dir.file("target");
    const std::string path = dir.path() + "/Korvix.HostPath.Hub.lock";
    GetParam().plant(path, target);
    HostPathLock lock("Korvix.HostPath.Hub");
    EXPECT_EQ(lock.try_lock(), Result::Error);
    EXPECT_NE(lock.error(), 0u);
    EXPECT_FALSE(std::filesystem::exists(target)); // a link's target was never created
}

INSTANTIATE_TEST_SUITE_P(
    HostPathLock, PlantedLockFile,
    ::testing::Values(Planted{"SymlinkToAMissingFile",
                              [](const std::string& p, const std::string& t) {
                                  ASSERT_EQ(::symlink(t.c_str(), p.c_str()), 0);
                              }},
                      Planted{"Fifo", [](const std::string& p,
                                         const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
                      Planted{"Folder", [](const std::string& p,
                                           const std::string&) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A runtime folder that is not there (a session that never made it), is not
// a folder or is no absolute path: the lock lives in /tmp instead, and every
// operation still runs.
TEST_F(HostPathLockTest, ARuntimeFolderThatIsNotThereFallsBackToTmp) {
    const std::string name = "Korvix.Test.Fallback." + std::to_string(::getpid());
    const std::string file = dir.write("plain", "");
    for (const std::string& runtime : {dir.path() + "/missing", dir.path() + "/missing/deeper", file,
                                       std::string("relative/run"), std::string()}) {
        test::ScopedEnv unusable{"XDG_RUNTIME_DIR", runtime};
        {
            HostPathLock lock(name);
            EXPECT_EQ(lock.where(), "/tmp/" + name + ".lock") << runtime;
            EXPECT_EQ(lock.try_lock(), Result::Locked) << runtime;
            HostPathLock second(name);
            EXPECT_EQ(second.try_lock(), Result::Busy) << runtime;
        }
        ::unlink(("/tmp/" + name + ".lock").c_str());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
}

// A name is a name, never a path.
TEST_F(HostPathLockTest, NamesThatWouldReachElsewhereAreRefused) {
    for (const char* name : {"", "../Korvix", "a/b", ".hidden", "Korvix HostPath", "Korvix\\Hub"}) {
        HostPathLock lock(name);
        EXPECT_EQ(lock.try_lock(), Result::Error) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace korvix::platform
