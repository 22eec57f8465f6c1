// A flash read takes its memory as the read goes: a size the machine cannot
// hold ends the read with "Malloc Data Fail!" where memory runs out, without
// a crash and without taking the whole size before the first unit. (POSIX:
// the address space is limited with setrlimit in a child process.)
#include "scripted_device.h"

#include "test_support/field_access.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVIX_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KORVIX_UNDER_ASAN 1
#endif

namespace korvix {
namespace {

using test::FlowTest;
using test::Scripted;

size_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

class ReadMemory : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        dev = std::make_unique<Scripted<CFlashInfo_SM>>(Settings(BUS_CLASS_SM));
        prompt.answer = 4194303; // KiB: the largest size the question takes
        fields(*dev).m_pFlashSizePrompt = &prompt;
    }
    // The read with the address space limited to what is in use and extraMiB more.
    void ReadLimited(size_t extraMiB) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = address_space_in_use() + (extraMiB << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        result = dev->FFS_Read();
    }

    std::unique_ptr<Scripted<CFlashInfo_SM>> dev;
    test::AnswerPrompt prompt;
    int result = -1;
};

TEST_F(ReadMemory, RunningOutOfMemoryEndsTheReadWithMallocDataFail) {
#ifdef KORVIX_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's allocator ends the process instead of failing an allocation";
#endif
    EXPECT_EXIT(
        {
            ReadLimited(256);
            const std::vector<uintptr_t> fails = posts.Of(UM_FAIL);
            const bool ok = result == 0 && fails.size() == 2 && fails[0] == msg::MallocDataFail &&
                            fails[1] == msg::ReadFlashFail && fields(*dev).m_Image2.data.empty() &&
                            dev->Count("read") == 1;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace korvix
