#include "unit/hubaccess/fake_exports.h"
#include "hubaccess/hlvfun.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace korvix {
namespace {

using test::fake_libs;
using test::FakeArg;

// The EC side of the mailbox: register writes as they arrive, scripted
// completion and status bytes, and a block read answer.
struct FakeEc {
    struct Write {
        uint32_t reg;
        uint32_t length;
        std::vector<uint8_t> bytes;
    };
    std::vector<Write> writes;
    std::deque<uint8_t> done;   // 0x642 reads; 0xFA when the script is empty
    std::deque<uint8_t> status; // 0x647 reads; doneStatus when empty
    uint8_t doneStatus = 0x01;
    std::vector<uint32_t> slots = std::vector<uint32_t>(32, 0);

    void Install() {
        fake_libs().hooks["ITI2C_WriteBlock"] = [this](const std::vector<FakeArg>& a) {
            const auto* p = static_cast<const uint8_t*>(a[2].ptr);
            writes.push_back({static_cast<uint32_t>(a[0].value), static_cast<uint32_t>(a[1].value),
                              std::vector<uint8_t>(p, p + a[1].value)});
            return 0;
        };
        fake_libs().hooks["ITI2C_ReadB"] = [this](const std::vector<FakeArg>& a) -> int64_t {
            std::deque<uint8_t>& q = a[0].value == 0x642 ? done : status;
            const uint8_t fallback = a[0].value == 0x642 ? 0xFA : doneStatus;
            if (q.empty()) return fallback;
            const uint8_t v = q.front();
            q.pop_front();
            return v;
        };
        fake_libs().hooks["ITI2C_Read32Byte"] = [this](const std::vector<FakeArg>& a) {
            auto* out = static_cast<uint32_t*>(a[0].ptr);
            for (size_t i = 0; i < slots.size(); ++i)
                out[i] = slots[i];
            return 0;
        };
    }
    std::vector<Write> WritesTo(uint32_t reg) const {
        std::vector<Write> out;
        for (const auto& w : writes)
            if (w.reg == reg) out.push_back(w);
        return out;
    }
    // Receive-byte requests sent to the chip.
    size_t ReceiveRequests() const {
        size_t n = 0;
        for (const auto& w : WritesTo(0x640))
            if (w.length == 4 && w.bytes[1] == 0x05) ++n;
        return n;
    }
};

class IteMailboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::set_time_scale(0);
        fake_libs().Reset();
        fake_libs().Bind(dev);
        ec.Install();
        fields(dev).SmbusHostType = test::host::kItePchSmBus;
    }
    void TearDown() override { fake_libs().Reset(); }

    CHlvFun dev{DeviceSettings{BUS_CLASS_USB}}; // no ITE init from the binding
    FakeEc ec;
    uint8_t data[64] = {};
};

TEST_F(IteMailboxTest, WriteBlockLengthIsThePowerOfTwoAboveTheBlock) {
    struct Case {
        uint32_t count, length;
    };
    for (Case c : {Case{1, 8}, Case{2, 16}, Case{25, 32}, Case{26, 64}, Case{57, 64}, Case{58, 64}}) {
        SCOPED_TRACE(c.count);
        [&] { // a row that fails goes on to the next
            ec.writes.clear();
            for (uint32_t i = 0; i < c.count; ++i)
                data[i] = static_cast<uint8_t>(0x40 + i);
            EXPECT_EQ(dev.HH_ITEPCHWriteBlock58(0xD4, 0x04, c.count, data), 1);
            ASSERT_EQ(ec.writes.size(), 2u);
            const auto& block = ec.writes[0];
            EXPECT_EQ(block.reg, 0x641u);
            EXPECT_EQ(block.length, c.length);
            const std::vector<uint8_t> head(block.bytes.begin(), block.bytes.begin() + 6);
            EXPECT_EQ(head,
                      (std::vector<uint8_t>{0x0A, 0x00, 0xD4, 0x04, static_cast<uint8_t>(c.count), 0x01}));
            EXPECT_EQ(block.bytes[6], 0x40);
            EXPECT_EQ(block.bytes[5 + c.count], static_cast<uint8_t>(0x40 + c.count - 1));
            EXPECT_EQ(ec.writes[1].reg, 0x640u);
            EXPECT_EQ(ec.writes[1].bytes, std::vector<uint8_t>{0x10});
        }();
    }
}

