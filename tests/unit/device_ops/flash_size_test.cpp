/*
 * Checks the round trip of the flash size question: a byte count in the ini becomes a proposal in
 * KiB, and the answer in KiB is returned and stored in bytes. AnswerPrompt records the proposals
 * and gives the scripted answer. The last test goes round the ini and the prompt object and feeds
 * platform::ask_flash_size through a redirected standard input.
 */
#include "device/flash_size.h"
#include "scripted_device.h"

#include "settings/ic_keys.h"
#include "platform/fs.h"
#include "platform/prompt.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace korvix {
namespace {

using test::AnswerPrompt;

TEST(FlashCodeSize, ProposesTheEntryInKiBAndNeverZero) {
    struct Case {
        std::optional<int32_t> entry;
        uint32_t proposed;
    };
    // 1048576 / 1024 proposes 1024 and 0x8000 / 1024 proposes 32, but 1000 bytes would round down
    // to 0 KiB and so falls back to 256, like a missing entry.
    for (Case c : {Case{std::nullopt, 256}, Case{1000, 256}, Case{1048576, 1024}, Case{0x8000, 32}}) {
        [&] { // a row that fails goes on to the next
            CIcTypeIni ini;
            if (c.entry) ini.WriteInt(ic_keys::kVendorSection, ic_keys::kFlashCodeSize, *c.entry);
            AnswerPrompt prompt;
            query_flash_code_size(prompt, &ini);
            ASSERT_EQ(prompt.proposals.size(), 1u);
            EXPECT_EQ(prompt.proposals[0], c.proposed);
        }();
    }
    // Without an ini the fallback is 128, not the 256 of an ini that lacks the entry.
    AnswerPrompt prompt;
    query_flash_code_size(prompt, nullptr);
    EXPECT_EQ(prompt.proposals, std::vector<uint32_t>{128});
}

TEST(FlashCodeSize, OkStoresTheSizeInBytesAndAsksAgainNextTime) {
    CIcTypeIni ini;
    AnswerPrompt prompt;
    prompt.answer = 512;
    EXPECT_EQ(query_flash_code_size(prompt, &ini), std::optional<uint32_t>(524288));
    EXPECT_EQ(ini.ReadInt(ic_keys::kVendorSection, ic_keys::kFlashCodeSize, 0), 524288);
    prompt.answer = 64;
    EXPECT_EQ(query_flash_code_size(prompt, &ini), std::optional<uint32_t>(65536));
    // The second proposal is the first answer read back, 524288 / 1024 = 512: a stored size
    // changes the proposal but doesn't suppress the question.
    EXPECT_EQ(prompt.proposals, (std::vector<uint32_t>{256, 512}));
}

TEST(FlashCodeSize, CancelWritesNothing) {
    CIcTypeIni ini;
    ini.WriteInt(ic_keys::kVendorSection, ic_keys::kFlashCodeSize, 2048);
    AnswerPrompt prompt;
    // No answer was set on this prompt, which counts as a cancel.
    EXPECT_EQ(query_flash_code_size(prompt, &ini), std::nullopt);
    EXPECT_EQ(ini.ReadInt(ic_keys::kVendorSection, ic_keys::kFlashCodeSize, 0), 2048);
}

TEST(FlashCodeSize, ZeroAndSizesBeyond32BitsAreRefused) {
    CIcTypeIni ini;
    AnswerPrompt prompt;
    prompt.answer = 0;
    EXPECT_EQ(query_flash_code_size(prompt, &ini), std::nullopt);
    // 0x400000 * 1024 is 2^32, which would wrap to 0 in 32 bits; 0x3FFFFF below is the largest
    // answer that fits.
    prompt.answer = 0x400000; // 4 GiB
    EXPECT_EQ(query_flash_code_size(prompt, &ini), std::nullopt);
    // A missing entry would give the default -1, so the 0 shows that a refused answer, unlike a
    // cancel, leaves a zero entry.
    EXPECT_EQ(ini.ReadInt(ic_keys::kVendorSection, ic_keys::kFlashCodeSize, -1), 0);
    prompt.answer = 0x3FFFFF;
    EXPECT_EQ(query_flash_code_size(prompt, &ini), std::optional<uint32_t>(0xFFFFFC00u));
}

} // namespace
} // namespace korvix

namespace korvix {
namespace {

// The console question where there is no dialog: a line of digits answers,
// an empty line takes the proposal, the end of the input cancels.
TEST(FlashSizeConsoleQuestion, ReadsTheAnswerFromStandardInput) {
    if (platform::path_separator() == '\\') GTEST_SKIP() << "Windows asks with its dialog";
    struct Case {
        const char* input;
        std::optional<uint32_t> answer;
    };
    test::TempDir dir;
    // "abc" is asked again and the blanks around 64 are ignored. "x" and the number too large for
    // 32 bits are no answers either, and the input then ends, which cancels.
    for (Case c : {Case{"256\n", 256}, Case{"abc\n 64 \n", 64}, Case{"\n", 128}, Case{"", std::nullopt},
                   Case{"x", std::nullopt}, Case{"99999999999\n", std::nullopt}}) {
        std::string path = dir.file("answer.txt");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(c.input, f);
        // Closing flushes the text to disk before stdin opens the same file.
        std::fclose(f);
        // freopen also clears the end-of-file state that the row before may have left on stdin.
        ASSERT_TRUE(std::freopen(path.c_str(), "rb", stdin));
        EXPECT_EQ(platform::ask_flash_size(128), c.answer) << c.input;
    }
}

} // namespace
} // namespace korvix
