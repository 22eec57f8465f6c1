#include "hubaccess/ite_mailbox.h"

#include "report/logger.h"
#include "platform/clock.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvix {
namespace {

// The EC wants short waits measured on the performance counter, not thread sleeps.
void wait_ms(uint32_t ms) {
    platform::busy_wait_us(ms * 1000);
}

// The transfer block is written in power-of-two lengths from 8, sized for
// count + 7 bytes; the largest block (58 data bytes) fills exactly 64.
uint32_t transfer_length(uint32_t count) {
    uint32_t length = 8;
    while (length < count + 7 && length < 64)
        length <<= 1;
    return length;
}

} // namespace

// A register write the EC refused leaves the previous transfer block in place:
// starting it then would run that transfer again and report its completion.
bool CIteMailbox::Write(uint32_t reg, uint32_t length, const uint8_t* bytes) {
    if (m_calls.WriteBlock(reg, length, bytes) == 0) return true;
    debug_trace("ITI2C_WriteBlock %#x failed\n", reg);
    return false;
}

bool CIteMailbox::WaitDone(uint32_t waitBeforeMs, uint32_t waitAfterZeroMs) {
    uint8_t done = 0;
    for (int i = 0; i < 3; ++i) {
        if (waitBeforeMs) wait_ms(waitBeforeMs);
        done = m_calls.ReadB(kRegDone);
        if (done != 0) break;
        if (waitAfterZeroMs) wait_ms(waitAfterZeroMs);
    }
    return done == kDone;
}

int CIteMailbox::WriteBlock58(uint8_t slave, uint8_t command, uint32_t count, const uint8_t* data) {
    if (!Bound() || count == 0 || count > kMaxWriteCount || !data) return 0;
    std::array<uint8_t, 64> block{};
    block[0] = 0x0A;
    block[1] = 0x00;
    block[2] = slave;
    block[3] = command;
    block[4] = static_cast<uint8_t>(count);
    block[5] = 0x01;
    std::memcpy(block.data() + 6, data, count);
    if (!Write(kRegTransfer, transfer_length(count), block.data())) return 0;
    wait_ms(8);
    const uint8_t request = 0x10;
    if (!Write(kRegRequest, 1, &request)) return 0;
    return WaitDone(8, 0) ? 1 : 0;
}

int CIteMailbox::ReceiveOnce(uint8_t slave, uint8_t* status) {
    const uint8_t arm = 0x01;
    if (!Write(kRegReceiveArm, 1, &arm)) return 0;
    wait_ms(5);
    const uint8_t request[4] = {0x10, 0x05, 0x00, slave};
    if (!Write(kRegRequest, 4, request)) return 0;
    wait_ms(8);
    if (!WaitDone(0, 3)) return 0;
    wait_ms(5);
    *status = m_calls.ReadB(kRegResult);
    return 1;
}

int CIteMailbox::ReceiveByte(uint8_t slave, uint8_t* status) {
    if (!Bound() || !status) return 0;
    if (!ReceiveOnce(slave, status)) return 0;
    if (*status != 0) return 1;
    // A chip still busy answers 0; it gets one more chance.
    wait_ms(40);
    return ReceiveOnce(slave, status);
}

int CIteMailbox::ReadBlock32Byte2(uint8_t slave, uint8_t command, uint32_t count, uint8_t* buffer) {
    if (!Bound() || count == 0 || count > kMaxReadCount || !buffer) return 0;
    const uint8_t block[8] = {0x0B, 0x00, slave, command, static_cast<uint8_t>(count), 0x01, 0x00, 0x00};
    if (!Write(kRegTransfer, sizeof(block), block)) return 0;
    wait_ms(8);
    const uint8_t request = 0x10;
    if (!Write(kRegRequest, 1, &request)) return 0;
    if (!WaitDone(8, 0)) return 0;
    wait_ms(8);
    // One byte per 32-bit slot.
    std::array<uint32_t, 32> slots{};
    if (m_calls.Read32Byte(slots.data(), kRegResult) != 0) {
        debug_trace("ITI2C_Read32Byte failed\n");
        return 0;
    }
    std::array<uint8_t, 32> bytes{};
    for (size_t i = 0; i < slots.size(); ++i)
        bytes[i] = static_cast<uint8_t>(slots[i] & 0xFF);
    debug_trace("HH_ITEPCHReadBlock32Byte2 return :\n");
    hex_dump(bytes.data(), bytes.size());
    for (uint32_t i = 0; i < count; ++i) {
        buffer[i] = bytes[i];
        debug_trace("data[i] = %#x\n", bytes[i]);
    }
    wait_ms(5);
    return 1;
}

uint8_t CIteMailbox::PollStatus(uint8_t slave, uint32_t timeoutMs, bool traceEach) {
    const uint32_t polls = std::max<uint32_t>(timeoutMs / 10, 100);
    uint8_t status = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        status = 0;
        if (!ReceiveByte(slave, &status)) status = 0;
        if (traceEach) debug_trace("HH_ITEPCHSmbusBlockIn HH_ITEPCHSmbusReceiveByte return %d\n", status);
        if (status & 0x01) break;
        if (i + 1 < polls) platform::sleep_ms(10);
    }
    return status;
}

int CIteMailbox::BlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                          uint32_t length, uint32_t timeoutMs) {
    if (length + 3 > kMaxWriteCount || (length && !buffer)) return 0;
    std::array<uint8_t, kMaxWriteCount> packet{};
    packet[0] = static_cast<uint8_t>(value16 & 0xFF);
    packet[1] = static_cast<uint8_t>(value16 >> 8);
    packet[2] = static_cast<uint8_t>(length);
    if (length) std::memcpy(packet.data() + 3, buffer, length);
    if (!WriteBlock58(slave, command, length + 3, packet.data())) return 0;
    const uint8_t status = PollStatus(slave, timeoutMs, false);
    if (status == 0x01) return 1;
    debug_trace("byReceive = %#x\n", status);
    return 0;
}

int CIteMailbox::BlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length,
                         uint32_t timeoutMs) {
    if (length > 0xFF || (length && !buffer)) return 0;
    const uint8_t request[3] = {static_cast<uint8_t>(value16 & 0xFF), static_cast<uint8_t>(value16 >> 8),
                                static_cast<uint8_t>(length)};
    if (!WriteBlock58(slave, command, 3, request)) {
        debug_trace("WriteBlock58 failed\n");
        return 0;
    }
    debug_trace("HH_ITEPCHSmbusBlockIn WriteBlock58 OK\n");
    const uint8_t status = PollStatus(slave, timeoutMs, true);
    if (status != 0x01) {
        debug_trace("byReceive = %#x\n", status);
        return 0;
    }
    // A command without a reply (the download mode) is complete once the chip took it.
    if (length == 0) return 1;
    std::array<uint8_t, kMaxReadCount> reply{};
    if (!ReadBlock32Byte2(slave, 0x80, length, reply.data())) {
        debug_trace("ReadBlock32 failed\n");
        return 0;
    }
    debug_trace("HH_ITEPCHSmbusBlockIn return data:\n");
    std::memcpy(buffer, reply.data(), length);
    return 1;
}

} // namespace korvix
