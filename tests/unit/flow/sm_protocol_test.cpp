// The SM-bus download protocol as it crosses the library boundary: vendor
// commands, values and lengths, time-outs per host, unit splits, the reset to
// ROM decisions and the CRC check.
#include "flow_fixture.h"
#include "test_support/host_numbers.h"
#include "test_support/ic_status_ids.h"
#include "test_support/field_access.h"

#include <optional>
#include <regex>

namespace korvix::test {
namespace {

// One vendor command as sent through any host path.
struct Vendor {
    // True for a transfer to the chip (block out), false for a block in.
    bool out;
    uint8_t command;
    // The 16-bit value sent beside the command. For flash transfers it holds the low 16 bits of
    // the address, and the command carries the bank.
    uint16_t value;
    // The length argument as passed. Some commands use it for a mode instead of a byte count, so
    // it need not match any data.
    uint32_t length;
    // Empty when the export takes no time-out at all, which is not the same as a time-out of 0.
    std::optional<uint32_t> timeout;
    // Compares every field, including whether a time-out is present, so an empty one differs from
    // 0.
    bool operator==(const Vendor&) const = default;
};

// Brings the block calls of the different exports into one form, in the order they were made.
// MvHub_SmbusBlockIn(0xd6, 0x35, 0x101, p, 0x1, 0x0) becomes a block in with command 0x35, value
// 0x101, length 1 and time-out 0.
std::vector<Vendor> vendor_calls() {
    // The whole name has to match, so MvHub_ECSmbusBlockWrite3 and names ending in "_2" after a
    // number are left out. Tests that look at those read the recorded calls directly.
    static const std::regex block(
        R"((MvHub_SmbusBlock|MvHub_ECSmbusBlock|MvHid_Block|MvSpb_Block)(Out|In)(\d*))");
    // These exports have one argument before the slave address. A new export of that kind has to
    // be added here, or each field would be read one place too early.
    static const std::regex leading(R"(MvHub_ECSmbusBlock(Out|In)(7|9|11|14)|MvHid_.*)");
    std::vector<Vendor> out;
    for (const FakeCall& c : fake_libs().calls) {
        std::smatch m;
        if (!std::regex_match(c.name, m, block)) continue;
        // After this shift comes the slave address, then command, value, data pointer and length
        // at 1, 2, 3 and 4 places on.
        const size_t at = std::regex_match(c.name, leading) ? 1 : 0; // EC variant or HID handle first
        Vendor v{m[2] == "Out",
                 static_cast<uint8_t>(c.args[at + 1].value),
                 static_cast<uint16_t>(c.args[at + 2].value),
                 static_cast<uint32_t>(c.args[at + 4].value),
                 {}};
        // An SPB block out has five arguments and an HID one six including its handle, so neither
        // reaches this index and the time-out stays empty.
        if (c.args.size() > at + 5) v.timeout = static_cast<uint32_t>(c.args[at + 5].value);
        out.push_back(v);
    }
    return out;
}

std::vector<uint32_t> lengths(const std::vector<Vendor>& calls) {
    std::vector<uint32_t> out;
    for (const Vendor& v : calls)
        out.push_back(v.length);
    return out;
}

using SmProtocol = FlowTest;

TEST_F(SmProtocol, LegacyWriteUnitSplitsIntoTwentyNineByteSubBlocksWithTheirOwnAddresses) {
    Use(host::kPchSmBus);
    std::vector<uint8_t> data(256, 0x5A);
    ASSERT_EQ(flow.MP_SM_FlashWriteUnit(0x1FF00, data.data(), 256), 1);
    const auto calls = vendor_calls();
    // 256 bytes are eight sub-blocks of 29, which is 232, and a last one of 24.
    EXPECT_EQ(lengths(calls), (std::vector<uint32_t>{29, 29, 29, 29, 29, 29, 29, 29, 24}));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].command, 0x06) << i; // bank chosen once from the unit's start
        // The value drops the bank: 0x1FF00 becomes 0xFF00. The last sub-block starts at 0xFFE8
        // and ends exactly at the 64 KiB limit, so the one bank command holds for all nine.
        EXPECT_EQ(calls[i].value, static_cast<uint16_t>(0xFF00 + i * 29)) << i;
    }
}

TEST_F(SmProtocol, LegacyReadUnitSplitsIntoThirtyOneByteSubBlocks) {
    Use(host::kPchSmBus);
    std::vector<uint8_t> buffer(256);
    ASSERT_EQ(flow.MP_SM_FlashReadUnit(0x30000, buffer.data(), 256), 1);
    const auto calls = vendor_calls();
    // Reads take 31 bytes where writes take 29: eight times 31 is 248, leaving 8.
    EXPECT_EQ(lengths(calls), (std::vector<uint32_t>{31, 31, 31, 31, 31, 31, 31, 31, 8}));
    // 0x30000 lies in the fourth bank, read with 0x34, and its low 16 bits are 0. The last
    // sub-block starts 248 bytes on.
    EXPECT_EQ(calls.front().command, 0x34);
    EXPECT_EQ(calls.front().value, 0);
    EXPECT_EQ(calls.back().value, 8 * 31);
}

TEST_F(SmProtocol, BankCommandFollowsTheUnitStartAddress) {
    struct Case {
        uint32_t address;
        uint8_t write, read;
        uint16_t value;
    };
    // Each 64 KiB bank has its own pair of write and read commands, and the value is the address
    // within the bank. The last row, 0x47F00, lies past the fourth bank and still uses that bank's
    // commands.
    const Case cases[] = {{0x00000, 0x04, 0x24, 0x0000}, {0x0FF00, 0x04, 0x24, 0xFF00},
                          {0x10000, 0x06, 0x26, 0x0000}, {0x1FF00, 0x06, 0x26, 0xFF00},
                          {0x20000, 0x13, 0x33, 0x0000}, {0x30000, 0x14, 0x34, 0x0000},
                          {0x47F00, 0x14, 0x34, 0x7F00}};
    Use(host::kPchSmBus);
    for (const Case& c : cases) {
        [&] { // a row that fails goes on to the next
            fake_libs().calls.clear();
            // 16 bytes fit one sub-block in both directions, so a row gives exactly one write and
            // one read.
            uint8_t data[16] = {};
            // The calls sent are what is checked, not the results.
            (void)flow.MP_SM_FlashWriteUnit(c.address, data, 16);
            (void)flow.MP_SM_FlashReadUnit(c.address, data, 16);
            const auto calls = vendor_calls();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0], (Vendor{true, c.write, c.value, 16, 0})) << std::hex << c.address;
            EXPECT_EQ(calls[1], (Vendor{false, c.read, c.value, 16, 0})) << std::hex << c.address;
        }();
    }
}

