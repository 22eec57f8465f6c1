// The transport to the chip: how each step of the ROM loader's download
// protocol reaches it. There is one object per kind of path (legacy vendor
// blocks, the CC line, the hub's plain exports on the SM bus, the hub's SM-bus
// exports, the USB device itself), chosen in one place, CMpFlow::Link. The
// flows call its operations and never ask which one it is; a new kind of path
// is one more class here and one more case of that choice.
#pragma once

#include <cstdint>

namespace korvix {

class CMpFlow;
class LogScope;

// What the reset to ROM is told by the step that asks for it.
struct RomReset {
    LogScope& scope;
    bool checkStatus;      // the IC settings ask for the status checks
    uint8_t* status;       // the IC status, read before and polled after
    uint8_t flags;         // the reset flags (TPC, PD, flash type)
    uint32_t waitAfterSet; // ms after the download mode is set (hub paths)
};

class Transport {
  public:
    virtual ~Transport() = default;

    // ---- what the path is
    // The chip sits on the SM bus: the address-window quirk applies.
    virtual bool OnSmBus() const { return false; }
    // A flash transfer must be whole write units.
    virtual bool WholeUnitsOnly() const { return false; }
    // The EE CS pull-up setting may come from the chip's status.
    virtual bool PullUpFromStatus() const { return false; }
    // The chip answers the code CRC check.
    virtual bool ChecksCodeCrc() const { return true; }
    // The chip's PHY registers (its pins) can be reached.
    virtual bool ReachesPhy() const { return false; }
    // The chip is the USB device the hub library opens (not behind a hub).
    virtual bool ChipIsUsbDevice() const { return false; }
    // The chip is reached through the hub, whose status tells the unit sizes.
    virtual bool ThroughHub() const { return false; }
    // That hub status byte is the PD mode (else the slave address switch).
    virtual bool HubTellsPdMode() const { return false; }
    // The chip is reached through the CC tool, which is checked before the ROM open.
    virtual bool ThroughCcTool() const { return false; }
    // The tag goes back as its two bytes, not as its 256-byte block.
    virtual bool TwoByteTag() const { return false; }
    // The operations open a handle on the host path and close it again.
    virtual bool OpensHost(const CMpFlow&) const { return false; }

    // ---- the download protocol
    // Finds and opens the device the path goes through.
    virtual int Open(CMpFlow& f) const;
    virtual int Status(CMpFlow& f, uint8_t* buffer, uint32_t length) const = 0;
    // Vendor command mode: 0 off, 1 on, 3 the flash commands.
    virtual int VendorMode(CMpFlow& f, uint8_t mode) const = 0;
    // After the checks the reset of every path shares; waits for the ROM loader.
    virtual int Reset2Rom(CMpFlow& f, const RomReset& r) const = 0;
    virtual void SelectFlash(CMpFlow& f, uint8_t type) const = 0;
    // What the erase needs first (the CC path's MCU clock); 0 stops the erase.
    virtual int PrepareErase(CMpFlow&, bool /*changeClock*/) const { return 1; }
    virtual int Erase(CMpFlow& f, uint8_t type, uint32_t timeoutMs) const = 0;
    virtual int WriteUnit(CMpFlow& f, LogScope& scope, uint32_t address, const uint8_t* data,
                          uint32_t length) const = 0;
    virtual int ReadUnit(CMpFlow& f, LogScope& scope, uint32_t address, uint8_t* buffer,
                         uint32_t length) const = 0;
    // The code CRC check of a bank; value is the legacy command's value word.
    virtual int CodeCrc(CMpFlow& f, uint8_t kind, uint32_t address, uint32_t length, uint8_t slave,
                        uint16_t value, uint8_t* reply) const;
    virtual int Reset2Flash(CMpFlow& f) const = 0;
    // The flash tag's zeros: one write where the path has one.
    virtual int WriteTag(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const;

    // ---- chip memory, pins and the download slave address
    virtual int WriteMem(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const;
    virtual int ReadMem(CMpFlow& f, uint32_t address, uint8_t* buffer, uint32_t length) const;
    // The EE CS pull-up write; 0 where the path has none.
    virtual int PullUp(CMpFlow& f) const;
    virtual int SetDLSlaveAddr(CMpFlow& f, uint8_t mode, uint8_t address) const;
    virtual int SetDLMode(CMpFlow& f, uint8_t mode, uint8_t romSlaveAddr) const;
    virtual int PhyRead(CMpFlow& f, uint16_t reg, uint8_t* two) const;
    virtual int PhyWrite(CMpFlow& f, uint16_t reg, uint8_t* two) const;
};

} // namespace korvix