TEST_F(IteMailboxTest, WriteBlockOutOfRangeFailsWithoutAWrite) {
    EXPECT_EQ(dev.HH_ITEPCHWriteBlock58(0xD4, 0x04, 59, data), 0);
    EXPECT_EQ(dev.HH_ITEPCHWriteBlock58(0xD4, 0x04, 0, data), 0);
    EXPECT_TRUE(ec.writes.empty());
}

// A register write the EC refused leaves the previous transfer block in place:
// the transfer fails before it starts anything, and a read reports no data.
TEST_F(IteMailboxTest, ARefusedRegisterWriteFailsTheTransfer) {
    struct Case {
        uint32_t reg;
        int op; // 0 write block, 1 receive byte, 2 read block
    } const cases[] = {{0x641, 0}, {0x640, 0}, {0x646, 1}, {0x640, 1}, {0x641, 2}, {0x640, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << c.reg << ", operation " << c.op);
        ec.writes.clear();
        fake_libs().hooks["ITI2C_WriteBlock"] = [this, reg = c.reg](const std::vector<FakeArg>& a) {
            ec.writes.push_back({static_cast<uint32_t>(a[0].value), static_cast<uint32_t>(a[1].value), {}});
            return a[0].value == reg ? 1 : 0;
        };
        uint8_t status = 0;
        const int result = c.op == 0   ? dev.HH_ITEPCHWriteBlock58(0xD4, 0x04, 1, data)
                           : c.op == 1 ? dev.HH_ITEPCHSmbusReceiveByte(0xD4, &status)
                                       : dev.HH_ITEPCHReadBlock32Byte2(0xD4, 0x80, 4, data);
        EXPECT_EQ(result, 0);
        ASSERT_FALSE(ec.writes.empty());
        EXPECT_EQ(ec.writes.back().reg, c.reg) << "nothing is started after the refused write";
    }
    ec.Install();
    fake_libs().hooks["ITI2C_Read32Byte"] = [](const std::vector<FakeArg>&) { return 1; };
    EXPECT_EQ(dev.HH_ITEPCHReadBlock32Byte2(0xD4, 0x80, 4, data), 0);
}

TEST_F(IteMailboxTest, WriteBlockWaitsThreeTimesForTheMailbox) {
    ec.done = {0, 0, 0xFA};
    EXPECT_EQ(dev.HH_ITEPCHWriteBlock58(0xD4, 0x04, 1, data), 1);
    ec.done = {0, 0, 0, 0xFA};
    EXPECT_EQ(dev.HH_ITEPCHWriteBlock58(0xD4, 0x04, 1, data), 0);
    // A nonzero answer other than done ends the wait with failure.
    ec.done = {0x55};
    EXPECT_EQ(dev.HH_ITEPCHWriteBlock58(0xD4, 0x04, 1, data), 0);
    EXPECT_EQ(ec.done.size(), 0u);
}

