// The virtual clock: what transfers cost on their wire, and what a run adds up.
#include "exports/export_api.h"
#include "exports/sim_runtime.h"
#include "model/wire.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

KORVIX_HLV_DECLARE_HALHUB()
extern "C" void HLVAPI KorvixSim_ClockWait(uint32_t microseconds);
extern "C" void HLVAPI KorvixSim_ClockWaitBefore(uint32_t microseconds);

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

// A slave that stretches the clock holds it after each byte (9 bits with its
// acknowledge): a status poll has 2 bytes, a 32-byte block write 35 (address,
// command, count, data), a 31-byte block read 35 (address, command, address
// again, count, data).
TEST(SimWire, ClockStretchingAddsItsTimeAfterEachByte) {
    WireRates r;
    r.stretchUs = 5;
    EXPECT_EQ(wire::smbus_ns(wire::kReceiveByteBits, r), 200000u + 2 * 5000u);
    EXPECT_EQ(wire::smbus_ns(wire::block_write_bits(32), r), 3170000u + 35 * 5000u);
    EXPECT_EQ(wire::smbus_ns(wire::block_read_bits(31), r), 3180000u + 35 * 5000u);
}

// Full speed: a control transfer moves at most 13 x 64 = 832 bytes a 1 ms
// frame; high and super speed wait for their 125 us microframe, then the data.
TEST(SimWire, UsbTransfersCostTheirFrames) {
    const WireRates r;
    const struct {
        size_t bytes;
        uint8_t speed;
        uint64_t ns;
    } cases[] = {
        {0, 1, 1000000},    {32, 1, 1000000},      {832, 1, 1000000}, {833, 1, 2000000},
        {4096, 1, 5000000}, {32, 2, 125000 + 800}, {0, 2, 125000},    {4096, 3, 125000 + 10240},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire::usb_ns(c.bytes, c.speed, r), c.ns) << c.bytes << " bytes at speed " << int{c.speed};
}

