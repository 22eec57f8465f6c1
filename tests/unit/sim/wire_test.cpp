// The virtual clock: what transfers cost on their wire, and what a run adds up.
#include "exports/export_api.h"
#include "exports/sim_runtime.h"
#include "model/wire.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

KORVIX_HLV_DECLARE_HALHUB()
extern "C" void HLVAPI KorvixSim_ClockWait(uint32_t microseconds);

namespace korvix::test {
namespace {

using sim::WireRates;
namespace wire = sim::wire;

struct SmCase {
    const char* what;
    uint64_t bits;
    uint32_t kHz;
    uint64_t ns;
};

// At 100 kHz a bit takes 10 us; a status poll is start, address, data and
// stop: 20 bits. A 29-byte flash write is a block write of 32 bytes (value16,
// length, data): 29 + 9 * 32 bits. A 31-byte read block, with its repeated
// start: 39 + 9 * 31.
TEST(SimWire, SmBusTransactionsCostTheirBits) {
    const SmCase cases[] = {
        {"receive byte", wire::kReceiveByteBits, 100, 200000},
        {"29-byte write", wire::block_write_bits(32), 100, 3170000},
        {"29-byte write at 400 kHz", wire::block_write_bits(32), 400, 792500},
        {"31-byte read", wire::block_read_bits(31), 100, 3180000},
        {"request without data", wire::block_write_bits(3), 100, 560000},
        {"an odd bit count rounds up", 1, 3, 333334},
    };
    for (const SmCase& c : cases) {
        WireRates r;
        r.busKHz = c.kHz;
        EXPECT_EQ(wire::smbus_ns(c.bits, r), c.ns) << c.what;
    }
}

TEST(SimWire, UsbAndCcTransfersCostLatencyAndRate) {
    WireRates r;
    r.usbFullKBps = 1000;
    r.usbHighKBps = 40000;
    r.usbSuperKBps = 400000;
    r.ccKBps = 12;
    EXPECT_EQ(wire::usb_ns(32, 1, r), 1000000u + 32000u) << "full speed waits for its 1 ms frame";
    EXPECT_EQ(wire::usb_ns(32, 2, r), 125000u + 800u) << "high speed for its 125 us microframe";
    EXPECT_EQ(wire::usb_ns(4096, 3, r), 125000u + 10240u);
    EXPECT_EQ(wire::usb_ns(0, 2, r), 125000u);
    EXPECT_EQ(wire::cc_ns(32, r), 2666667u);
}

class SimClock : public ::testing::Test {
  protected:
    void SetUp() override {
        scenario = temp_scenario(dir);
        scenario.traceFile = dir.file("trace.txt");
        scenario.summaryFile = dir.file("summary.txt");
        sim::reset_world(scenario);
    }
    void TearDown() override { sim::discard_world(); }
    TempDir dir;
    sim::Scenario scenario;
};

TEST_F(SimClock, VendorCommandsOnThePlainBusCountEveryTransaction) {
    sim::World& w = sim::world();
    const uint8_t on[] = {0x01};
    ASSERT_TRUE(w.VdBlockOut(0xD4, sim::cmd::Enable, sim::kVendorValue, on, 1));
    // Block write of 4 bytes and the status poll; no flash data.
    const uint64_t enableBits = wire::block_write_bits(4) + wire::kReceiveByteBits;
    EXPECT_EQ(w.Clock().Totals().wireNs, enableBits * 10000);
    EXPECT_EQ(w.Clock().Totals().dataNs, 0u);
    EXPECT_EQ(w.Clock().Totals().transfers, 2u);

    uint8_t status[20];
    ASSERT_TRUE(w.VdBlockIn(0xD4, sim::cmd::IcStatus, 0, status, sizeof status));
    const uint64_t statusBits =
        wire::block_write_bits(3) + wire::kReceiveByteBits + wire::block_read_bits(20);
    EXPECT_EQ(w.Clock().Totals().wireNs, (enableBits + statusBits) * 10000);
    EXPECT_EQ(w.Clock().Totals().transfers, 5u);
}

TEST_F(SimClock, FlashDataIsTheFloorAndWaitsAddUp) {
    sim::World& w = sim::world();
    const uint8_t on[] = {0x01};
    ASSERT_TRUE(w.VdBlockOut(0xD4, sim::cmd::Enable, sim::kVendorValue, on, 1));
    ASSERT_TRUE(w.VdBlockOut(0xD4, sim::cmd::ResetToRom, sim::kVendorValue, on, 1));
    const uint8_t writeMode[] = {0x01, 0x01, 0x01}; // the length byte is the mode
    ASSERT_TRUE(w.VdBlockOut(0xD4, sim::cmd::Enable, sim::kVendorValue, writeMode, 3));
    const uint64_t before = w.Clock().Totals().wireNs;
    const std::vector<uint8_t> data(29, 0x5A);
    ASSERT_TRUE(w.VdBlockOut(0xD4, sim::cmd::Write0, 0x0100, data.data(), 29));
    const uint64_t writeNs = (wire::block_write_bits(32) + wire::kReceiveByteBits) * 10000;
    EXPECT_EQ(w.Clock().Totals().wireNs - before, writeNs);
    EXPECT_EQ(w.Clock().Totals().dataNs, writeNs) << "only the flash write is data";

    KorvixSim_ClockWait(1000000);
    KorvixSim_ClockWait(128000);
    EXPECT_EQ(w.Clock().Totals().waitNs, 1128000000u);
    EXPECT_EQ(w.Clock().Totals().waits, 2u);
    EXPECT_EQ(w.Clock().Totals().NowNs(), w.Clock().Totals().wireNs + 1128000000u);

    const sim::ClockTotals totals = w.Clock().Totals();
    sim::discard_world();
    // The model's end writes the totals to the summary file and the trace.
    const std::string line = sim::format_totals(totals);
    EXPECT_EQ(dir.read("summary.txt"), line + "\n");
    const std::string trace = dir.read("trace.txt");
    EXPECT_NE(trace.find("# wait 1000000 us\n# wait 128000 us\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("# clock " + line + "\n"), std::string::npos) << trace;
}

TEST_F(SimClock, HubCableRequestsCrossUsbThenTheSmBus) {
    uint32_t index = scenario.hubIndex;
    const HLV_HANDLE hub = MvHub_Open2(&index);
    ASSERT_NE(hub, 0u);
    sim::World& w = sim::world();
    const uint64_t before = w.Clock().Totals().wireNs;
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, 0xD4), 0);
    const uint64_t usb = wire::usb_ns(1, scenario.speed, scenario.rates);
    const uint64_t sm = (wire::block_write_bits(4) + wire::kReceiveByteBits) * 10000;
    EXPECT_EQ(w.Clock().Totals().wireNs - before, usb + sm);

    // A 29-byte write over the cable is data: one USB leg and one vendor block write.
    ASSERT_EQ(MvHub_SmbusReset2Rom2(hub, 0, 0xD4), 0);
    const HLV_HANDLE again = MvHub_Open2(&index);
    (void)again; // the reset dropped the device; the clock does not care
    const uint64_t dataBefore = w.Clock().Totals().dataNs;
    const uint8_t bytes[29] = {};
    MvHub_SmbusWriteFlash2(hub, 0, bytes, 29, 0xD4);
    EXPECT_EQ(w.Clock().Totals().dataNs - dataBefore,
              wire::usb_ns(29, scenario.speed, scenario.rates) +
                  (wire::block_write_bits(32) + wire::kReceiveByteBits) * 10000);
}

} // namespace
} // namespace korvix::test