TEST_F(SmProtocol, HubWriteUnitUsesSmbusFlashWritesUnlessTheSlaveAddressIsSwitched) {
    Use(host::kSmBusCable);
    std::vector<uint8_t> data(64);
    ASSERT_EQ(flow.MP_SM_FlashWriteUnit(0x100, data.data(), 64), 1);
    // 64 bytes go as 29, 29 and 6, so the addresses step by 0x1d from 0x100 to 0x11d and 0x13a.
    // Each call carries the slave address 0xd4.
    EXPECT_EQ(fake_libs().Texts(),
              (std::vector<std::string>{"MvHub_SmbusWriteFlash2(0x1000, 0x100, p, 0x1d, 0xd4)",
                                        "MvHub_SmbusWriteFlash2(0x1000, 0x11d, p, 0x1d, 0xd4)",
                                        "MvHub_SmbusWriteFlash2(0x1000, 0x13a, p, 0x6, 0xd4)"}));
    fake_libs().calls.clear();
    // With the address switched, the plain hub write is used: the 64 bytes go in one call, without
    // sub-blocks and without a slave address argument.
    fields(flow).m_bSlaveAddrSwitch = true;
    ASSERT_EQ(flow.MP_SM_FlashWriteUnit(0x100, data.data(), 64), 1);
    EXPECT_EQ(fake_libs().Texts(), (std::vector<std::string>{"MvHub_WriteFlash2(0x1000, 0x100, p, 0x40)"}));
}

TEST_F(SmProtocol, CcUnitsGoInChunksOfTheReadUnitSize) {
    Use(host::kSmBusCable, BUS_CLASS_CC);
    // The read unit sets the chunk size for writes too: 40 bytes give 16, 16 and 8 in both
    // directions.
    fields(flow).m_dwReadUnit = 16;
    std::vector<uint8_t> data(40);
    ASSERT_EQ(flow.MP_SM_FlashWriteUnit(0, data.data(), 40), 1);
    ASSERT_EQ(flow.MP_SM_FlashReadUnit(0, data.data(), 40), 1);
    EXPECT_EQ(fake_libs().Texts(), (std::vector<std::string>{
                                       "MvHub_VDMWriteFlash(0x1000, 0x0, p, 0x10)",
                                       "MvHub_VDMWriteFlash(0x1000, 0x10, p, 0x10)",
                                       "MvHub_VDMWriteFlash(0x1000, 0x20, p, 0x8)",
                                       "MvHub_VDMReadFlash(0x1000, 0x0, p, 0x10)",
                                       "MvHub_VDMReadFlash(0x1000, 0x10, p, 0x10)",
                                       "MvHub_VDMReadFlash(0x1000, 0x20, p, 0x8)",
                                   }));
}

TEST_F(SmProtocol, FlashWriteGoesUnitByUnitWithProgressAndRejectsPartialUnitsOnTheSmBus) {
    Use(host::kPchSmBus);
    fields(flow).m_dwWriteUnit = 256;
    std::vector<uint8_t> data(1024);
    ASSERT_EQ(flow.MP_SM_FlashWrite(0, data.data(), 1024, true), 1);
    // Four units of 256 bytes, each sent as nine sub-blocks.
    EXPECT_EQ(vendor_calls().size(), 4u * 9);
    // The figures fit the start of each unit on a scale from 20 to 55, rounded down: unit 1 of 4
    // gives 20 + 8.75, so 28, and unit 3 gives 20 + 26.25, so 46.
    EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{20, 28, 37, 46}));

    fake_libs().calls.clear();
    // 1000 is not a multiple of 256. The length is refused before anything is sent, so no part of
    // the image reaches the flash.
    EXPECT_EQ(flow.MP_SM_FlashWrite(0, data.data(), 1000, false), 0);
    EXPECT_TRUE(fake_libs().calls.empty());
    EXPECT_TRUE(Traced("Invalid data length 0x3e8\n"));
}

// After a full erase a unit of 0xFF only is in the flash already: it is not
// sent, the units around it are, and the progress still counts every unit.
// A byte short of blank, the remainder unit, and the read are never left out.
TEST_F(SmProtocol, BlankUnitsAreLeftOutOfAWriteOnlyWhenAsked) {
    struct Case {
        const char* what;
        bool skip;
        uint32_t length;
        std::vector<uint16_t> firstValues; // value16 of the first sub-block of each unit sent
    } const cases[] = {
        {"not asked", false, 1024, {0x0000, 0x0100, 0x0200, 0x0300}},
        {"asked: units 1 and 3 are blank", true, 1024, {0x0000, 0x0200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [&] { // a row that fails goes on to the next
            // Each row runs its own SetUp and TearDown to start with fresh fakes. The posted
            // messages are not part of that and are cleared by hand.
            SetUp();
            sink.posted.clear();
            Use(host::kPchSmBus);
            fields(flow).m_dwWriteUnit = 256;
            fields(flow).m_bSkipBlankUnits = c.skip;
            std::vector<uint8_t> data(c.length, 0x5A);
            // The fills blank units 1 (0x100 to 0x1FF) and 3 (0x300 to 0x3FF); units 0 and 2 keep
            // 0x5A.
            std::fill(data.begin() + 0x100, data.begin() + 0x200, 0xFF);
            std::fill(data.begin() + 0x300, data.begin() + 0x400, 0xFF);
            ASSERT_EQ(flow.MP_SM_FlashWrite(0, data.data(), c.length, true), 1);
            std::vector<uint16_t> firsts;
            const auto calls = vendor_calls();
            // A 256-byte unit always takes nine sub-blocks here, so every ninth call starts a unit
            // and its value is the unit's address.
            for (size_t i = 0; i < calls.size(); i += 9)
                firsts.push_back(calls[i].value);
            EXPECT_EQ(firsts, c.firstValues);
            EXPECT_EQ(calls.size(), c.firstValues.size() * 9);
            EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{20, 28, 37, 46}));
            // The trace is kept from one row to the next, so the row that expects no such line has
            // to run before the one that does.
            EXPECT_EQ(Traced("2 blank units of 0xFF not sent: the erased flash holds them\n"), c.skip);

            // The read-back reads every unit, blank or not.
            fake_libs().calls.clear();
            std::vector<uint8_t> back(c.length);
            ASSERT_EQ(flow.MP_SM_FlashRead(0, back.data(), c.length, false), 1);
            EXPECT_EQ(vendor_calls().size(), 4u * 9);
            TearDown();
        }();
    }
}