// USB PD on the CC line at 300 kbit/s, a bit 10/3 us. A message is preamble
// 64, SOP 20, then header, data objects and CRC in 4b5b (16 + 32 n + 32 bits
// as 5/4 as many), EOP 5: 149 + 40 n bits; the GoodCRC is a header alone,
// 149 bits. Each frame waits the 25 us inter-frame gap.
TEST(SimWire, CcMessagesCostTheirPdFramesAndGoodCrc) {
    const WireRates r;
    EXPECT_EQ(wire::pd_message_bits(0), 149u);
    EXPECT_EQ(wire::pd_message_bits(7), 149u + 280u);
    const uint64_t goodCrc = 496667; // 149 bits
    EXPECT_EQ(wire::pd_message_ns(1, r), 25000 + 630000 + 25000 + goodCrc) << "189 bits";

    // A 16-byte write: VDM header, address VDO and 4 data VDOs (389 bits),
    // answered by a VDM header (189 bits); each frame with its GoodCRC.
    const uint64_t write16 = (25000 + 1296667 + 25000 + goodCrc) + (25000 + 630000 + 25000 + goodCrc);
    EXPECT_EQ(wire::cc_ns(16, 0, r), write16);
    // Reading 24 bytes: the request (header, address VDO: 229 bits), the
    // answer with 6 VDOs (429 bits).
    const uint64_t request = 25000 + 763334 + 25000 + goodCrc;
    const uint64_t read24 = request + (25000 + 1430000 + 25000 + goodCrc);
    EXPECT_EQ(wire::cc_ns(0, 24, r), read24);
    // 25 bytes take a second exchange, its answer with one VDO.
    EXPECT_EQ(wire::cc_ns(0, 25, r), read24 + request + (25000 + 763334 + 25000 + goodCrc));
    // 21 bytes out: 20 in the first request, 1 in the second.
    EXPECT_EQ(wire::cc_ns(21, 0, r), wire::cc_ns(20, 0, r) + wire::cc_ns(1, 0, r));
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

// The HID bridge is a full-speed device, a report a frame: a block write goes
// out in one report and its status, which the bridge polled on I2C, comes back
// in another.
TEST_F(SimClock, HidBridgeAnswersEachBlockWriteWithAReport) {
    const HLV_HANDLE hid = MvHid_Open(0, scenario.hidVendorId, scenario.hidProductId, 0);
    ASSERT_NE(hid, 0u);
    const uint64_t before = sim::world().Clock().Totals().wireNs;
    const uint8_t on = 0x01;
    ASSERT_EQ(MvHid_BlockOut(hid, 0xD4, sim::cmd::Enable, sim::kVendorValue, &on, 1), 0);
    EXPECT_EQ(sim::world().Clock().Totals().wireNs - before,
              2 * wire::kFullSpeedFrameNs + (wire::block_write_bits(4) + wire::kReceiveByteBits) * 10000);
}

// The chip with its datasheet times (the default scenario's): embedded flash
// erased in 20 ms and programmed by half-word in 53.5 us, SPI NOR by 64 KiB
// blocks in 150 ms, 20 us for a page's first byte and 2.5 us for each further
// one; 10 ms to restart after a reset.
class ChipTime : public SimClock {
  protected:
    void SetUp() override {
        SimClock::SetUp();
        scenario.timing = sim::ChipTiming{};
        sim::reset_world(scenario);
    }
    const sim::ClockTotals& totals() { return sim::world().Clock().Totals(); }
    bool vendor(uint8_t command, uint16_t value, std::vector<uint8_t> data, uint32_t timeoutMs = 0) {
        return sim::world().VdBlockOut(0xD4, command, value, data.data(), static_cast<uint32_t>(data.size()),
                                       timeoutMs);
    }
    bool enable(uint8_t mode) {
        return vendor(sim::cmd::Enable, sim::kVendorValue, std::vector<uint8_t>(mode, 0x01));
    }
};

// The library polls a busy chip back to back: a status poll is 200 us at
// 100 kHz, so the 20 ms erase takes 100 polls, the command's own and 99 more,
// and a 29-byte write (15 half-words, 802.5 us) 5, 4 of them more.
TEST_F(ChipTime, TheLibraryPollsABusyChipUntilItIsDone) {
    ASSERT_TRUE(enable(3));
    const uint64_t before = totals().wireNs;
    ASSERT_TRUE(vendor(sim::cmd::Erase, sim::kVendorValue, {}));
    EXPECT_EQ(totals().polls, 99u);
    EXPECT_EQ(totals().wireNs - before, (wire::block_write_bits(3) + 100 * wire::kReceiveByteBits) * 10000);
    EXPECT_EQ(sim::world().Controller().BusyNs(), 0u);

    ASSERT_TRUE(vendor(sim::cmd::Write0, 0, std::vector<uint8_t>(29, 0x5A)));
    EXPECT_EQ(totals().polls, 103u);
    EXPECT_EQ(totals().chipNs, 0u) << "the polls covered the whole time";

    // The hub's SM-bus cable polls as often, though it costs its request whole
    // before the chip starts.
    uint32_t index = scenario.hubIndex;
    const HLV_HANDLE hub = MvHub_Open2(&index);
    ASSERT_EQ(MvHub_SmbusEraseFlash2(hub, 0, 25000, 0xD4), 0);
    EXPECT_EQ(totals().polls, 103u + 99u);
}

// A time-out shorter than the erase: the call fails after polling for it, the
// chip goes on erasing and refuses commands until done.
TEST_F(ChipTime, APollThatGivesUpLeavesTheChipWorking) {
    ASSERT_TRUE(enable(3));
    EXPECT_FALSE(vendor(sim::cmd::Erase, sim::kVendorValue, {}, 10));
    EXPECT_EQ(totals().polls, 50u) << "10 ms of polls after the command's own";
    EXPECT_FALSE(enable(1)) << "still erasing";
    KorvixSim_ClockWait(10000);
    EXPECT_TRUE(enable(1));
}

// A device that holds its answer until its chip is done (the USB device on its
// own flash): no polls, the time counts as the chip's.
TEST_F(ChipTime, ADeviceHoldingItsAnswerCountsTheChipsTime) {
    uint32_t index = scenario.hubIndex;
    const HLV_HANDLE hub = MvHub_Open2(&index);
    ASSERT_EQ(MvHub_VdCmdEnable(hub, 3), 0);
    ASSERT_EQ(MvHub_EraseFlash2(hub, 1, 25000), 0);
    EXPECT_EQ(totals().chipNs, 4 * 150000000u) << "four 64 KiB blocks of the 256 KiB SPI flash";
    const std::vector<uint8_t> data(4096, 0x11);
    ASSERT_EQ(MvHub_WriteFlash2(hub, 0x100, data.data(), 4096), 0);
    EXPECT_EQ(totals().chipNs - 600000000u, 16 * 20000u + (4096 - 16) * 2500u) << "16 pages";
    EXPECT_EQ(totals().polls, 0u);

    // An erase longer than its time-out fails after it.
    ASSERT_NE(MvHub_EraseFlash2(hub, 1, 100), 0);
    EXPECT_EQ(totals().chipNs - 600000000u - 10520000u, 100000000u);
}

// After a reset the chip takes no command until it restarted; the hub
// library's delay and the start-up's waits count in the virtual time without
// a trace line.
TEST_F(ChipTime, RestartLibraryDelayAndStartUpCount) {
    ASSERT_TRUE(enable(1));
    ASSERT_TRUE(vendor(sim::cmd::ResetToRom, sim::kVendorValue, {0x01}));
    EXPECT_FALSE(enable(1));
    KorvixSim_ClockWait(10000);
    EXPECT_TRUE(enable(1));

    const uint8_t on = 0x01;
    ASSERT_EQ(MvHub_SmbusBlockOut(0xD4, sim::cmd::Enable, sim::kVendorValue, &on, 1, 8000), 0);
    KorvixSim_ClockWaitBefore(100000);
    EXPECT_EQ(totals().libraryNs, 8000000000u);
    EXPECT_EQ(totals().beforeNs, 100000000u);
    EXPECT_EQ(totals().waitNs, 10000000u) << "only the tool's own wait while the library was loaded";
    EXPECT_EQ(totals().NowNs(), totals().wireNs + 10000000u + 8000000000u + 100000000u);
    sim::discard_world();
    EXPECT_EQ(dir.read("trace.txt").find("# wait 100000"), std::string::npos);
    EXPECT_NE(dir.read("summary.txt").find(" library_us=8000000 chip_us=0 before_us=100000 "),
              std::string::npos)
        << dir.read("summary.txt");
}

// A USB device that dropped off the bus is found again once ReconnectMs of
// virtual time passed, whatever the number of opens.
TEST_F(ChipTime, ADroppedDeviceIsBackAfterItsReconnectTime) {
    scenario.reconnectOpens = 0;
    scenario.reconnectMs = 120;
    sim::reset_world(scenario);
    uint32_t index = scenario.hubIndex;
    const HLV_HANDLE hub = MvHub_Open2(&index);
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, 0xD4), 0);
    ASSERT_EQ(MvHub_SmbusReset2Rom2(hub, 0, 0xD4), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MvHub_Open2(&index), 0u);
    KorvixSim_ClockWait(120000);
    EXPECT_NE(MvHub_Open2(&index), 0u);
}

} // namespace
} // namespace korvix::test
