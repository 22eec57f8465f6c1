#include "flow/chip_quirks.h"
#include "hubaccess/ic_status.h"

#include <gtest/gtest.h>

#include <array>

namespace korvix {
namespace {

// A row names only the quirks it expects: a new flag is a new column, not a
// new value in every row.
struct QuirkCase {
    uint16_t product; // as the chip answers it, low byte first on the wire
    uint16_t vendor;
    uint8_t mode;
    bool window = false, tagWithImage = false, eecs = false, twoFlashes = false;
};

// Splits each 16-bit number over its low and high offsets, so 0x7340 becomes 0x40 at kPidLow and
// 0x73 at kPidHigh. The rest of the block stays zero.
std::array<uint8_t, ic_status::kSize> status_of(const QuirkCase& c) {
    std::array<uint8_t, ic_status::kSize> s{};
    s[ic_status::kPidLow] = static_cast<uint8_t>(c.product);
    s[ic_status::kPidHigh] = static_cast<uint8_t>(c.product >> 8);
    s[ic_status::kVidLow] = static_cast<uint8_t>(c.vendor);
    s[ic_status::kVidHigh] = static_cast<uint8_t>(c.vendor >> 8);
    s[ic_status::kMode] = c.mode;
    return s;
}

TEST(ChipQuirks, FollowProductAndMode) {
    const QuirkCase cases[] = {
        {.product = 0x7300, .vendor = 0x3A27, .mode = 1, .window = true},
        // Bytes swapped by the ROM loader.
        {.product = 0x0073, .vendor = 0x3A27, .mode = 1, .window = true},
        {.product = 0x7300, .vendor = 0x3A27, .mode = 0, .tagWithImage = true},
        {.product = 0x7300, .vendor = 0x3A27, .mode = 2},
        {.product = 0x7340, .vendor = 0x3A27, .mode = 0, .tagWithImage = true, .eecs = true},
        // The pull-up is the vendor's own chip only, and never its swapped answer.
        {.product = 0x7340, .vendor = 0x1234, .mode = 0, .tagWithImage = true},
        {.product = 0x4073, .vendor = 0x3A27, .mode = 0, .tagWithImage = true},
        {.product = 0x7340, .vendor = 0x3A27, .mode = 1},
        {.product = 0x7350, .vendor = 0x3A27, .mode = 0, .tagWithImage = true},
        {.product = 0x5073, .vendor = 0x3A27, .mode = 0},
        {.product = 0x7350, .vendor = 0x3A27, .mode = 1},
        {.product = 0x7359, .vendor = 0x3A27, .mode = 0, .twoFlashes = true},
        {.product = 0x7359, .vendor = 0x3A27, .mode = 1},
        {.product = 0x5973, .vendor = 0x3A27, .mode = 0},
        {.product = 0x7615, .vendor = 0x3A27, .mode = 0},
    };
    for (const QuirkCase& c : cases) {
        const auto s = status_of(c);
        const ChipQuirks q = chip_quirks(s.data());
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.product << " vendor " << c.vendor << " mode " << int(c.mode));
        EXPECT_EQ(q.resetAddressWindow, c.window);
        EXPECT_EQ(q.tagWithImageInRom, c.tagWithImage);
        EXPECT_EQ(q.eecsPullUpInRom, c.eecs);
        EXPECT_EQ(q.twoFlashes, c.twoFlashes);
        EXPECT_EQ(q.ignoresNoReset2RomFlag, c.twoFlashes);
    }
}

TEST(ChipState, NamesTheStatusBits) {
    struct Case {
        uint8_t major, flags;
        bool runsFromBank, noVerify, noReset2Rom;
    };
    // 0xF9 has just bits 1 and 2 clear, so the last row shows that the other flag bits set neither
    // noVerify nor noReset2Rom. Majors 1 to 3 count as running from a bank, 0 and 4 do not.
    const Case cases[] = {
        {0x00, 0x00, false, false, false}, {0x01, 0x00, true, false, false}, {0x02, 0x04, true, true, false},
        {0x04, 0x02, false, false, true},  {0x00, 0x06, false, true, true},  {0x03, 0xF9, true, false, false},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, ic_status::kSize> s{};
        s[ic_status::kFwMajor] = c.major;
        s[ic_status::kFlags] = c.flags;
        const ChipState chip = chip_state(s.data());
        SCOPED_TRACE(testing::Message() << std::hex << "major " << int(c.major) << " flags " << int(c.flags));
        EXPECT_EQ(chip.runsFromBank, c.runsFromBank);
        EXPECT_EQ(chip.noVerify, c.noVerify);
        EXPECT_EQ(chip.noReset2Rom, c.noReset2Rom);
    }
}

// The two-flash chip sets the no-reset bit in its ROM mode without meaning
// it: no reader of the state may leave its reset to ROM out.
TEST(ChipState, AFlagTheChipDoesNotMeanIsNotTaken) {
    const QuirkCase twoFlash{.product = 0x7359, .vendor = 0x3A27, .mode = 0, .twoFlashes = true};
    auto s = status_of(twoFlash);
    s[ic_status::kFlags] = ic_status::kFlagNoReset2Rom;
    ASSERT_TRUE(ic_status::says_no_reset2rom(s.data()));
    EXPECT_FALSE(chip_state(s.data()).noReset2Rom);
    const QuirkCase otherMode{.product = 0x7359, .vendor = 0x3A27, .mode = 1};
    auto t = status_of(otherMode);
    t[ic_status::kFlags] = ic_status::kFlagNoReset2Rom;
    EXPECT_TRUE(chip_state(t.data()).noReset2Rom);
}

TEST(ChipQuirks, QskBridgeTakesTheSecondPathForThe735xFamily) {
    EXPECT_TRUE(qsk_second_path(0x7350));
    EXPECT_TRUE(qsk_second_path(0x735F));
    EXPECT_FALSE(qsk_second_path(0x7340));
    EXPECT_FALSE(qsk_second_path(0x7360));
}

} // namespace
} // namespace korvix
