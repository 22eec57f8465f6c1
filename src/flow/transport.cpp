// The transports of the download protocol and the one place that chooses
// between them.
#include "flow/transport.h"

#include "hubaccess/ic_status.h"
#include "flow/mpflow.h"
#include "platform/clock.h"
#include "report/logger.h"
#include "report/operation_watch.h"
#include "settings/ictypeini.h"

#include <algorithm>

namespace korvix {
namespace {

// Turns the steps of the download protocol into calls on CMpFlow, one class for each way of
// reaching the chip. Link() picks the object by bus class, the host path's vendorBlocks and
// m_bSlaveAddrSwitch; the objects hold no data and get the device as an argument. LegacyTransport
// sends vendor blocks and CcTransport uses the VDM exports. The HubTransport classes share one
// reset to ROM, which calls back into the VendorMode and FirmwareReset of the class in use.
// move_chunks cuts a flash unit where a path limits the size of a call.
constexpr uint16_t kVdCmdValue = kChipVendor; // the vendor command value
// Chip memory address to which Transport::PullUp writes its one byte.
constexpr uint32_t kPullUpAddress = 0xDF36;

// Vendor commands of the ROM loader on the legacy hosts.
enum LegacyCommand : uint8_t {
    CMD_VDCMD = 0x01, // also select flash, told apart by its value
    CMD_RESET2ROM = 0x02,
    CMD_ERASE = 0x03,
    CMD_RESET2FLASH = 0x05,
    CMD_DLMODE = 0x10,
    CMD_WRITE_MEM = 0x18,
    CMD_CRC = 0x35,
    CMD_READ_MEM = 0x38,
    CMD_IC_STATUS = 0x3A,
};

// The bank command is chosen once from the unit's start address.
uint8_t write_bank_command(uint32_t address) {
    // Banks are 64 KiB: 0x2F000 gives 0x13, and addresses from 0x30000 up share the last command.
    // The low 16 bits of the address travel separately, as the value of the block.
    if (address < 0x10000) return 0x04;
    if (address < 0x20000) return 0x06;
    if (address < 0x30000) return 0x13;
    return 0x14;
}

// The same banks for reads, so 0x12340 gives 0x26. A unit has to stay inside one bank in either
// direction, because its chunks share the command while their 16-bit addresses would wrap.
uint8_t read_bank_command(uint32_t address) {
    if (address < 0x10000) return 0x24;
    if (address < 0x20000) return 0x26;
    if (address < 0x30000) return 0x33;
    return 0x34;
}

// How a flash unit is cut into the calls of a path.
struct Chunks {
    // Must not be 0 for a nonzero length, or the loop in move_chunks would never advance.
    uint32_t size;
    const char* failFormat;   // logged with the failed chunk's index
    bool pullUpWhole = false; // a whole chunk goes after the EE CS pull-up
};

// Moves length bytes chunk by chunk: move(offset, n) sends one, then
// after(offset, n) may still refuse it (having logged why).
template <class Move, class After>
int move_chunks(CMpFlow& f, LogScope& scope, const Chunks& c, uint32_t length, Move move, After after) {
    // A size of 0x20 and a length of 0x50 give calls of 0x20, 0x20 and 0x10 bytes. A length of 0
    // gives 1 without a call.
    for (uint32_t off = 0, index = 0; off < length; off += c.size, ++index) {
        const uint32_t n = std::min(c.size, length - off);
        if (c.pullUpWhole && n == c.size && !f.PullUpIfEnabled()) return 0;
        if (!move(off, n)) {
            scope.Log(c.failFormat, index);
            return 0;
        }
        if (!after(off, n)) return 0;
    }
    return 1;
}

template <class Move>
int move_chunks(CMpFlow& f, LogScope& scope, const Chunks& c, uint32_t length, Move move) {
    return move_chunks(f, scope, c, length, move, [](uint32_t, uint32_t) { return true; });
}

// The SM bus: the host path's own handle, else the hub (super speed first),
// the Billboard device, then a USB 2 hub.
int open_on_sm_bus(CMpFlow& f) {
    const HostHandle& handle = *f.Host().handle;
    if (handle.open) return handle.open(f.Hub(), f.Slave());
    if (handle.hub && f.MP_OpenDevice_USB3()) return 1;
    if (f.MP_OpenDevice_BB()) return 1;
    return f.MP_OpenDevice_USB2();
}

constexpr const char* kWriteFail = "MP_SM_FlashWriteUnit Write sub unit %#x failed\n";
constexpr const char* kReadFail = "MP_SM_FlashReadUnit Read sub unit %#x failed\n";

} // namespace

// The transports stand outside the anonymous namespace: the device befriends them.
//
// Every vendor command as a block transfer over the host path (the EC and
// I2C paths).
class LegacyTransport final : public Transport {
  public:
    bool OnSmBus() const override { return true; }
    bool WholeUnitsOnly() const override { return true; }
    bool OpensHost(const CMpFlow& f) const override { return f.Host().handle->Opens(); }
    int Open(CMpFlow& f) const override { return open_on_sm_bus(f); }

