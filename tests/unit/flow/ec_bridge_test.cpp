// Switching the embedded controller into and out of forwarding mode, as port,
// memory and library calls.
#include "flow_fixture.h"
#include "flow/scoped_steps.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

namespace korvix::test {
namespace {

using PortWrites = std::vector<std::pair<uint16_t, uint8_t>>;

// Fixture that plays the controller behind the faked port calls. It has the same name as the
// scoped class korvix::EcBridge, so the tests must qualify that one.
class EcBridge : public FlowTest {
  protected:
    // An ACPI-style EC: status `status` on the command ports, `data` on the data ports.
    void Ec(uint8_t status, uint8_t data) {
        // Captures by value because the hook runs long after Ec has returned. Just 0x6E and 0x6C
        // answer with the status; reads of other ports, 0x66 and 0x25D included, get the data
        // byte.
        fake_libs().hooks["MvHub_ReadPortUCHAR"] = [status, data](const std::vector<FakeArg>& a) {
            const uint16_t port = static_cast<uint16_t>(a[0].value);
            const uint8_t value = port == 0x6E || port == 0x6C ? status : data;
            fill(a[1], &value, 1);
            return int64_t{0};
        };
    }
    // Returns the port writes in call order, leaving reads out. It is built from the call record,
    // so clearing that record starts a new sequence while the hooks stay in place.
    PortWrites Writes() const {
        PortWrites out;
        for (const FakeCall& c : fake_libs().CallsOf("MvHub_WritePortUCHAR"))
            out.emplace_back(static_cast<uint16_t>(c.args[0].value), static_cast<uint8_t>(c.args[1].value));
        return out;
    }
};

// Three groups of four writes alternating between ports 0x4E and 0x4F. The comparison is ordered,
// so swapping two groups fails the test.
const PortWrites kSarvo = {{0x4E, 0x2E}, {0x4F, 0x11}, {0x4E, 0x2F}, {0x4F, 0x01},
                           {0x4E, 0x2E}, {0x4F, 0x10}, {0x4E, 0x2F}, {0x4F, 0x51},
                           {0x4E, 0x2E}, {0x4F, 0x12}, {0x4E, 0x2F}, {0x4F, 0x01}};

// The two data values expose a read-modify-write: for kBrenvikEc, init reads 0x00 and writes 0x04,
// setting one bit, while uninit reads 0xFF and writes 0xFB, clearing that same bit and keeping the
// others. kT907Ec differs, as its uninit writes 0x00 although the data read is 0xFF.
TEST_F(EcBridge, InitAndUninitPortSequencesPerHostType) {
    struct Case {
        uint32_t host;
        PortWrites init, uninit;
    };
    // The EC data register reads 0x00 during init and 0xFF during uninit.
    const Case cases[] = {
        {host::kBrenvikEc,
         {{0x6E, 0x80}, {0x6A, 0x5F}, {0x6E, 0x81}, {0x6A, 0x5F}, {0x6A, 0x04}},
         {{0x6E, 0x80}, {0x6A, 0x5F}, {0x6E, 0x81}, {0x6A, 0x5F}, {0x6A, 0xFB}}},
        {host::kPellamEc,
         {{0x6E, 0x80}, {0x6A, 0x67}, {0x6E, 0x81}, {0x6A, 0x67}, {0x6A, 0x01}},
         {{0x6E, 0x80}, {0x6A, 0x67}, {0x6E, 0x81}, {0x6A, 0x67}, {0x6A, 0xFE}}},
        {host::kFennaEc,
         {{0x6C, 0x80}, {0x68, 0xC5}, {0x6C, 0x81}, {0x68, 0xC5}, {0x68, 0x02}},
         {{0x6C, 0x80}, {0x68, 0xC5}, {0x6C, 0x81}, {0x68, 0xC5}, {0x68, 0xFD}}},
        {host::kYlvraEc,
         {{0x6C, 0x80}, {0x68, 0xCE}, {0x6C, 0x81}, {0x68, 0xCE}, {0x68, 0x80}},
         {{0x6C, 0x80}, {0x68, 0xCE}, {0x6C, 0x81}, {0x68, 0xCE}, {0x68, 0x7F}}},
        {host::kT907Ec,
         {{0x25D, 0x9E}, {0x25C, 0x3B}, {0x25C, 0x02}, {0x25C, 0x02}},
         {{0x25D, 0x9E}, {0x25C, 0x3B}, {0x25C, 0x02}, {0x25C, 0x00}}},
        {host::kSarvoEc, kSarvo, {}},
        {host::kGreloEc, {{0x66, 0x45}, {0x62, 0x22}}, {{0x66, 0x45}, {0x62, 0x23}}},
        {host::kQskEc, {{0x66, 0xE1}}, {{0x66, 0xE0}}},
        {host::kTarnEc, {}, {}},
        {host::kVldEc, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("host " + std::to_string(c.host));
        fake_libs().Reset();
        Use(c.host);
        // Status 0x01 means output full and input empty, so both kinds of wait end on their first
        // read.
        Ec(0x01, 0x00);
        EXPECT_EQ(flow.MP_EC_Init(), 1);
        EXPECT_EQ(Writes(), c.init);
        // Drops the init calls so that Writes() below holds the uninit sequence alone.
        fake_libs().calls.clear();
        Ec(0x01, 0xFF);
        EXPECT_EQ(flow.MP_EC_Uninit(), 1);
        EXPECT_EQ(Writes(), c.uninit);
    }
}

TEST_F(EcBridge, RegisterAccessWaitsForTheBufferFlags) {
    Use(host::kBrenvikEc);
    // Input buffer full for the first two reads of each wait, then free; output full at once.
    int reads = 0;
    fake_libs().hooks["MvHub_ReadPortUCHAR"] = [&](const std::vector<FakeArg>& a) {
        uint8_t value = 0x33;
        if (a[0].value == 0x6E) value = (++reads % 3) ? 0x03 : 0x01;
        fill(a[1], &value, 1);
        return int64_t{0};
    };
    uint8_t value = 0;
    EXPECT_EQ(flow.Hub().MP_EC_ReadReg(0x6E, 0x6A, 0x5F, &value), 1);
    EXPECT_EQ(value, 0x33);
    // Three input-empty waits of three status reads each, one output-full wait, the data read.
    EXPECT_EQ(Count("MvHub_ReadPortUCHAR"), 3u * 3 + 1 + 1);
}

TEST_F(EcBridge, StuckInputBufferFailsTheInitAfterTheBound) {
    Use(host::kBrenvikEc);
    int reads = 0;
    fake_libs().hooks["MvHub_ReadPortUCHAR"] = [&](const std::vector<FakeArg>& a) {
        const uint8_t busy = 0x02;
        fill(a[1], &busy, 1);
        // Keep only the first of the many polls in the record.
        if (++reads > 1) fake_libs().calls.pop_back();
        return int64_t{0};
    };
    const uint64_t before = platform::tick_count_us();
    EXPECT_EQ(flow.MP_EC_Init(), 0);
    // The wait is bounded by real time, at least 100000 microseconds, so this test does spend that
    // long polling.
    EXPECT_GE(platform::tick_count_us() - before, 100000u);
    EXPECT_GT(reads, 1000);
    // The input-empty wait comes before the first command byte, so a controller that stays busy is
    // never written to.
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Traced("EC wait input empty timed out on port 0x6e, status 0x2\n"));
    EXPECT_TRUE(Traced("<- MP_EC_Init return 0\n"));
    EXPECT_EQ(flow.MP_EC_Uninit(), 1); // still returns 1
}

TEST_F(EcBridge, StuckOutputBufferFailsTheRegisterRead) {
    Use(host::kFennaEc);
    Ec(0x00, 0x00);
    // The counter lives inside the lambda, which therefore has to be mutable. The first eight
    // reads stay in the record and later ones are removed.
    fake_libs().hooks["MvHub_ReadPortUCHAR"] = [&, n = 0](const std::vector<FakeArg>& a) mutable {
        const uint8_t idle = 0x00;
        fill(a[1], &idle, 1);
        if (++n > 8) fake_libs().calls.pop_back();
        return int64_t{0};
    };
    EXPECT_EQ(flow.MP_EC_Init(), 0);
    // Status 0x00 lets the input waits pass, so the read command and the register number go out.
    // The output wait then fails, and no 0x81 write command may follow, since there is no value to
    // modify.
    EXPECT_EQ(Writes(), (PortWrites{{0x6C, 0x80}, {0x68, 0xC5}}));
    EXPECT_TRUE(Traced("EC wait output full timed out on port 0x6c, status 0\n"));
}

TEST_F(EcBridge, QskInitSendsTheVendorBlockAndReportsItsResult) {
    Use(host::kQskEc);
    std::vector<uint8_t> sent;
    fake_libs().hooks["MvHub_ECSmbusBlockWrite3"] = [&](const std::vector<FakeArg>& a) {
        const auto* p = static_cast<const uint8_t*>(a[2].ptr);
        // Copies the block during the call, because the pointer belongs to the caller and the
        // check happens after MP_EC_Init has returned. Argument 3 is the length.
        sent.assign(p, p + a[3].value);
        return int64_t{1}; // fails
    };
    // The library reports failure as nonzero while MP_EC_Init reports it as 0, so the result has
    // to be inverted on the way up.
    EXPECT_EQ(flow.MP_EC_Init(), 0);
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x19, 0x00, 0x0F, 0x00, 0x27, 0x3A, 0x01, 0x00, 0x00, 0x00}));
    // The pointer is printed as a plain p, which keeps the text the same from run to run. The
    // length 0xa matches the ten bytes above.
    EXPECT_EQ(fake_libs().CallsOf("MvHub_ECSmbusBlockWrite3").at(0).text,
              "MvHub_ECSmbusBlockWrite3(0xd4, 0x8, p, 0xa, 0x64)");
    // Uninit after the failed init still switches the EC back.
    fake_libs().calls.clear();
    EXPECT_EQ(flow.MP_EC_Uninit(), 1);
    EXPECT_EQ(Writes(), (PortWrites{{0x66, 0xE0}}));
}

