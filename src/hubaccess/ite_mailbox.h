// SM-bus transfers through an ITE embedded controller's host mailbox, built on
// the register calls of iTECWMIIDll.
#pragma once

#include "hubaccess/hub_exports.h"

#include <cstdint>

namespace korvix {

// The register calls the mailbox needs; a null one makes every transfer fail.
struct IteRegisterCalls {
    PFN_ITI2C_WriteBlock WriteBlock = nullptr;
    PFN_ITI2C_ReadB ReadB = nullptr;
    PFN_ITI2C_Read32Byte Read32Byte = nullptr;
};

class CIteMailbox {
  public:
    static constexpr uint32_t kRegRequest = 0x640;
    static constexpr uint32_t kRegTransfer = 0x641;
    static constexpr uint32_t kRegDone = 0x642;
    static constexpr uint32_t kRegReceiveArm = 0x646;
    static constexpr uint32_t kRegResult = 0x647;
    static constexpr uint8_t kDone = 0xFA;
    static constexpr uint32_t kMaxWriteCount = 58;
    static constexpr uint32_t kMaxReadCount = 32;

    explicit CIteMailbox(const IteRegisterCalls& calls) : m_calls(calls) {}

    // Block write of count (1 to 58) bytes.
    int WriteBlock58(uint8_t slave, uint8_t command, uint32_t count, const uint8_t* data);
    // The chip's one-byte status; repeated once after 40 ms when it reads 0.
    int ReceiveByte(uint8_t slave, uint8_t* status);
    // Block read of count (1 to 32) bytes with the given command.
    int ReadBlock32Byte2(uint8_t slave, uint8_t command, uint32_t count, uint8_t* buffer);
    // A vendor command {value16, length, data} and the status polls after it.
    int BlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length,
                 uint32_t timeoutMs);
    // A vendor read request, the status polls, then the block read of the reply.
    int BlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length,
                uint32_t timeoutMs);

  private:
    bool Bound() const { return m_calls.WriteBlock && m_calls.ReadB && m_calls.Read32Byte; }
    // One register write; false when the EC refused it.
    bool Write(uint32_t reg, uint32_t length, const uint8_t* bytes);
    // Up to 3 reads of the completion register until nonzero; true when it reads done.
    bool WaitDone(uint32_t waitBeforeMs, uint32_t waitAfterZeroMs);
    int ReceiveOnce(uint8_t slave, uint8_t* status);
    // Polls the chip's status until bit 0 is set; the last status read.
    uint8_t PollStatus(uint8_t slave, uint32_t timeoutMs, bool traceEach);

    IteRegisterCalls m_calls;
};

} // namespace korvix