    int Status(CMpFlow& f, uint8_t* buffer, uint32_t length) const override {
        const int result =
            f.Hub().VdBlockIn(f.Slave(), CMD_IC_STATUS, 0, buffer, length, f.Host().timeouts.status);
        if (result) note_chip_version(ic_status::version_text(buffer, length));
        return result;
    }

    int VendorMode(CMpFlow& f, uint8_t mode) const override {
        // The mode is sent as the length; the buffer covers the longest (mode 3).
        const uint8_t data[4] = {0x01, 0x00, 0x00, 0x00};
        return f.Hub().VdBlockOut(f.Slave(), CMD_VDCMD, kVdCmdValue, data,
                                  std::min<uint32_t>(mode, sizeof data), f.Host().timeouts.vdCmd);
    }

    int Reset2Rom(CMpFlow& f, const RomReset& r) const override;

    void SelectFlash(CMpFlow& f, uint8_t type) const override {
        const uint8_t zero = 0;
        f.Hub().VdBlockOut(f.Slave(), CMD_VDCMD, static_cast<uint16_t>((type << 8) | 0x04), &zero, 1,
                           f.Host().timeouts.selectFlash);
    }

    int Erase(CMpFlow& f, uint8_t type, uint32_t) const override {
        debug_trace("Erase Flash\n");
        // The flash type is sent as the length: 0 sends no data byte.
        const uint8_t data[4] = {0x01, 0x00, 0x00, 0x00};
        return f.Hub().VdBlockOut(f.Slave(), CMD_ERASE, kVdCmdValue, data,
                                  std::min<uint32_t>(type, sizeof data), f.Host().timeouts.erase);
    }

    int WriteUnit(CMpFlow& f, LogScope& scope, uint32_t address, const uint8_t* data,
                  uint32_t length) const override {
        const uint32_t timeout = UnitTimeout(f, f.IcKey<CMpFlow::Key::WriteDelay>());
        const uint8_t command = write_bank_command(address);
        return move_chunks(
            f, scope, {f.Host().writeBlock, kWriteFail}, length, [&](uint32_t off, uint32_t n) {
                return f.Hub().VdBlockOut(f.Slave(), command, Value(address + off), data + off, n, timeout);
            });
    }

    int ReadUnit(CMpFlow& f, LogScope& scope, uint32_t address, uint8_t* buffer,
                 uint32_t length) const override {
        const HostPath& host = f.Host();
        const uint32_t timeout = UnitTimeout(f, f.IcKey<CMpFlow::Key::ReadDelay>());
        const uint8_t command = read_bank_command(address);
        auto move = [&](uint32_t off, uint32_t n) {
            return f.Hub().VdBlockIn(f.Slave(), command, Value(address + off), buffer + off, n, timeout);
        };
        auto after = [&](uint32_t off, uint32_t n) {
            if (host.readNote && n == host.readBlock) scope.Log("%s", host.readNote);
            // The T907 EC path verifies while reading back a download; a plain
            // read has nothing to compare with, and bytes past the image neither.
            if (!host.verifiesWhileReading || f.m_bRead) return true;
            const size_t at = size_t{address} + off;
            const size_t size = f.m_Image.data.size();
            const size_t m = at < size ? std::min<size_t>(n, size - at) : 0;
            if (!m || std::equal(buffer + off, buffer + off + m, f.m_Image.data.begin() + at)) return true;
            scope.Log("Prepare Verify FAILED, return directly\n");
            return false;
        };
        return move_chunks(f, scope, {host.readBlock, kReadFail}, length, move, after);
    }