TEST_F(IteMailboxTest, ReceiveByteIsRepeatedOnceAfterAZeroStatus) {
    uint8_t status = 0xEE;
    ec.status = {0x00, 0x01};
    EXPECT_EQ(dev.HH_ITEPCHSmbusReceiveByte(0xD4, &status), 1);
    EXPECT_EQ(status, 0x01);
    EXPECT_EQ(ec.ReceiveRequests(), 2u);
    EXPECT_EQ(ec.WritesTo(0x646).size(), 2u);
    EXPECT_EQ(ec.WritesTo(0x640)[0].bytes, (std::vector<uint8_t>{0x10, 0x05, 0x00, 0xD4}));

    ec.writes.clear();
    ec.status = {0x00, 0x00, 0x01};
    EXPECT_EQ(dev.HH_ITEPCHSmbusReceiveByte(0xD4, &status), 1);
    EXPECT_EQ(status, 0x00);
    EXPECT_EQ(ec.ReceiveRequests(), 2u);

    ec.writes.clear();
    ec.status = {0x02};
    EXPECT_EQ(dev.HH_ITEPCHSmbusReceiveByte(0xD4, &status), 1);
    EXPECT_EQ(status, 0x02);
    EXPECT_EQ(ec.ReceiveRequests(), 1u);
}

TEST_F(IteMailboxTest, ReceiveByteFailsWhenTheMailboxNeverCompletes) {
    uint8_t status = 0;
    ec.done = {0, 0, 0};
    EXPECT_EQ(dev.HH_ITEPCHSmbusReceiveByte(0xD4, &status), 0);
}

TEST_F(IteMailboxTest, BlockOutPollsAtLeastOneHundredTimes) {
    test::TraceCapture trace;
    struct Case {
        uint32_t timeoutMs;
        size_t polls;
    };
    for (Case c : {Case{0, 100}, Case{1000, 100}, Case{2000, 200}}) {
        SCOPED_TRACE(c.timeoutMs);
        ec.writes.clear();
        ec.doneStatus = 0x02; // busy, never ready
        EXPECT_EQ(dev.VdBlockOut(0xD4, 0x03, 0x3A27, data, 1, c.timeoutMs), 0);
        EXPECT_EQ(ec.ReceiveRequests(), c.polls);
    }
    EXPECT_TRUE(trace.Has("byReceive = 0x2\n"));
}

TEST_F(IteMailboxTest, BlockOutSendsValueLengthAndDataAndSucceedsOnStatusOne) {
    data[0] = 0x01;
    ec.status = {0x00, 0x00, 0x02, 0x01};
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x02, 0x3A27, data, 1, 10000), 1);
    const auto block = ec.WritesTo(0x641).at(0);
    EXPECT_EQ(block.length, 16u);
    const std::vector<uint8_t> sent(block.bytes.begin(), block.bytes.begin() + 10);
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x0A, 0x00, 0xD4, 0x02, 0x04, 0x01, 0x27, 0x3A, 0x01, 0x01}));
    // Zero, retried zero, busy, ready.
    EXPECT_EQ(ec.ReceiveRequests(), 4u);
}

TEST_F(IteMailboxTest, BlockOutFailsOnAnyFinalStatusOtherThanOne) {
    test::TraceCapture trace;
    ec.doneStatus = 0x03; // bit 0 set ends the polls, but it is not a plain success
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x02, 0x3A27, data, 1, 100), 0);
    EXPECT_EQ(ec.ReceiveRequests(), 1u);
    EXPECT_TRUE(trace.Has("byReceive = 0x3\n"));
}

TEST_F(IteMailboxTest, BlockOutTooLongForOneWriteFailsWithoutAWrite) {
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x04, 0, data, 56, 100), 0);
    EXPECT_TRUE(ec.writes.empty());
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x04, 0, data, 55, 100), 1);
}

