// The platform's CMOS flag of the reboot cycle: the register through the index
// port, the flag in the low nibble of the data port, the high nibble kept.
#include "scripted_device.h"
#include "test_support/field_access.h"

namespace korvix {
namespace {

struct FlagCase {
    bool set;
    uint8_t before, after;
};

// What the data port answers, and how many writes came before the read.
uint8_t g_dataPort = 0;
std::vector<size_t> g_readsAfter;

int HLVAPI port_read(uint16_t port, uint8_t* value) {
    g_readsAfter.push_back(test::active_chip()->portWrites.size());
    *value = port == 0x73 ? g_dataPort : 0xEE;
    return 0;
}

class PlatformFlag : public test::FlowTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(PlatformFlag, ReadsTheRegisterThenWritesItsFlag) {
    const FlagCase& c = GetParam();
    test::Scripted<CFlashInfo_SM> device(Settings(BUS_CLASS_SM));
    fields(device).m_Hlv.MvHub_ReadPortUCHAR = port_read;
    g_dataPort = c.before;
    g_readsAfter.clear();
    device.WritePlatformFlag(0xFB, c.set);
    EXPECT_EQ(g_readsAfter, std::vector<size_t>{1});
    EXPECT_EQ(device.chip.portWrites,
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x72, 0xFB}, {0x72, 0xFB}, {0x73, c.after}}));
}

INSTANTIATE_TEST_SUITE_P(Device, PlatformFlag,
                         ::testing::Values(FlagCase{true, 0x35, 0x3A}, FlagCase{false, 0x3A, 0x30},
                                           FlagCase{true, 0xFF, 0xFA}));

} // namespace
} // namespace korvix