    int CodeCrc(CMpFlow& f, uint8_t, uint32_t, uint32_t, uint8_t slave, uint16_t value,
                uint8_t* reply) const override {
        return f.Hub().VdBlockIn(slave, CMD_CRC, value, reply, 1, f.Host().timeouts.status);
    }

    int Reset2Flash(CMpFlow& f) const override {
        debug_trace("Reset to Flash\n");
        const uint8_t on = 0x01;
        return f.Hub().VdBlockOut(f.Slave(), CMD_RESET2FLASH, kVdCmdValue, &on, 1,
                                  f.Host().timeouts.reset2Flash);
    }

    int WriteMem(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const override {
        return f.Hub().VdBlockOut(f.Slave(), CMD_WRITE_MEM, static_cast<uint16_t>(address), data, length,
                                  f.Host().timeouts.status);
    }
    int ReadMem(CMpFlow& f, uint32_t address, uint8_t* buffer, uint32_t length) const override {
        return f.Hub().VdBlockIn(f.Slave(), CMD_READ_MEM, static_cast<uint16_t>(address), buffer, length,
                                 f.Host().timeouts.status);
    }
    // The vendor blocks carry no pull-up.
    int PullUp(CMpFlow&) const override { return 0; }
    int SetDLSlaveAddr(CMpFlow&, uint8_t, uint8_t) const override { return 1; }
    int SetDLMode(CMpFlow& f, uint8_t mode, uint8_t romSlaveAddr) const override {
        const uint16_t value = static_cast<uint16_t>((romSlaveAddr << 8) | mode);
        const uint32_t timeout = f.Host().timeouts.dlMode;
        if (f.Host().dlModeAsRead)
            return f.Hub().VdBlockIn(f.Slave(), CMD_DLMODE, value, nullptr, 0, timeout);
        return f.Hub().VdBlockOut(f.Slave(), CMD_DLMODE, value, nullptr, 0, timeout);
    }

  private:
    static uint16_t Value(uint32_t address) { return static_cast<uint16_t>(address & 0xFFFF); }
    // Flash units carry the delay setting as their time-out where the path says so.
    static uint32_t UnitTimeout(const CMpFlow& f, uint32_t delay) { return f.Host().unitDelays ? delay : 0; }
};

int LegacyTransport::Reset2Rom(CMpFlow& f, const RomReset& r) const {
    debug_trace("Enable VDCMD/Reset to Rom/Enable VDCMD\n");
    const uint8_t* s = r.status;
    const bool skip =
        r.checkStatus && (ic_status::in_rom_loader(s) || (ic_status::says_no_reset2rom(s) && !f.m_bErasing));
    if (!skip) {
        const uint8_t on = 0x01;
        for (int step = 0; step < 3; ++step) {
            // A read only needs the vendor commands, not the reset.
            if (step > 0 && f.m_bRead) return 1;
            int ok = 0;
            if (step == 1 && f.Host().qskReset) {
                ok = ec_bridge::qsk_reset2rom(f.Hub(), f.Slave(), CMD_RESET2ROM);
            } else {
                const uint8_t command = step == 1 ? CMD_RESET2ROM : CMD_VDCMD;
                ok = f.Hub().VdBlockOut(f.Slave(), command, kVdCmdValue, &on, 1,
                                        step == 1 ? f.Host().timeouts.resetCommand
                                                  : f.Host().timeouts.reset2Rom);
            }
            if (!ok) {
                debug_trace("MP_SM_Reset2Rom VDCMD %d failed\n", step);
                return 0;
            }
            if (step == 1) {
                debug_trace("sleep 5000 ms after FW reset\n");
                platform::sleep_ms(5000);
            }
            debug_trace("start next cmd\n");
        }
    }
    debug_trace("MP_SM_Reset2Rom return %d\n", 1);
    return 1;
}

// The Type-C CC line through the CC tool: the VDM exports.
class CcTransport final : public Transport {
  public:
    // Makes MP_CheckCodeCRCValid answer None before it gets as far as CodeCrc.
    bool ChecksCodeCrc() const override { return false; }
    bool ReachesPhy() const override { return true; }
    bool ThroughHub() const override { return true; }
    bool HubTellsPdMode() const override { return true; }
    bool ThroughCcTool() const override { return true; }
    bool TwoByteTag() const override { return true; }
    bool OpensHost(const CMpFlow&) const override { return true; }