TEST_F(SmProtocol, ABlankRemainderIsLeftOutAndOneNonBlankByteIsSent) {
    Use(host::kSmBusCable, BUS_CLASS_CC);
    fields(flow).m_dwWriteUnit = 256;
    fields(flow).m_dwReadUnit = 16;
    fields(flow).m_bSkipBlankUnits = true;
    std::vector<uint8_t> data(256 + 40, 0xFF);
    // This is the last byte of the first unit, so a check that looked at only the start of a unit
    // would wrongly find it blank.
    data[255] = 0x00; // the whole unit goes out for one programmed byte
    ASSERT_EQ(flow.MP_SM_FlashWrite(0, data.data(), static_cast<uint32_t>(data.size()), false), 1);
    // 256 bytes in chunks of 16 are 16 calls. Sending the remainder of 40 bytes would add three
    // more. Over CC a length that is not a whole number of units is accepted.
    EXPECT_EQ(Count("MvHub_VDMWriteFlash"), 16u) << "the unit, not the blank remainder";
}

TEST_F(SmProtocol, FlashReadReportsTheFailingUnitAndStops) {
    Use(host::kPchSmBus);
    fields(flow).m_dwWriteUnit = 256;
    int reads = 0;
    fake_libs().hooks["MvHub_SmbusBlockIn"] = [&](const std::vector<FakeArg>&) {
        // Unit 0 takes reads 1 to 9, so read 12 is the third of unit 1. Sub-blocks and units are
        // counted from 0 in the trace, hence 0x2 and 0x1.
        return ++reads == 12 ? 1 : 0;
    };
    std::vector<uint8_t> buffer(1024);
    EXPECT_EQ(flow.MP_SM_FlashRead(0, buffer.data(), 1024, true), 0);
    EXPECT_EQ(reads, 12); // the third sub-block of unit 1
    EXPECT_TRUE(Traced("MP_SM_FlashReadUnit Read sub unit 0x2 failed\n"));
    EXPECT_TRUE(Traced("MP_SM_FlashRead Read Unit 0x1 failed\n"));
    // Only unit 0 has posted its progress; the unit that failed posts none.
    EXPECT_EQ(sink.Of(UM_PROGRESS), (std::vector<uintptr_t>{55}));
}

TEST_F(SmProtocol, StopRequestEndsAFlashWriteAtTheNextUnit) {
    Use(host::kPchSmBus);
    fields(flow).m_dwWriteUnit = 256;
    // The request is already there after the first sub-block, but the nine calls below show that
    // it is acted on between units: the unit in progress is completed first.
    sink.stop = [&] { return vendor_calls().empty() ? 0 : 1; };
    std::vector<uint8_t> data(1024);
    EXPECT_EQ(flow.MP_SM_FlashWrite(0, data.data(), 1024, false), 0);
    EXPECT_EQ(vendor_calls().size(), 9u);
}

TEST_F(SmProtocol, T907ReadBackComparesWithTheImageButAPlainReadDoesNot) {
    Use(host::kT907Ec);
    // The image held by the flow is what this host's read-back is compared with.
    fields(flow).m_Image.data.assign(64, 0xAA);
    fake_libs().hooks["MvHub_ECSmbusBlockIn7"] = [](const std::vector<FakeArg>& a) {
        std::vector<uint8_t> bytes(a[5].value, 0xAA);
        // Argument 3 is the value, so this picks the sub-block that starts at offset 31. Its first
        // byte no longer matches the image.
        if (a[3].value == 31) bytes[0] = 0x00; // second sub-block differs
        fill(a[4], bytes.data(), bytes.size());
        return int64_t{0};
    };
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(flow.MP_SM_FlashReadUnit(0, buffer.data(), 64), 0);
    // The 64 bytes would need three sub-blocks of 31, 31 and 2. The comparison runs after each
    // one, so the read ends at the second.
    EXPECT_EQ(vendor_calls().size(), 2u);
    EXPECT_TRUE(Traced("Prepare Verify FAILED, return directly\n"));

    fake_libs().calls.clear();
    // With m_bRead set there is no image to hold the data against, so the same differing bytes are
    // accepted and all three sub-blocks are read.
    fields(flow).m_bRead = true;
    EXPECT_EQ(flow.MP_SM_FlashReadUnit(0, buffer.data(), 64), 1);
    EXPECT_EQ(vendor_calls().size(), 3u);
}