// The host here is a cable, not kQskEc, yet the same 0xE1 write to port 0x66 and the same library
// call are expected. The block differs from the kQskEc one in bytes 6 and 7, 0x00 0x03 instead of
// 0x01 0x00.
TEST_F(EcBridge, CcWithTheSecondBillboardFlagAssistsThroughTheQskEc) {
    Use(host::kSmBusCable, BUS_CLASS_CC);
    fields(flow).m_byBillboard2 = 1;
    // Expected back as the first argument of the block write, where the kQskEc test sees 0xd4.
    fields(flow).m_dwSlaveAddr = 0xAC;
    std::vector<uint8_t> sent;
    fake_libs().hooks["MvHub_ECSmbusBlockWrite3"] = [&](const std::vector<FakeArg>& a) {
        const auto* p = static_cast<const uint8_t*>(a[2].ptr);
        sent.assign(p, p + a[3].value);
        return int64_t{0};
    };
    const uint32_t before = platform::tick_count();
    EXPECT_EQ(flow.MP_EC_Init(), 1);
    // The init includes a real wait of at least 3100 ticks, so this is a slow test. The unsigned
    // difference stays right if the counter wraps.
    EXPECT_GE(platform::tick_count() - before, 3100u);
    EXPECT_EQ(Writes(), (PortWrites{{0x66, 0xE1}}));
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x19, 0x00, 0x0F, 0x00, 0x27, 0x3A, 0x00, 0x03, 0x00, 0x00}));
    EXPECT_EQ(fake_libs().CallsOf("MvHub_ECSmbusBlockWrite3").at(0).args[0].value, 0xACu);
}