    int Status(CMpFlow& f, uint8_t* buffer, uint32_t length) const override {
        return f.Hub().HH_VDMGetICStatus(buffer, length);
    }
    int VendorMode(CMpFlow& f, uint8_t mode) const override { return f.Hub().HH_VDMVdCmdEnable(mode); }

    int Reset2Rom(CMpFlow& f, const RomReset& r) const override {
        if (!f.Hub().HH_VDMVdCmdEnable(1)) return 0;
        // A read only needs the vendor commands; a chip in its ROM loader needs no reset.
        if (f.m_bRead || (r.checkStatus && ic_status::in_rom_loader(r.status))) return 1;
        const int reset =
            f.m_dwGpioControl ? f.Hub().HH_VDMReset2Rom2(r.flags) : f.Hub().HH_VDMReset2Rom(r.flags);
        if (!reset) return 0;
        if (!f.ReopenAfterReset(10000, 0)) return 0;
        return f.Hub().HH_VDMVdCmdEnable(1);
    }

    void SelectFlash(CMpFlow& f, uint8_t type) const override { f.Hub().HH_VDMSelectFlash(type); }

    int PrepareErase(CMpFlow& f, bool changeClock) const override {
        if (!changeClock) return 1;
        if (!f.Hub().HH_VDMChangeMCUClk(static_cast<uint8_t>(f.m_dwChangeMCUClkValue))) {
            debug_trace("HH_VDMChangeMCUClk failed\n");
            return 0;
        }
        platform::sleep_ms(256);
        return 1;
    }
    int Erase(CMpFlow& f, uint8_t type, uint32_t timeoutMs) const override {
        return f.Hub().HH_VDMEraseFlash(timeoutMs, type);
    }

    int WriteUnit(CMpFlow& f, LogScope& scope, uint32_t address, const uint8_t* data,
                  uint32_t length) const override {
        return move_chunks(f, scope, {Chunk(f, length), kWriteFail}, length, [&](uint32_t off, uint32_t n) {
            return f.Hub().HH_VDMWriteFlash(address + off, data + off, n);
        });
    }
    int ReadUnit(CMpFlow& f, LogScope& scope, uint32_t address, uint8_t* buffer,
                 uint32_t length) const override {
        return move_chunks(f, scope, {Chunk(f, length), kReadFail, true}, length,
                           [&](uint32_t off, uint32_t n) {
                               return f.Hub().HH_VDMReadFlash(address + off, buffer + off, n);
                           });
    }