// Time-out (or delay) each host passes with each command.
TEST_F(SmProtocol, TimeOutsPerHostType) {
    struct Case {
        uint32_t host;
        // The columns stand in the order in which the calls are made below, since the time-outs
        // are compared as one list.
        uint32_t vdcmd, select, erase, write, read, status, dlmode, reset2flash;
    };
    const Case cases[] = {
        {host::kPchSmBus, 0, 0, 0, 0, 0, 0, 0, 8000},
        {host::kTarnEc, 10000, 10000, 30000, 10, 50, 100, 100, 100},
        {host::kT907Ec, 100, 50, 30000, 10, 50, 100, 100, 100},
        {host::kItePchSmBus, 100, 50, 30000, 10, 50, 100, 100, 100},
        {host::kGreloEc, 100, 50, 30000, 10, 50, 100, 0, 100},
        {host::kKethraEc, 100, 50, 30000, 10, 50, 100, 100, 100},
        {host::kTarnExEc, 10000, 50, 30000, 10, 50, 100, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("host " + std::to_string(c.host));
        fake_libs().Reset();
        Use(c.host);
        if (c.host == host::kItePchSmBus)
            continue; // the mailbox takes its time-out as a poll count; covered by the binding
        // The transfers below use 8 bytes, which fit one sub-block, so each operation adds one
        // entry to the list. The buffer also has room for the 20-byte status read.
        uint8_t buffer[32] = {};
        // The calls sent are what is checked, not the results.
        (void)flow.MP_SM_Enable_VDCMD(1);
        flow.MP_SM_SelectFlash();
        (void)flow.MP_SM_FlashErase();
        (void)flow.MP_SM_FlashWriteUnit(0, buffer, 8);
        (void)flow.MP_SM_FlashReadUnit(0, buffer, 8);
        (void)flow.MP_GetICStatus(buffer, 20);
        (void)flow.MP_SetDLMode(1, 0xD4);
        (void)flow.MP_SM_Reset2Flash();
        std::vector<uint32_t> timeouts;
        // A call without a time-out argument is entered as the largest 32-bit number, so that it
        // cannot pass for one with a time-out of 0.
        for (const Vendor& v : vendor_calls())
            timeouts.push_back(v.timeout.value_or(~0u));
        EXPECT_EQ(timeouts, (std::vector<uint32_t>{c.vdcmd, c.select, c.erase, c.write, c.read, c.status,
                                                   c.dlmode, c.reset2flash}));
    }
}

TEST_F(SmProtocol, AHostPastTheTableMovesNothing) {
    Use(kSmbusHostTypeCount);
    uint8_t buffer[8] = {1, 2, 3};
    EXPECT_EQ(flow.Hub().VdBlockOut(0xD4, 0x01, 0, buffer, sizeof buffer, 100), 0);
    EXPECT_EQ(flow.Hub().VdBlockIn(0xD4, 0x01, 0, buffer, sizeof buffer, 100), 0);
    EXPECT_TRUE(fake_libs().calls.empty());
}

TEST_F(SmProtocol, HidAndSpbHostsPassNoTimeOut) {
    for (uint32_t host : {host::kHidToI2c, host::kSpb}) {
        SCOPED_TRACE("host " + std::to_string(host));
        [&] { // a row that fails goes on to the next
            fake_libs().Reset();
            Use(host);
            // The calls sent are what is checked, not the results.
            (void)flow.MP_SM_Enable_VDCMD(1);
            const auto calls = vendor_calls();
            ASSERT_EQ(calls.size(), 1u);
            // The field has to be empty: a 0 here would mean that a time-out argument had been
            // passed.
            EXPECT_FALSE(calls[0].timeout.has_value()) << host;
        }();
    }
}

TEST_F(SmProtocol, LegacyCommandValuesAndData) {
    Use(host::kTarnEc);
    fields(flow).m_dwFlashType = 0;
    // The calls sent are what is checked, not the results.
    (void)flow.MP_SM_FlashErase();    // no data byte with flash type 0
    (void)flow.MP_SM_Enable_VDCMD(3); // mode as length
    flow.MP_SM_SelectFlash();         // flash type in the value
    (void)flow.MP_SetDLMode(2, 0xA8); // ROM slave address and mode in the value, no data
    (void)flow.MP_SM_Reset2Flash();
    // The download mode call packs the slave address into the high byte and the mode into the low
    // one: 0xA8 and 2 give 0xA802. On this host it is a block in of length 0. The mode 3 of the
    // vendor command enable appears as its length.
    EXPECT_EQ(vendor_calls(), (std::vector<Vendor>{{true, 0x03, 0x3A27, 0, 30000},
                                                   {true, 0x01, 0x3A27, 3, 10000},
                                                   {true, 0x01, 0x0004, 1, 10000},
                                                   {false, 0x10, 0xA802, 0, 100},
                                                   {true, 0x05, 0x3A27, 1, 100}}));
}

TEST_F(SmProtocol, SetDLModeSendsABlockOutOnTheOtherHosts) {
    Use(host::kGreloEc);
    // The calls sent are what is checked, not the results.
    (void)flow.MP_SetDLMode(1, 0xD4);
    // The value is packed as on the other hosts, 0xD4 and 1 giving 0xD401, but the transfer goes
    // out instead of in.
    EXPECT_EQ(vendor_calls(), (std::vector<Vendor>{{true, 0x10, 0xD401, 0, 0}}));
}

TEST_F(SmProtocol, CheckCodeCrcBoundsAndReply) {
    Use(host::kPchSmBus);
    // A start of 0x10000 and a length of 0x1FFFF are refused, while 0 and 0x20000 with a length of
    // 0x20000 are accepted below. A refusal gives None, so it cannot be taken for a failed check.
    EXPECT_EQ(flow.MP_CheckCodeCRCValid(0, 0x10000, 0x20000, 0xD4), CMpFlow::CrcAnswer::None);
    EXPECT_EQ(flow.MP_CheckCodeCRCValid(0, 0, 0x1FFFF, 0xD4), CMpFlow::CrcAnswer::None);
    EXPECT_TRUE(fake_libs().calls.empty());
    EXPECT_TRUE(Traced("MP_CheckCodeCRCValid invalid address 0x10000\n"));
    EXPECT_TRUE(Traced("MP_CheckCodeCRCValid invalid data length 0x1ffff\n"));

    // The hook captures this by reference, so changing it later changes the chip's answer without
    // a new hook: 2 means valid and 1 not valid.
    uint8_t reply = 2;
    fake_libs().hooks["MvHub_SmbusBlockIn"] = [&](const std::vector<FakeArg>& a) {
        fill(a[3], &reply, 1);
        return int64_t{0};
    };
    EXPECT_EQ(flow.MP_CheckCodeCRCValid(1, 0x20000, 0x20000, 0xD6), CMpFlow::CrcAnswer::Valid);
    // The check is a one-byte block in with command 0x35, sent to the slave address the caller
    // gave, not to a fixed one.
    EXPECT_EQ(fake_libs().Texts().back(), "MvHub_SmbusBlockIn(0xd6, 0x35, 0x101, p, 0x1, 0x0)");
    reply = 1;
    EXPECT_EQ(flow.MP_CheckCodeCRCValid(0, 0, 0x20000, 0xD6), CMpFlow::CrcAnswer::NotValid);
}

// CC has no code CRC check: it says so instead of passing for one.
TEST_F(SmProtocol, CheckCodeCrcOverCcGivesNoAnswer) {
    Use(host::kSmBusCable, BUS_CLASS_CC);
    // None keeps a missing check apart from a failed one, and no command is sent to find out.
    EXPECT_EQ(flow.MP_CheckCodeCRCValid(0, 0, 0x20000, 0xD4), CMpFlow::CrcAnswer::None);
    EXPECT_TRUE(fake_libs().calls.empty());
}

TEST_F(SmProtocol, EraseFlashTagWritesZerosWithTheTagVendorMode) {
    Use(host::kPchSmBus);
    fake_libs().hooks["MvHub_SmbusBlockOut"] = [](const std::vector<FakeArg>& a) {
        // The zeros are checked inside the hook, during the call, because the record holds a
        // pointer to the data and not the data.
        if (a[1].value == 0x06) {
            const auto* p = static_cast<const uint8_t*>(a[3].ptr);
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0);
        }
        return int64_t{0};
    };
    EXPECT_EQ(flow.MP_EraseFlashTag(0x17EF0, 2), 1);
    // The write is enclosed by two vendor command enables, mode 3 before and mode 1 after, with
    // the mode as length. The tag address 0x17EF0 lies in the second bank: command 0x06, value
    // 0x7EF0.
    EXPECT_EQ(vendor_calls(),
              (std::vector<Vendor>{
                  {true, 0x01, 0x3A27, 3, 0}, {true, 0x06, 0x7EF0, 2, 0}, {true, 0x01, 0x3A27, 1, 0}}));
}