// The scoped bridge leaves exactly once on every way out, after a failed enter too.
TEST_F(EcBridge, TheScopedBridgeLeavesOnceOnEveryWayOut) {
    struct Case {
        bool enters, returnsEarly;
        PortWrites writes;
    };
    const Case cases[] = {
        {true, false, {{0x66, 0xE1}, {0x80, 0x01}, {0x66, 0xE0}}},
        {true, true, {{0x66, 0xE1}, {0x66, 0xE0}}},
        {false, false, {{0x66, 0xE1}, {0x66, 0xE0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enters ? "enters" : "fails") + (c.returnsEarly ? ", returns early" : ""));
        fake_libs().Reset();
        Use(host::kQskEc);
        fake_libs().hooks["MvHub_ECSmbusBlockWrite3"] = [&c](const std::vector<FakeArg>&) {
            return int64_t{c.enters ? 0 : 1};
        };
        const int result = [&] {
            korvix::EcBridge bridge(flow);
            if (!bridge || c.returnsEarly) return 0;
            flow.Hub().HH_WritePortUCHAR(0x80, 0x01);
            return 1;
        }();
        EXPECT_EQ(result, c.enters && !c.returnsEarly ? 1 : 0);
        EXPECT_EQ(Writes(), c.writes);
    }
}

TEST_F(EcBridge, HostsWithoutAnEcSwitchTouchNothing) {
    for (uint32_t host : {host::kDoruvanEc, host::kCalvexEc, host::kPchSmBus, host::kSpb}) {
        fake_libs().Reset();
        Use(host);
        EXPECT_EQ(flow.MP_EC_Init(), 1) << host;
        EXPECT_EQ(flow.MP_EC_Uninit(), 1) << host;
        // The record is not cleared after Use, so binding such a host must make no library calls
        // either, not even a read.
        EXPECT_TRUE(fake_libs().calls.empty()) << host;
    }
}

TEST_F(EcBridge, PchBridgePadIsSwitchedOnlyWhenConfiguredForTheBridge) {
    struct Case {
        uint32_t host;
        uint32_t bridgeAddr, address;
        uint8_t byte1;
        std::vector<uint8_t> initWrite, uninitWrite;
    };
    // 0x43 differs from 0x42 just in bit 0, and that alone must stop both writes. In the second
    // row the configured bridge address is the one accessed; the host 1 rows leave it 0 and expect
    // 0xFDAF0538.
    const Case cases[] = {
        {1, 0, 0xFDAF0538, 0x42, {0x11}, {0x10}},
        {3, 0xFDAE0508, 0xFDAE0508, 0x02, {0x11}, {0x10}},
        {1, 0, 0xFDAF0538, 0x43, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("host " + std::to_string(c.host) + " byte1 " + std::to_string(c.byte1));
        fake_libs().Reset();
        Use(c.host);
        fields(flow).m_byPchBridge = 1;
        fields(flow).m_dwBridgeAddr = c.bridgeAddr;
        uint8_t pad[4] = {0x10, c.byte1, 0, 0};
        std::vector<uint8_t> written;
        fake_libs().hooks["MvHub_ReadMemoryUCHAR"] = [&](const std::vector<FakeArg>& a) {
            EXPECT_EQ(a[0].value, c.address);
            fill(a[1], pad, 4);
            return int64_t{0};
        };
        fake_libs().hooks["MvHub_WriteMemoryUCHAR"] = [&](const std::vector<FakeArg>& a) {
            EXPECT_EQ(a[2].value, 1u);
            written.push_back(*static_cast<const uint8_t*>(a[1].ptr));
            // Feeds the written byte back into the pad, so uninit reads what init left: 0x10
            // becomes 0x11, then 0x11 becomes 0x10. Bit 0 is switched and the rest of the byte is
            // kept.
            pad[0] = written.back();
            return int64_t{0};
        };
        EXPECT_EQ(flow.MP_EC_Init(), 1);
        EXPECT_EQ(written, c.initWrite);
        written.clear();
        EXPECT_EQ(flow.MP_EC_Uninit(), 1);
        EXPECT_EQ(written, c.uninitWrite);
    }
}

TEST_F(EcBridge, ItePchSwitchesThePdFlashModeThroughTheLibrary) {
    Use(host::kItePchSmBus);
    fake_libs().calls.clear(); // the once-per-process ITE init may run at the binding
    fields(flow).m_dwITEDelay = 30;
    EXPECT_EQ(flow.MP_EC_Init(), 1);
    EXPECT_EQ(flow.MP_EC_Uninit(), 1);
    // Compares the complete list of calls, so an extra library call or a reversed order fails as
    // well.
    EXPECT_EQ(fake_libs().Texts(),
              (std::vector<std::string>{"EntryPDFlashMode(0x0)", "ExitPDFlashMode(0x0, 0x1)"}));
}

TEST_F(EcBridge, T907PreparationWritesTheEcSlaveAddress) {
    Use(0, BUS_CLASS_USB);
    Setting("Korvix Config", "T907 EC Slave Addr", "0xA8");
    flow.MP_T907ECPrepare();
    // Seven groups of three writes: 0xAB to port 0x25D, then two bytes to 0x25C. The configured
    // text "0xA8" must arrive as the number 0xA8, the last byte of the second group. The group
    // starting with 0x04 comes last, after 0x12, so the order is not ascending.
    const PortWrites expected = {{0x25D, 0xAB}, {0x25C, 0x00}, {0x25C, 0x08}, {0x25D, 0xAB}, {0x25C, 0x01},
                                 {0x25C, 0xA8}, {0x25D, 0xAB}, {0x25C, 0x02}, {0x25C, 0x03}, {0x25D, 0xAB},
                                 {0x25C, 0x10}, {0x25C, 0x08}, {0x25D, 0xAB}, {0x25C, 0x11}, {0x25C, 0x01},
                                 {0x25D, 0xAB}, {0x25C, 0x12}, {0x25C, 0xC2}, {0x25D, 0xAB}, {0x25C, 0x04},
                                 {0x25C, 0x01}};
    EXPECT_EQ(Writes(), expected);
}

} // namespace
} // namespace korvix::test