    int Reset2Flash(CMpFlow& f) const override { return f.Hub().HH_VDMReset2Flash(); }
    int WriteTag(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const override {
        return f.Hub().HH_VDMWriteFlash(address, data, length);
    }
    int PhyRead(CMpFlow& f, uint16_t reg, uint8_t* two) const override {
        return f.Hub().HH_VDMReadAPhy(reg, two, 2);
    }
    int PhyWrite(CMpFlow& f, uint16_t reg, uint8_t* two) const override {
        return f.Hub().HH_VDMWriteAPhy(reg, two, 2);
    }

  private:
    // The PD mode's read unit cuts every transfer; without one, a unit is one call.
    static uint32_t Chunk(const CMpFlow& f, uint32_t length) {
        // Falling back to length keeps the chunk size above 0 for any unit that has bytes in it.
        return f.m_dwReadUnit ? f.m_dwReadUnit : length;
    }
};

// The hub library's own exports: the reset to ROM they share.
class HubTransport : public Transport {
  public:
    bool OpensHost(const CMpFlow& f) const override { return OnSmBus() && f.Host().handle->Opens(); }
    bool ThroughHub() const override { return OnSmBus(); }
    int Open(CMpFlow& f) const override { return OnSmBus() ? open_on_sm_bus(f) : Transport::Open(f); }
    int Reset2Rom(CMpFlow& f, const RomReset& r) const override;

  protected:
    // Sends the reset alone. Reopening the device and enabling the vendor commands again is left
    // to Reset2Rom.
    virtual int FirmwareReset(CMpFlow& f, uint8_t flags) const = 0;
};

int HubTransport::Reset2Rom(CMpFlow& f, const RomReset& r) const {
    LogScope& scope = r.scope;
    uint8_t* s = r.status;
    if (!VendorMode(f, 1)) return 0;
    // A read only needs the vendor commands.
    if (f.m_bRead) return 1;
    bool bReset2Rom = true;
    if (r.checkStatus) {
        scope.Log("bReset2Rom=%d\n", bReset2Rom ? 1 : 0);
        scope.Log("byICStatus[0]=%#x, byICStatus[13]=%#x\n", s[0], s[13]);
        if (ic_status::in_rom_loader(s)) bReset2Rom = false;
        scope.Log("bReset2Rom=%d\n", bReset2Rom ? 1 : 0);
    }
    if (bReset2Rom) {
        scope.Log("byRstFlag=%#x\n", r.flags);
        if (!FirmwareReset(f, r.flags)) return 0;
        if (!f.ReopenAfterReset(3000, r.waitAfterSet)) return 0;
        scope.Log("send VD cmd enable for lagecy mode\n");
        if (!VendorMode(f, 1)) return 0;
    }
    // The slave selection is checked by the status polls below.
    (void)f.SelectPlainSlave();
    if (f.m_dwSMBusDLMode)
        (void)f.SelectDownloadSlave(static_cast<uint8_t>(f.m_dwRomSlaveAddr),
                                    static_cast<uint8_t>(f.m_dwSMBusDLMode));
    if (r.checkStatus && !f.WaitForRomLoader(s)) return 0;
    scope.Log("ChangeMCUClkEn=%#x, ChangeMCUClkValue=%#x\n", f.m_dwChangeMCUClkEnable,
              f.m_dwChangeMCUClkValue);
    if (f.m_dwChangeMCUClkEnable)
        return f.Hub().HH_SmbusChangeMCUClk(static_cast<uint8_t>(f.m_dwChangeMCUClkValue), f.Slave());
    return 1;
}

// The hub's SM-bus exports, each naming the chip's slave address.
class SmbusHubTransport final : public HubTransport {
  public:
    bool OnSmBus() const override { return true; }
    bool WholeUnitsOnly() const override { return true; }
    // Lets MP_GetEECSPullUpEn turn the pull-up on from the chip's status when the setting leaves
    // it off.
    bool PullUpFromStatus() const override { return true; }