// The reset to ROM over the SM-bus cable: what the IC status decides.
TEST_F(SmProtocol, ResetToRomDecisionsFromTheIcStatus) {
    struct Case {
        const char* name;
        uint8_t mode, flags;
        uint16_t product;
        bool erasing;
        bool reset;
    };
    constexpr uint8_t kRom = ic_status::kModeRom, kFlash = ic_status::kModeFlash;
    constexpr uint8_t kNoReset = ic_status::kFlagNoReset2Rom;
    // Read the rows as a chain: the no-reset bit prevents the reset, an erase in progress
    // overrides the bit, and product 0x7359 honours it only in mode 1.
    const Case cases[] = {
        {"firmware running", kRom, 0x00, kProduct7340, false, true},
        {"firmware forbids", kRom, kNoReset, kProduct7340, false, false},
        {"forbids but erasing", kRom, kNoReset, kProduct7340, true, true},
        {"0x7359 mode 0 ignores the bit", kRom, kNoReset, kProduct7359, false, true},
        {"0x7359 mode 1 keeps the bit", kFlash, kNoReset, kProduct7359, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        [&] { // a row that fails goes on to the next
            fake_libs().Reset();
            Use(host::kSmBusCable);
            HubSpeed(3);
            AnswerICStatus();
            ic[ic_status::kFwMajor] = 0x01; // firmware running
            // The mode is separate from the firmware version: rows with kModeRom still have
            // firmware running, because the ROM loader is recognised by a kFwMajor of 0.
            ic[ic_status::kMode] = c.mode;
            ic[ic_status::kFlags] = c.flags;
            set_product_id(ic, c.product);
            fields(flow).m_bErasing = c.erasing;
            fields(flow).m_dwFlashType = 1;
            fields(flow).m_bDisPD = 1;
            // The call succeeds in every row; leaving the reset out is a valid outcome, not a
            // failure.
            EXPECT_EQ(flow.MP_SM_Reset2Rom(), 1);
            const auto resets = fake_libs().CallsOf("MvHub_SmbusReset2Rom2");
            ASSERT_EQ(resets.size(), c.reset ? 1u : 0u);
            if (c.reset) {
                EXPECT_EQ(resets[0].args[1].value, 0x84u); // flash type bit and m_bDisPD
            }
        }();
    }
}

TEST_F(SmProtocol, DisableReset2RomKeySkipsTheResetWithoutReadingTheStatus) {
    Use(host::kPchSmBus);
    AnswerICStatus();
    // This rebuilds the flow for the same host. The status hooks live in the fakes, so icReads
    // would still show a read if one were made.
    Setting("Vendor Info M1", "DisableReset2Rom", "1");
    EXPECT_EQ(flow.MP_SM_Reset2Rom(), 1);
    EXPECT_EQ(icReads, 0);
    EXPECT_TRUE(vendor_calls().empty());
    EXPECT_TRUE(Traced("Donot need to reset to ROM, return directly\n"));
}

TEST_F(SmProtocol, LegacyResetSendsEnableResetEnable) {
    Use(host::kPchSmBus);
    AnswerICStatus();
    EXPECT_EQ(flow.MP_SM_Reset2Rom(), 1);
    // The status read of 20 bytes comes first, as it decides whether to reset. The reset, command
    // 0x02, is the one call with a time-out of 8000 and has an enable on each side.
    EXPECT_EQ(vendor_calls(), (std::vector<Vendor>{{false, 0x3A, 0, 20, 0},
                                                   {true, 0x01, 0x3A27, 1, 0},
                                                   {true, 0x02, 0x3A27, 1, 8000},
                                                   {true, 0x01, 0x3A27, 1, 0}}));
    EXPECT_TRUE(Traced("sleep 5000 ms after FW reset\n"));
}

TEST_F(SmProtocol, LegacyResetDuringAReadSendsOnlyTheFirstEnable) {
    Use(host::kTarnEc);
    AnswerICStatus();
    // A read sets this flag. Neither the reset command nor the second enable is sent, so reading a
    // chip leaves its firmware running, and the step still returns 1.
    fields(flow).m_bRead = true;
    EXPECT_EQ(flow.MP_SM_Reset2Rom(), 1);
    const auto calls = vendor_calls();
    ASSERT_EQ(calls.size(), 2u); // the status read and one enable
    EXPECT_EQ(calls[1], (Vendor{true, 0x01, 0x3A27, 1, 10000}));
}

TEST_F(SmProtocol, QskResetCommandGoesAsABlockWrite) {
    Use(host::kQskEc);
    AnswerICStatus();
    // AnswerICStatus does not cover this host's block-in export, so its legacy hook is copied. The
    // arguments it uses, command, data and length, are at the same places.
    fake_libs().hooks["MvHub_ECSmbusBlockIn3"] = fake_libs().hooks["MvHub_SmbusBlockIn"];
    EXPECT_EQ(flow.MP_SM_Reset2Rom(), 1);
    // This export has no value argument and carries four data bytes instead. Its name does not
    // match the pattern in vendor_calls, which is why the count below leaves it out.
    EXPECT_EQ(fake_libs().CallsOf("MvHub_ECSmbusBlockWrite3").at(0).text,
              "MvHub_ECSmbusBlockWrite3(0xd4, 0x2, p, 0x4, 0x64)");
    EXPECT_EQ(vendor_calls().size(), 3u); // status, enable, enable
}

TEST_F(SmProtocol, LegacyResetFailureNamesTheStep) {
    Use(host::kPchSmBus);
    AnswerICStatus();
    fake_libs().hooks["MvHub_SmbusBlockOut"] = [](const std::vector<FakeArg>& a) {
        // Only the reset command fails: true becomes 1, a failure, and the enable before it
        // returns 0 and passes.
        return a[1].value == 0x02;
    };
    EXPECT_EQ(flow.MP_SM_Reset2Rom(), 0);
    EXPECT_TRUE(Traced("MP_SM_Reset2Rom VDCMD 1 failed\n"));
    EXPECT_TRUE(Traced("MP_SM_Reset2Rom failed\n"));
}

// After the reset the status is polled until the ROM loader answers.
TEST_F(SmProtocol, StatusPollAfterResetSucceedsOnItsTwentiethAttempt) {
    // The two rows stand on either side of the limit. An answer on poll 20 is just in time; one on
    // poll 21 comes too late, and the flow still polls 20 times.
    for (int answerAt : {20, 21}) {
        SCOPED_TRACE(answerAt);
        fake_libs().Reset();
        Use(host::kSmBusCable);
        HubSpeed(3);
        AnswerICStatus();
        icReads = 0;
        ic[ic_status::kFwMajor] = 0x01;
        fields(flow).m_dwCheckStatusEnable = 1;
        int polls = 0;
        onICRead = [&](int, std::array<uint8_t, 20>& s) {
            // Status reads made before the reset are part of deciding on it and must not count as
            // polls.
            if (Count("MvHub_SmbusReset2Rom2") == 0) return;
            ++polls;
            // The array passed in is the fixture's own ic, so the change lasts: after the reset
            // the chip reports firmware until the chosen poll.
            s[ic_status::kFwMajor] = polls == answerAt ? 0 : 1; // 0: the ROM loader
        };
        EXPECT_EQ(flow.MP_SM_Reset2Rom(), answerAt == 20 ? 1 : 0);
        EXPECT_EQ(polls, 20);
    }
}

TEST_F(SmProtocol, HubResetReopensTheDeviceAndAppliesTheDownloadMode) {
    Use(host::kSmBusCable);
    HubSpeed(3);
    AnswerICStatus();
    // The download mode, ROM slave address and clock are set so that each leaves its own call
    // after the reset, with 0xA0 and 5 as recognisable arguments.
    fields(flow).m_dwSMBusDLMode = 1;
    fields(flow).m_dwRomSlaveAddr = 0xA0;
    fields(flow).m_dwChangeMCUClkEnable = 1;
    fields(flow).m_dwChangeMCUClkValue = 5;
    EXPECT_EQ(flow.MP_SM_Reset2Rom(), 1);
    std::vector<std::string> tail;
    const auto texts = fake_libs().Texts();
    auto reset = std::find(texts.begin(), texts.end(), "MvHub_SmbusReset2Rom2(0x1000, 0x80, 0xd4)");
    ASSERT_NE(reset, texts.end());
    // Everything after the reset is compared exactly. The old handle is disabled and closed, the
    // hub is opened anew, and only then are the slave address and the clock set, on the new
    // handle.
    EXPECT_EQ(std::vector<std::string>(reset + 1, texts.end()),
              (std::vector<std::string>{
                  "MvHub_VdCmdEnable(0x1000, 0x0)", "MvHub_Close(0x1000)",
                  // reopen: the super-speed walk takes the first hub
                  "MvHub_Open2(p)", "MvHub_Speed(0x1000, p)", "MvHub_VdCmdEnable(0x1000, 0x1)",
                  "MvHub_SmbusVdCmdEnable2(0x1000, 0x1, 0xd4)", "MvHub_VdCmdEnable(0x1000, 0x1)",
                  "MvHub_SmbusVdCmdEnable2(0x1000, 0x1, 0xd4)",
                  // vendor commands again, the ROM slave address, the clock
                  "MvHub_SmbusVdCmdEnable2(0x1000, 0x1, 0xd4)",
                  "MvHub_SmbusSetDLMode2(0x1000, 0x1, 0xa0, 0xa0, 0xd4)",
                  "MvHub_SmbusChangeMCUClk2(0x1000, 0x5, 0xd4)"}));
}

TEST_F(SmProtocol, CcResetUsesTheGpioVariantWhenConfigured) {
    Use(host::kSmBusCable, BUS_CLASS_CC);
    AnswerICStatus();
    HubSpeed(1);
    fields(flow).m_dwGpioControl = 1;
    fields(flow).m_bDisTPCPDBefRst2Rom = 1;
    EXPECT_EQ(flow.MP_SM_Reset2Rom(), 1);
    // The GPIO variant takes an extra flags argument. The plain export is counted as well, since
    // exactly one of the two may be sent.
    EXPECT_EQ(fake_libs().CallsOf("MvHub_VDMReset2Rom2").at(0).text, "MvHub_VDMReset2Rom2(0x1000, 0x81)");
    EXPECT_EQ(Count("MvHub_VDMReset2Rom"), 0u);
    EXPECT_EQ(Count("MvHub_VDMVdCmdEnable"), 2u);
}

TEST_F(SmProtocol, PullUpDetectedFromTheIcStatusGoesBeforeEveryUnit) {
    Use(host::kSmBusCable);
    AnswerICStatus();
    // The detection rests on the status: mode, vendor and product id are set here, and a match
    // stores 1 in m_dwEECSPullupEn for the writes that follow.
    ic[ic_status::kMode] = ic_status::kModeRom;
    set_vendor_id(ic, kChipVendor);
    set_product_id(ic, kProduct7340);
    EXPECT_EQ(flow.MP_GetEECSPullUpEn(), 1);
    EXPECT_EQ(fields(flow).m_dwEECSPullupEn, 1u);
    fake_libs().calls.clear();
    // A unit of 29 bytes is one sub-block, so the 58 bytes are two units with one flash write
    // each, and each write has its own pull-up before it.
    fields(flow).m_dwWriteUnit = 29;
    uint8_t data[58] = {};
    EXPECT_EQ(flow.MP_SM_FlashWrite(0, data, 58, false), 1);
    EXPECT_EQ(fake_libs().Texts(),
              (std::vector<std::string>{"MvHub_SmbusWriteMemory(0x1000, 0xdf36, p, 0x1, 0xd4)",
                                        "MvHub_SmbusWriteFlash2(0x1000, 0x0, p, 0x1d, 0xd4)",
                                        "MvHub_SmbusWriteMemory(0x1000, 0xdf36, p, 0x1, 0xd4)",
                                        "MvHub_SmbusWriteFlash2(0x1000, 0x1d, p, 0x1d, 0xd4)"}));
}

TEST_F(SmProtocol, StatusReadsOnlyOnTheT907AndSpbHostsAndNeverPastTheBuffer) {
    uint8_t buffer[8] = {};
    uint32_t length = sizeof buffer;
    Use(host::kPchSmBus);
    // The legacy host has no such status, so the call returns 0 without touching the bus.
    EXPECT_EQ(flow.MP_SM_GetStatus(buffer, &length), 0);
    EXPECT_TRUE(fake_libs().calls.empty());

    Use(host::kSpb);
    fake_libs().hooks["MvSpb_BlockIn2"] = [](const std::vector<FakeArg>& a) {
        *static_cast<uint32_t*>(a[5].ptr) = 12; // claims more than fits
        return int64_t{0};
    };
    // The reported 12 bytes exceed the 8 available, so the reply is refused and the caller's
    // length keeps its old value.
    EXPECT_EQ(flow.MP_SM_GetConnectStatus(buffer, &length), 0);
    EXPECT_EQ(length, sizeof buffer);
    EXPECT_EQ(fake_libs().calls.at(0).text, "MvSpb_BlockIn2(0xd4, 0x9, p, 0x4, p, p)");

    Use(host::kT907Ec);
    fake_libs().hooks["MvHub_ECSmbusBlockIn7_2"] = [](const std::vector<FakeArg>& a) {
        const uint8_t reply[] = {1, 2, 3};
        fill(a[5], reply, 3);
        *static_cast<uint32_t*>(a[6].ptr) = 3;
        return int64_t{0};
    };
    // The length goes in as the buffer size and comes back as the number of bytes received, so it
    // is set again before each use.
    length = sizeof buffer;
    EXPECT_EQ(flow.MP_SM_GetStatus(buffer, &length), 1);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(buffer[2], 3);
    // Only the first 35 characters are compared, up to and including the slave address; the
    // leading 0x0 is the extra argument of this export.
    EXPECT_EQ(fake_libs().calls.back().text.substr(0, 35), "MvHub_ECSmbusBlockIn7_2(0x0, 0xd4, ");
}

TEST_F(SmProtocol, ReadChipKeepsWhatTheStatusSaidUntilAFailedReadOrTheClose) {
    Use(host::kPchSmBus);
    AnswerICStatus();
    set_product_id(ic, kProduct7300);
    ic[ic_status::kMode] = ic_status::kModeFlash;
    ic[ic_status::kFlags] = ic_status::kFlagNoVerify;
    uint8_t s[ic_status::kSize] = {};
    ASSERT_EQ(flow.ReadChip(s), 1);
    // ReadChip derives these from the status: the reset address window from product 7300, and
    // noVerify from the flag bit.
    EXPECT_TRUE(flow.Chip().quirks.resetAddressWindow);
    EXPECT_TRUE(flow.Chip().noVerify);

    // Closing drops what was learned, so that a different chip opened next is not treated with the
    // old one's quirks.
    flow.MP_CloseDevice();
    EXPECT_FALSE(flow.Chip().quirks.resetAddressWindow);
    EXPECT_FALSE(flow.Chip().noVerify);

    // Fills the kept values again, so that the next checks show the failed read clearing them and
    // not the close.
    ASSERT_EQ(flow.ReadChip(s), 1);
    // Every status path that AnswerICStatus set up through the MvHub exports now fails, so the
    // result does not depend on which one this host uses.
    for (const char* name : {"MvHub_SmbusGetICStatus2", "MvHub_GetICStatus", "MvHub_VDMGetICStatus",
                             "MvHub_SmbusBlockIn", "MvHub_ECSmbusBlockIn2"})
        fake_libs().hooks[name] = [](const std::vector<FakeArg>&) { return int64_t{1}; };
    EXPECT_EQ(flow.ReadChip(s), 0);
    EXPECT_FALSE(flow.Chip().quirks.resetAddressWindow);
    EXPECT_FALSE(flow.Chip().noVerify);
}

TEST_F(SmProtocol, SetResetAddrWritesBigEndianOnlyForProduct7300InMode1) {
    Use(host::kPchSmBus);
    AnswerICStatus();
    // The id is given with its bytes swapped, so the product has to be recognised in either order.
    set_product_id(ic, byteswap16(kProduct7300)); // as some ROM loaders answer it
    ic[ic_status::kMode] = ic_status::kModeFlash;
    std::vector<std::vector<uint8_t>> written;
    fake_libs().hooks["MvHub_SmbusBlockOut"] = [&](const std::vector<FakeArg>& a) {
        const auto* p = static_cast<const uint8_t*>(a[3].ptr);
        // The bytes are copied during the call, because the data pointer need not be valid after
        // the export returns.
        written.emplace_back(p, p + a[4].value);
        return int64_t{0};
    };
    EXPECT_EQ(flow.MP_SM_SetResetAddr(3, 0x12345678, 0), 1);
    // The address goes out highest byte first, 0x12345678 as 12 34 56 78. The third argument, 0,
    // is written last as four bytes of its own.
    EXPECT_EQ(written, (std::vector<std::vector<uint8_t>>{
                           {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}, {0, 0, 0, 0}}));
    std::vector<uint16_t> values;
    for (const Vendor& v : vendor_calls())
        if (v.command == 0x18 || v.command == 0x38) values.push_back(v.value);
    // Three block outs were recorded above, so the other three values come from block ins: each of
    // the three addresses is both written and read.
    EXPECT_EQ(values, (std::vector<uint16_t>{0xABDA, 0xABDA, 0xABDE, 0xABDE, 0xABE8, 0xABE8}));

    written.clear();
    // Outside mode 1 the call still returns 1 but writes nothing.
    ic[ic_status::kMode] = ic_status::kModeRom;
    EXPECT_EQ(flow.MP_SM_SetResetAddr(3, 1, 1), 1);
    EXPECT_TRUE(written.empty());
}

TEST_F(SmProtocol, SetGpioChangesOnlyThePinsBit) {
    Use(0, BUS_CLASS_USB);
    // The map stands in for the chip's registers and keeps its values between the two calls. The
    // starting values let a change to any neighbouring bit show up.
    std::map<uint64_t, uint16_t> regs = {{0x13A, 0x0001}, {0x13B, 0x0000}, {0x13C, 0xFFFF}};
    fake_libs().hooks["MvHub_PhyRead"] = [&](const std::vector<FakeArg>& a) {
        const uint16_t v = regs[a[3].value];
        // The register crosses the boundary as two bytes, low byte first, and the write hook puts
        // them together in the same order.
        const uint8_t two[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        fill(a[4], two, 2);
        return int64_t{0};
    };
    fake_libs().hooks["MvHub_PhyWrite"] = [&](const std::vector<FakeArg>& a) {
        const auto* p = static_cast<const uint8_t*>(a[4].ptr);
        regs[a[3].value] = static_cast<uint16_t>(p[0] | (p[1] << 8));
        return int64_t{0};
    };
    // Pins 0 to 7 and 8 to 15 trade bytes, as both calls show. Bit 10 is 0x0400: it is set in
    // 0x13A and 0x13B beside what was there, and cleared in 0x13C because the level is 0.
    EXPECT_EQ(flow.MP_SetGpio(2, 0), 1); // pin 2 is bit 10
    EXPECT_EQ(regs[0x13A], 0x0401);
    EXPECT_EQ(regs[0x13B], 0x0400);
    EXPECT_EQ(regs[0x13C], 0xFBFF);
    EXPECT_EQ(flow.MP_SetGpio(9, 1), 1); // pin 9 is bit 1
    // Bit 1 adds 0x0002 to the 0x0401 left by the first call. In 0x13C that bit was already set,
    // so writing level 1 leaves the register unchanged.
    EXPECT_EQ(regs[0x13A], 0x0403);
    EXPECT_EQ(regs[0x13C], 0xFBFF);
}

TEST_F(SmProtocol, FirmwareVersionFromTheImageNeedsTheWholeVersionField) {
    Use(host::kPchSmBus);
    // An image of 0x7F3E bytes ends at offset 0x7F3D: the low version byte is there, the high one
    // at 0x7F3E is not, and the result is 0. One byte more is the shortest image with a version.
    fields(flow).m_Image.data.assign(0x7F3E, 0);
    EXPECT_EQ(flow.MP_GetFWVersionFromFWBin(), 0);
    fields(flow).m_Image.data.assign(0x7F3F, 0);
    fields(flow).m_Image.data[0x7F3D] = 0x07;
    fields(flow).m_Image.data[0x7F3E] = 0x02;
    EXPECT_EQ(flow.MP_GetFWVersionFromFWBin(), 0x0207);

    AnswerICStatus();
    ic[ic_status::kFwHigh] = 0x02;
    ic[ic_status::kFwLow] = 0x07;
    // The chip's version is compared with the one in the image, high and low byte: 0x0207 matches,
    // and a low byte of 0x08 is enough to fail.
    EXPECT_EQ(flow.MP_SM_CheckVersion(), 1);
    ic[ic_status::kFwLow] = 0x08;
    EXPECT_EQ(flow.MP_SM_CheckVersion(), 0);
}

} // namespace
} // namespace korvix::test