TEST_F(IteMailboxTest, BlockInReadsTheReplyFromTheLowByteOfEachSlot) {
    test::TraceCapture trace;
    for (uint32_t i = 0; i < 32; ++i)
        ec.slots[i] = 0xAB00 + i;
    uint8_t reply[20] = {};
    EXPECT_EQ(dev.VdBlockIn(0xD4, 0x3A, 0x0000, reply, 20, 100), 1);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(reply[i], i);

    const auto blocks = ec.WritesTo(0x641);
    ASSERT_EQ(blocks.size(), 2u);
    const std::vector<uint8_t> request(blocks[0].bytes.begin(), blocks[0].bytes.begin() + 9);
    EXPECT_EQ(request, (std::vector<uint8_t>{0x0A, 0x00, 0xD4, 0x3A, 0x03, 0x01, 0x00, 0x00, 20}));
    EXPECT_EQ(blocks[1].length, 8u);
    EXPECT_EQ(blocks[1].bytes, (std::vector<uint8_t>{0x0B, 0x00, 0xD4, 0x80, 20, 0x01, 0x00, 0x00}));
    EXPECT_TRUE(trace.Has("HH_ITEPCHSmbusBlockIn WriteBlock58 OK\n"));
    EXPECT_TRUE(trace.Has("HH_ITEPCHSmbusBlockIn HH_ITEPCHSmbusReceiveByte return 1\n"));
    EXPECT_TRUE(trace.Has("HH_ITEPCHReadBlock32Byte2 return :\n"));
    EXPECT_TRUE(trace.Has("data[i] = 0x13\n"));
    EXPECT_TRUE(trace.Has("HH_ITEPCHSmbusBlockIn return data:\n"));
}

TEST_F(IteMailboxTest, BlockInOfThirtyThreeBytesFailsAtTheReadStep) {
    test::TraceCapture trace;
    uint8_t reply[33];
    std::fill(std::begin(reply), std::end(reply), 0xEE);
    EXPECT_EQ(dev.VdBlockIn(0xD4, 0x24, 0x0000, reply, 33, 100), 0);
    // The request went out and the chip was polled; no block read was started.
    ASSERT_EQ(ec.WritesTo(0x641).size(), 1u);
    EXPECT_EQ(ec.ReceiveRequests(), 1u);
    EXPECT_TRUE(trace.Has("ReadBlock32 failed\n"));
    EXPECT_EQ(reply[0], 0xEE);
}

TEST_F(IteMailboxTest, BlockInFailsWhenTheRequestOrTheChipFails) {
    test::TraceCapture trace;
    uint8_t reply[4] = {};
    ec.done = {0, 0, 0};
    EXPECT_EQ(dev.VdBlockIn(0xD4, 0x38, 0xABDA, reply, 4, 100), 0);
    EXPECT_TRUE(trace.Has("WriteBlock58 failed\n"));
    EXPECT_EQ(ec.ReceiveRequests(), 0u);

    ec.doneStatus = 0x81;
    EXPECT_EQ(dev.VdBlockIn(0xD4, 0x38, 0xABDA, reply, 4, 100), 0);
    EXPECT_TRUE(trace.Has("byReceive = 0x81\n"));
}

TEST_F(IteMailboxTest, BlockInWithoutReplyEndsAfterTheChipTookIt) {
    EXPECT_EQ(dev.VdBlockIn(0xD4, 0x10, 0xA001, nullptr, 0, 100), 1);
    EXPECT_EQ(ec.WritesTo(0x641).size(), 1u);
    EXPECT_TRUE(fake_libs().CallsOf("ITI2C_Read32Byte").empty());
}

TEST_F(IteMailboxTest, EveryTransferFailsWithoutTheIteLibrary) {
    fake_libs().missing = {"ITI2C_WriteBlock", "ITI2C_ReadB",     "ITI2C_Read32Byte", "ITI2C_WMIInit",
                           "EntryPDFlashMode", "ExitPDFlashMode", "ITI2C_Read32Byte2"};
    fake_libs().Bind(dev);
    uint8_t status = 0;
    EXPECT_EQ(dev.VdBlockOut(0xD4, 0x01, 0x3A27, data, 1, 100), 0);
    EXPECT_EQ(dev.VdBlockIn(0xD4, 0x3A, 0, data, 20, 100), 0);
    EXPECT_EQ(dev.HH_ITEPCHSmbusReceiveByte(0xD4, &status), 0);
    EXPECT_EQ(dev.HH_ITEPCHReadBlock32Byte2(0xD4, 0x80, 4, data), 0);
    EXPECT_TRUE(fake_libs().calls.empty());
}

} // namespace
} // namespace korvix