    int Status(CMpFlow& f, uint8_t* buffer, uint32_t length) const override {
        return f.Hub().HH_SmbusGetICStatus(buffer, length, f.Slave());
    }
    int VendorMode(CMpFlow& f, uint8_t mode) const override {
        return f.Hub().HH_SmbusVdCmdEnable(mode, f.Slave());
    }
    void SelectFlash(CMpFlow& f, uint8_t type) const override {
        f.Hub().HH_SmbusSelectFlash(type, f.Slave());
    }
    int Erase(CMpFlow& f, uint8_t type, uint32_t timeoutMs) const override {
        return f.Hub().HH_SmbusEraseFlash(type, timeoutMs, f.Slave());
    }
    int WriteUnit(CMpFlow& f, LogScope& scope, uint32_t address, const uint8_t* data,
                  uint32_t length) const override {
        return move_chunks(f, scope, {f.Host().writeBlock, kWriteFail}, length,
                           [&](uint32_t off, uint32_t n) {
                               return f.Hub().HH_SmbusWriteFlash(address + off, data + off, n, f.Slave());
                           });
    }
    int ReadUnit(CMpFlow& f, LogScope& scope, uint32_t address, uint8_t* buffer,
                 uint32_t length) const override {
        return move_chunks(f, scope, {f.Host().readBlock, kReadFail, true}, length,
                           [&](uint32_t off, uint32_t n) {
                               return f.Hub().HH_SmbusReadFlash(address + off, buffer + off, n, f.Slave());
                           });
    }
    int CodeCrc(CMpFlow& f, uint8_t kind, uint32_t address, uint32_t length, uint8_t slave, uint16_t,
                uint8_t* reply) const override {
        return f.Hub().HH_SmbusCheckCodeCRCValid(kind, address, length, slave, reply);
    }
    int Reset2Flash(CMpFlow& f) const override { return f.Hub().HH_SmbusReset2Flash(f.Slave()); }
    int WriteMem(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const override {
        return f.Hub().HH_SmbusWriteMemory(address, data, length, f.Slave());
    }
    int ReadMem(CMpFlow& f, uint32_t address, uint8_t* buffer, uint32_t length) const override {
        return f.Hub().HH_SmbusReadMemory(address, buffer, length, f.Slave());
    }
    int SetDLMode(CMpFlow& f, uint8_t mode, uint8_t romSlaveAddr) const override {
        return f.Hub().HH_SmbusSetDLMode3(mode, romSlaveAddr, f.Slave());
    }

  protected:
    int FirmwareReset(CMpFlow& f, uint8_t flags) const override {
        return f.Hub().HH_SmbusReset2Rom(flags, f.Slave());
    }
};

// The hub's plain USB exports, which name no slave address.
class PlainHubTransport : public HubTransport {
  public:
    int Status(CMpFlow& f, uint8_t* buffer, uint32_t length) const override {
        return f.Hub().HH_GetICStatus(buffer, length);
    }
    int VendorMode(CMpFlow& f, uint8_t mode) const override { return f.Hub().HH_VdCmdEnable(mode); }
    void SelectFlash(CMpFlow&, uint8_t) const override {}
    int Erase(CMpFlow& f, uint8_t type, uint32_t timeoutMs) const override {
        return f.Hub().HH_EraseFlash(type, timeoutMs);
    }
    int WriteUnit(CMpFlow& f, LogScope&, uint32_t address, const uint8_t* data,
                  uint32_t length) const override {
        return f.Hub().HH_WriteFlash(address, data, length);
    }
    int ReadUnit(CMpFlow& f, LogScope&, uint32_t address, uint8_t* buffer, uint32_t length) const override {
        return f.Hub().HH_ReadFlash(address, buffer, length);
    }
    int Reset2Flash(CMpFlow& f) const override { return f.Hub().HH_ResetCode(); }
    int WriteMem(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const override {
        return f.Hub().HH_WriteMem(address, data, length);
    }
    int ReadMem(CMpFlow& f, uint32_t address, uint8_t* buffer, uint32_t length) const override {
        return f.Hub().HH_ReadMem(address, buffer, length);
    }

  protected:
    int FirmwareReset(CMpFlow& f, uint8_t flags) const override { return f.Hub().HH_FWReset(flags); }
};

// The SM-bus chip after the hub status switched its slave address: the hub's
// plain exports reach it.
class SwitchedSmbusTransport final : public PlainHubTransport {
  public:
    bool OnSmBus() const override { return true; }
    bool PullUpFromStatus() const override { return true; }
    int SetDLSlaveAddr(CMpFlow& f, uint8_t mode, uint8_t address) const override {
        return f.Hub().HH_SetDLSlaveAddr(mode, address);
    }
    int SetDLMode(CMpFlow& f, uint8_t mode, uint8_t romSlaveAddr) const override {
        return f.Hub().HH_SetDLSlaveAddrSub(mode, romSlaveAddr);
    }
};

// The chip's own USB device (Billboard).
class UsbTransport final : public PlainHubTransport {
  public:
    bool ReachesPhy() const override { return true; }
    bool ChipIsUsbDevice() const override { return true; }
    int Open(CMpFlow& f) const override {
        if (f.MP_OpenDevice_BB()) return 1;
        return f.MP_OpenDevice_USB2();
    }
    int WriteTag(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const override {
        return f.Hub().HH_WriteFlash(address, data, length);
    }
    // The address goes to the hub; the step itself fails on this path.
    int SetDLMode(CMpFlow& f, uint8_t mode, uint8_t romSlaveAddr) const override {
        f.Hub().HH_SetDLSlaveAddr(mode, romSlaveAddr);
        return 0;
    }
    int PhyRead(CMpFlow& f, uint16_t reg, uint8_t* two) const override {
        return f.Hub().HH_PhyRead(0, 0, reg, two, 2);
    }
    int PhyWrite(CMpFlow& f, uint16_t reg, uint8_t* two) const override {
        return f.Hub().HH_PhyWrite(0, 0, reg, two, 2);
    }
};

int Transport::Open(CMpFlow& f) const {
    return f.MP_OpenDevice_USB2();
}

int Transport::CodeCrc(CMpFlow& f, uint8_t kind, uint32_t address, uint32_t length, uint8_t, uint16_t,
                       uint8_t* reply) const {
    return f.Hub().HH_CheckCodeCRCValid(kind, address, length, reply);
}

int Transport::WriteTag(CMpFlow& f, uint32_t address, const uint8_t* data, uint32_t length) const {
    // Goes back through the device to the WriteUnit of the same transport, so the tag is cut,
    // logged and timed like code.
    return f.MP_SM_FlashWriteUnit(address, data, length);
}

int Transport::WriteMem(CMpFlow&, uint32_t, const uint8_t*, uint32_t) const {
    // A transport that does not override this refuses chip memory writes, and with them the
    // pull-up, which is one such write.
    return 0;
}

int Transport::ReadMem(CMpFlow&, uint32_t, uint8_t*, uint32_t) const {
    return 0;
}

int Transport::PullUp(CMpFlow& f) const {
    const uint8_t value = 0x80;
    // WriteMem is virtual, so the byte takes the memory path of the transport in use, and the
    // result is that of the write.
    return WriteMem(f, kPullUpAddress, &value, 1);
}

int Transport::SetDLSlaveAddr(CMpFlow& f, uint8_t mode, uint8_t address) const {
    return f.Hub().HH_SmbusSetDLMode2(mode, address, address, f.Slave());
}

int Transport::SetDLMode(CMpFlow&, uint8_t, uint8_t) const {
    return 0;
}

int Transport::PhyRead(CMpFlow&, uint16_t, uint8_t*) const {
    // The transports that override the PHY calls also return true from ReachesPhy, which
    // MP_SetGpio asks before it reads or writes.
    return 0;
}

int Transport::PhyWrite(CMpFlow&, uint16_t, uint8_t*) const {
    return 0;
}

const Transport& CMpFlow::Link() const {
    static const LegacyTransport legacy;
    static const CcTransport cc;
    static const SmbusHubTransport smbusHub;
    static const SwitchedSmbusTransport switched;
    static const UsbTransport usb;
    switch (BusClass()) {
    case BUS_CLASS_CC:
        return cc;
    case BUS_CLASS_SM:
        if (Host().vendorBlocks) return legacy;
        return m_hub.SlaveAddrSwitch() ? static_cast<const Transport&>(switched) : smbusHub;
    default:
        // PCIe devices answer no operation at all.
        return usb;
    }
}

} // namespace korvix
