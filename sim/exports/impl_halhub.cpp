// HalHubLib: the hub handle, the SM bus through the hub, the CC tool (VDM),
// the EC and PCH SM-bus bridges, HID, SPB, ports, memory and PDFU.
// 0 is success; Open calls return a handle.
#include "exports/sim_runtime.h"

#include <algorithm>
#include <cstring>

namespace korvix::sim::impl {

namespace {

// Same values as halhub_fail gives for an int result (0 good, 1 failed), so a caller sees one
// failure code whether it comes from an implementation here or from the fail value handed to
// call_export.
constexpr int kOk = 0;
constexpr int kFail = 1;
// Largest flash block per call to the USB device. The bound is inclusive: 0x10000 (65536) bytes
// pass limit(), 65537 are refused.
constexpr uint32_t kMaxUsbTransfer = 0x10000;
// Largest flash block per call through the CC tool, also inclusive; well below the USB bound.
constexpr uint32_t kMaxVdmTransfer = 4096;

// Turns the bool used inside this code into the library's inverted convention, true becoming 0.
// Callers pass a && chain, so the steps run left to right and the first that fails keeps the later
// ones from happening.
int res(bool ok) {
    return ok ? kOk : kFail;
}

World& w() {
    return world();
}

// Accepts only a handle of kind Target. A handle that is open on the other hub is refused here
// too, with the same note as an invalid one, so use any_hub() for calls that both hubs answer.
bool target(HLV_HANDLE hub) {
    if (w().Kind(hub) == World::HubKind::Target) return true;
    w().Note("handle is not an open handle of the device");
    return false;
}

// Wider check than target(): both Target and Other handles pass, and only an Invalid one is noted
// and refused.
bool any_hub(HLV_HANDLE hub) {
    if (w().Kind(hub) != World::HubKind::Invalid) return true;
    w().Note("handle is not an open hub handle");
    return false;
}

// Wire time. The device's own link: one control transfer at its speed.
void usb_leg(size_t bytes, bool data = false) {
    // The speed is read from the scenario at each call. Flash contents and PDFU blocks are charged
    // with data set to true, while commands, status and memory access leave it false. The exports
    // charge before they check the handle, so a refused request still costs its wire time.
    w().Clock().Usb(bytes, w().Sc().speed, data);
}

// A request to the SM-bus cable of the hub: the USB leg, then the SM bus.
void cable_out(size_t n, bool data = false) {
    // The same n bytes are charged on both legs: a 64-byte block costs 64 bytes over USB and then
    // 64 bytes on the SM bus.
    usb_leg(n, data);
    w().SmOut(n, data);
}

void cable_in(size_t n, bool data = false) {
    usb_leg(n, data);
    w().SmIn(n, data);
}

// A request to the USB device itself; while it hands vendor commands on to a
// controller, they cross its SM bus as well.
void device_out(size_t n, bool data = false) {
    // UsbForwards() is asked when the request is charged, which is before the chip acts on it. A
    // command that resets the chip is therefore priced by the state it was sent in.
    usb_leg(n, data);
    if (w().UsbForwards()) w().SmOut(n, data);
}

void device_in(size_t n, bool data = false) {
    usb_leg(n, data);
    if (w().UsbForwards()) w().SmIn(n, data);
}

// Over CC the CC tool turns a request into VDMs, each answered by one: out
// bytes go with the requests, in bytes come back with the answers.
void cc_out(size_t n, bool data = false) {
    // The CC tool itself hangs on USB, so the USB leg comes on top of the CC time. Cc() takes the
    // out bytes first and the in bytes second; cc_in() below swaps the two.
    usb_leg(n, data);
    w().Clock().Cc(n, 0, data);
}

void cc_in(size_t n, bool data = false) {
    usb_leg(n, data);
    w().Clock().Cc(0, n, data);
}

// The host waits for the chip to finish what it was told: over an SM bus by
// status polls, else the device (the CC tool, a USB device on its own flash)
// holds its answer until then. limitMs: the call's time-out, 0 the library's own.
bool settle(const Chip* c, bool smBus, uint32_t limitMs = 0, bool data = false) {
    // A null chip gives false without waiting. The second argument to Settle is the cost of one
    // status poll: the time of a receive-byte on an SM bus, 0 where the device holds its answer.
    // In a && chain this belongs last, after the call that started the work.
    return c && w().Settle(*c, smBus ? w().ReceiveByteNs() : 0, limitMs, data, true);
}

// The controller behind the hub's SM-bus cable.
Chip* smbus(HLV_HANDLE hub, uint8_t slave) {
    // The handle is checked before the address is looked up, so a bad handle leaves its note and
    // gives null. Callers must test the result before using it.
    if (!target(hub)) return nullptr;
    return w().ControllerAt(slave);
}

// The controller behind the CC tool.
Chip* vdm(HLV_HANDLE hub) {
    // There is no slave address over CC: a target handle leads straight to the world's controller,
    // so null here means only that the handle was refused.
    return target(hub) ? &w().Controller() : nullptr;
}

// Gives whatever chip the world names as its current USB target, which need not be the one
// Controller() returns. Ask again in each call instead of keeping the pointer, and test it for
// null.
Chip* usb(HLV_HANDLE hub) {
    return target(hub) ? w().UsbTarget() : nullptr;
}

// Zero length is refused as well as too much, so the chip is not asked for an empty transfer. With
// max 4096, lengths 1 to 4096 pass; 4097 leaves a note such as "CC flash write of 4097 bytes".
bool limit(uint32_t length, uint32_t max, const char* what) {
    if (length > 0 && length <= max) return true;
    w().Note(std::string(what) + " of " + std::to_string(length) + " bytes");
    return false;
}

// Fails with a note instead of pretending success, so a tool that relies on such a call shows up
// in the notes. The stubs that use it check no handle and charge no wire time.
int unsupported(const char* what) {
    w().Note(std::string(what) + " is not simulated");
    return kFail;
}

// Sends a command with its out bytes and fetches an answer of variable length. dataLength works
// both ways: on entry it holds the room in buffer, on success the length of the answer. With room
// for 32 bytes, a 20-byte answer is copied and sets it to 20; a 40-byte answer fails and leaves
// both buffer and dataLength as they were.
bool query(Chip* c, uint8_t command, const uint8_t* out, uint32_t outLength, uint8_t* buffer,
           uint32_t* dataLength) {
    if (!c || !buffer || !dataLength) return false;
    std::vector<uint8_t> reply;
    VirtualClock& clock = w().Clock();
    // The block write and one receive-byte are charged before the chip is asked. The block read
    // can be priced only afterwards, as its size is that of the reply, so a refused query costs
    // just the first two.
    clock.SmBus(wire::block_write_bits(outLength), false);
    clock.SmBus(wire::kReceiveByteBits, false);
    if (!c->Query(command, out, outLength, reply)) return false;
    clock.SmBus(wire::block_read_bits(reply.size()), false);
    // Must stand before the copy, which takes the whole reply and has no bound of its own. The
    // read has been charged by now: the answer crossed the bus even if the caller has no room for
    // it.
    if (reply.size() > *dataLength) {
        w().Note("status answer longer than the caller's buffer");
        return false;
    }
    std::memcpy(buffer, reply.data(), reply.size());
    *dataLength = static_cast<uint32_t>(reply.size());
    return true;
}

} // namespace

// A null index gives 0, which for a handle means failure, unlike the int calls where 0 is success.
HLV_HANDLE MvHub_Open2(uint32_t* index) {
    return index ? w().OpenHub(*index) : 0;
}
int MvHub_Close(HLV_HANDLE hub) {
    return res(w().CloseHub(hub));
}
int MvHub_SendDescriptorRequest(HLV_HANDLE, uint8_t, uint8_t, uint8_t*, uint32_t) {
    return unsupported("MvHub_SendDescriptorRequest");
}

// A reset in three steps: charge the request, restart the chip, then drop the USB side. With a
// refused handle neither of the last two happens.
int MvHub_SWReset(HLV_HANDLE hub) {
    device_out(0);
    Chip* c = usb(hub);
    if (!c) return kFail;
    c->Reboot();
    w().DropUsb();
    return kOk;
}

// ResetToRom may refuse the flags. DropUsb must then be skipped, because the chip did not restart
// and its USB connection stands.
int MvHub_FWReset(HLV_HANDLE hub, uint8_t flags) {
    device_out(1);
    Chip* c = usb(hub);
    if (!c || !c->ResetToRom(flags)) return kFail;
    w().DropUsb();
    return kOk;
}

// A nonzero reset goes through ResetToFlash, which can refuse and then leaves USB alone; zero is a
// plain reboot, which has no failure path here. The last argument is ignored.
int MvHub_ResetCode(HLV_HANDLE hub, uint8_t reset, uint8_t) {
    device_out(1);
    Chip* c = usb(hub);
    if (!c) return kFail;
    if (reset) {
        if (!c->ResetToFlash()) return kFail;
    } else {
        c->Reboot();
    }
    w().DropUsb();
    return kOk;
}

// The length is checked before the chip sees the block, so an oversized write changes nothing in
// flash. Success is reported only once the chip has settled; the wait polls over the SM bus if the
// device forwards its commands to a controller, otherwise the device holds its answer.
int MvHub_WriteFlash2(HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length) {
    device_out(length, true);
    Chip* c = usb(hub);
    return res(c && limit(length, kMaxUsbTransfer, "flash write") && c->Write(address, buffer, length) &&
               settle(c, w().UsbForwards(), 0, true));
}

// Mirrors the write but needs no settle, since a read leaves the chip nothing to finish.
int MvHub_ReadFlash2(HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length) {
    device_in(length, true);
    Chip* c = usb(hub);
    return res(c && limit(length, kMaxUsbTransfer, "flash read") && c->Read(address, buffer, length));
}

// The caller's time-out bounds only the wait after the erase was accepted; 0 falls back to the
// library's own limit. A refused flashType fails at once without waiting.
int MvHub_EraseFlash2(HLV_HANDLE hub, uint8_t flashType, uint32_t timeoutMs) {
    device_out(1);
    Chip* c = usb(hub);
    return res(c && c->Erase(flashType) && settle(c, w().UsbForwards(), timeoutMs));
}

// The other hub accepts the command with no effect on a chip. That test has to come before usb(),
// which would refuse the handle and leave a note.
int MvHub_VdCmdEnable(HLV_HANDLE hub, uint8_t on) {
    device_out(1);
    if (w().Kind(hub) == World::HubKind::Other) return kOk;
    Chip* c = usb(hub);
    return res(c && c->Enable(on));
}

// Works on either hub, for 1 to 32 bytes. The last argument to HubStatus says whether the answer
// is to describe the other hub instead of the device.
int MvHub_Status(HLV_HANDLE hub, uint8_t* buffer, uint32_t length) {
    usb_leg(length);
    if (!any_hub(hub) || !buffer || !limit(length, 32, "hub status")) return kFail;
    w().HubStatus(buffer, length, w().Kind(hub) == World::HubKind::Other);
    return kOk;
}

// Each kind of hub has its own speed in the scenario, so the kind decides which one is returned.
int MvHub_Speed(HLV_HANDLE hub, uint8_t* speed) {
    usb_leg(1);
    if (!any_hub(hub) || !speed) return kFail;
    *speed = w().Kind(hub) == World::HubKind::Other ? w().Sc().otherSpeed : w().Sc().speed;
    return kOk;
}

int MvHub_PortStatus(HLV_HANDLE, uint8_t, uint8_t*, uint32_t) {
    return unsupported("MvHub_PortStatus");
}

// Builds a location text from the handle's index, counted from one: index 0 gives
// "Port_#0001.Hub_#1". No wire time is charged here.
int MvHub_GetLocation(HLV_HANDLE hub, char* buffer, uint32_t length) {
    if (!any_hub(hub) || !buffer || length == 0) return kFail;
    const std::string text = "Port_#0001.Hub_#" + std::to_string(w().IndexOf(hub) + 1);
    // The terminating zero needs room too: the 17 characters for index 0 take a buffer of 18. A
    // shorter buffer fails and stays untouched; the text is not cut.
    if (text.size() + 1 > length) return kFail;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return kOk;
}

int MvMultiHub_Open(uint32_t*) {
    return unsupported("MvMultiHub_Open");
}
int MvMultiHub_TurnOffSS(uint32_t) {
    return unsupported("MvMultiHub_TurnOffSS");
}

int MvHub_ReadMem(HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length) {
    device_in(length);
    Chip* c = usb(hub);
    return res(c && c->ReadMemory(address, buffer, length));
}

int MvHub_WriteMem(HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length) {
    device_out(length);
    Chip* c = usb(hub);
    return res(c && c->WriteMemory(address, buffer, length));
}

int MvHub_CtlPipeOut(HLV_HANDLE, uint8_t, uint16_t, uint16_t, const uint8_t*, uint32_t) {
    return unsupported("MvHub_CtlPipeOut");
}
int MvHub_CtlPipeIn(HLV_HANDLE, uint8_t, uint16_t, uint16_t, uint8_t*, uint32_t) {
    return unsupported("MvHub_CtlPipeIn");
}
int MvHub_CtlPipeNoDataOut(HLV_HANDLE, uint8_t, uint16_t, uint16_t) {
    return unsupported("MvHub_CtlPipeNoDataOut");
}
int MvHub_GetVendorSetting(HLV_HANDLE, uint8_t*, uint32_t) {
    return unsupported("MvHub_GetVendorSetting");
}
int MvHub_ReadEEPROM(HLV_HANDLE, uint32_t, uint8_t*, uint32_t) {
    return unsupported("MvHub_ReadEEPROM");
}
int MvHub_WriteEEPROM(HLV_HANDLE, uint32_t, const uint8_t*, uint32_t) {
    return unsupported("MvHub_WriteEEPROM");
}
int MvHub_WriteEfuse(HLV_HANDLE, uint32_t, const uint8_t*, uint32_t) {
    return unsupported("MvHub_WriteEfuse");
}
int MvHub_ReadEfuse(HLV_HANDLE, uint32_t, uint8_t*, uint32_t) {
    return unsupported("MvHub_ReadEfuse");
}

// Makes up a value that differs per hub by putting the index into the low half: index 2 gives
// 0xA5A50002. The values stay distinct as long as the index is below 0x10000.
int MvHub_GetAddrCheckSum(HLV_HANDLE hub, uint32_t* checksum) {
    if (!any_hub(hub) || !checksum) return kFail;
    *checksum = 0xA5A50000u | w().IndexOf(hub);
    return kOk;
}

// The hub library's plain SM-bus blocks take a delay, which it waits after the transfer.
int MvHub_SmbusBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                        uint32_t length, uint32_t delayMs) {
    // The result is kept while the delay runs, so a failed transfer costs the delay as well. No
    // hub handle is involved; the slave address alone selects the controller.
    const bool ok = w().VdBlockOut(slave, command, value16, buffer, length);
    w().LibraryWait(delayMs);
    return res(ok);
}

int MvHub_SmbusBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length,
                       uint32_t delayMs) {
    const bool ok = w().VdBlockIn(slave, command, value16, buffer, length);
    w().LibraryWait(delayMs);
    return res(ok);
}

// The cable calls share one pattern: charge both legs, find the controller by handle and slave
// address, then act on it. An address without a controller and a refused handle both end as a
// plain failure.
int MvHub_SmbusVdCmdEnable2(HLV_HANDLE hub, uint8_t on, uint8_t slave) {
    cable_out(1);
    Chip* c = smbus(hub, slave);
    return res(c && c->Enable(on));
}

int MvHub_SmbusReset2Rom2(HLV_HANDLE hub, uint8_t flags, uint8_t slave) {
    cable_out(1);
    Chip* c = smbus(hub, slave);
    if (!c || !c->ResetToRom(flags)) return kFail;
    w().DropUsb();
    return kOk;
}

// Over the cable the wait is done by status polls on the SM bus whatever UsbForwards() says, which
// is why true is passed here and not that state.
int MvHub_SmbusEraseFlash2(HLV_HANDLE hub, uint8_t flashType, uint32_t timeoutMs, uint8_t slave) {
    cable_out(1);
    Chip* c = smbus(hub, slave);
    return res(c && c->Erase(flashType) && settle(c, true, timeoutMs));
}

// Bounded by the SM-bus block size kMaxWriteBlock instead of the USB maximum. As with
// MvHub_WriteFlash2, success means the chip has finished programming.
int MvHub_SmbusWriteFlash2(HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length,
                           uint8_t slave) {
    cable_out(length, true);
    Chip* c = smbus(hub, slave);
    return res(c && limit(length, kMaxWriteBlock, "SM-bus flash write") &&
               c->Write(address, buffer, length) && settle(c, true, 0, true));
}

// Reads have a bound of their own, kMaxReadBlock; do not assume that a length accepted for writing
// is accepted here, or the reverse.
int MvHub_SmbusReadFlash2(HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave) {
    cable_in(length, true);
    Chip* c = smbus(hub, slave);
    return res(c && limit(length, kMaxReadBlock, "SM-bus flash read") && c->Read(address, buffer, length));
}

int MvHub_SmbusReset2Flash2(HLV_HANDLE hub, uint8_t slave) {
    cable_out(1);
    Chip* c = smbus(hub, slave);
    return res(c && c->ResetToFlash());
}

int MvHub_SmbusGetICStatus2(HLV_HANDLE hub, uint8_t* buffer, uint32_t length, uint8_t slave) {
    cable_in(length);
    Chip* c = smbus(hub, slave);
    return res(c && c->IcStatus(buffer, length));
}

int MvHub_SmbusChangeMCUClk2(HLV_HANDLE hub, uint8_t clock, uint8_t slave) {
    cable_out(1);
    Chip* c = smbus(hub, slave);
    return res(c && c->ChangeClock(clock));
}

// The CC calls follow the pattern of the cable calls without a slave address: charge USB and CC,
// check the handle, act on the world's controller.
int MvHub_VDMVdCmdEnable(HLV_HANDLE hub, uint8_t on) {
    cc_out(1);
    Chip* c = vdm(hub);
    return res(c && c->Enable(on));
}

int MvHub_VDMReset2Rom(HLV_HANDLE hub, uint8_t flags) {
    cc_out(1);
    Chip* c = vdm(hub);
    if (!c || !c->ResetToRom(flags)) return kFail;
    w().DropUsb();
    return kOk;
}

// The time-out comes before the flash type here, the reverse of MvHub_EraseFlash2 and
// MvHub_SmbusEraseFlash2. Both are integers, so swapped arguments would compile without an error.
int MvHub_VDMEraseFlash2(HLV_HANDLE hub, uint32_t timeoutMs, uint8_t flashType) {
    cc_out(1);
    Chip* c = vdm(hub);
    return res(c && c->Erase(flashType) && settle(c, false, timeoutMs));
}

// No status polls are charged for the wait, since the CC tool holds its answer until the chip is
// done.
int MvHub_VDMWriteFlash(HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length) {
    cc_out(length, true);
    Chip* c = vdm(hub);
    return res(c && limit(length, kMaxVdmTransfer, "CC flash write") && c->Write(address, buffer, length) &&
               settle(c, false, 0, true));
}

int MvHub_VDMReadFlash(HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length) {
    cc_in(length, true);
    Chip* c = vdm(hub);
    return res(c && limit(length, kMaxVdmTransfer, "CC flash read") && c->Read(address, buffer, length));
}

int MvHub_VDMReset2Flash(HLV_HANDLE hub) {
    cc_out(1);
    Chip* c = vdm(hub);
    return res(c && c->ResetToFlash());
}

// Forwards without charging anything itself; a cc_out here would count the one request twice.
int MvHub_VDMReset2Rom2(HLV_HANDLE hub, uint8_t flags) {
    return MvHub_VDMReset2Rom(hub, flags);
}

int MvHub_VDMChangeMCUClk(HLV_HANDLE hub, uint8_t clock) {
    cc_out(1);
    Chip* c = vdm(hub);
    return res(c && c->ChangeClock(clock));
}

int MvHub_VDMGetICStatus(HLV_HANDLE hub, uint8_t* buffer, uint32_t length) {
    cc_in(length);
    Chip* c = vdm(hub);
    return res(c && c->IcStatus(buffer, length));
}

int MvHub_GetICStatus(HLV_HANDLE hub, uint8_t* buffer, uint32_t length) {
    device_in(length);
    Chip* c = usb(hub);
    return res(c && c->IcStatus(buffer, length));
}

int MvHub_ChangeMCUClk(HLV_HANDLE hub, uint8_t clock) {
    device_out(1);
    Chip* c = usb(hub);
    return res(c && c->ChangeClock(clock));
}

// The fourth argument is ignored. The request carries no payload, so it is charged with 0 bytes on
// both legs.
int MvHub_SmbusSetDLMode2(HLV_HANDLE hub, uint8_t mode, uint8_t romAddr, uint8_t, uint8_t slave) {
    cable_out(0);
    Chip* c = smbus(hub, slave);
    return res(c && c->SetDlMode(mode, romAddr));
}

// Only the one-byte answer is charged, however long the checked range is, because the code itself
// does not cross the link. reply must be tested before it is dereferenced for CheckCrc.
int MvHub_CheckCodeCRCValid(HLV_HANDLE hub, uint8_t, uint32_t address, uint32_t length, uint8_t* reply) {
    device_in(1);
    Chip* c = usb(hub);
    return res(c && reply && c->CheckCrc(address, length, *reply));
}

// Needs no handle and has no failure path: the location of the bus controller is passed on to the
// world.
int MvHub_SmbusReInit(uint8_t bus, uint8_t device, uint8_t function) {
    w().ReInit(bus, device, function);
    return kOk;
}

int MvHub_SmbusReadMemory(HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave) {
    cable_in(length);
    Chip* c = smbus(hub, slave);
    return res(c && c->ReadMemory(address, buffer, length));
}

int MvHub_SmbusWriteMemory(HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length,
                           uint8_t slave) {
    cable_out(length);
    Chip* c = smbus(hub, slave);
    return res(c && c->WriteMemory(address, buffer, length));
}

// Takes 1 to 4 bytes and charges only the USB leg, with no CC traffic, unlike the other VDM calls.
// The register access goes to the world and not to a chip.
int MvHub_VDMWriteAPhy(HLV_HANDLE hub, uint16_t reg, const uint8_t* data, uint32_t length) {
    usb_leg(length);
    if (!target(hub) || !data || !limit(length, 4, "PHY write")) return kFail;
    w().PhyWrite(reg, data, length);
    return kOk;
}

int MvHub_VDMReadAPhy(HLV_HANDLE hub, uint16_t reg, uint8_t* data, uint32_t length) {
    usb_leg(length);
    if (!target(hub) || !data || !limit(length, 4, "PHY read")) return kFail;
    w().PhyRead(reg, data, length);
    return kOk;
}

// The two unnamed arguments have no effect. The wire time and the checks are those of the VDM
// variant, so nothing is charged here.
int MvHub_PhyRead(HLV_HANDLE hub, uint8_t, uint8_t, uint16_t reg, uint8_t* data, uint32_t length) {
    return MvHub_VDMReadAPhy(hub, reg, data, length);
}

int MvHub_PhyWrite(HLV_HANDLE hub, uint8_t, uint8_t, uint16_t reg, const uint8_t* data, uint32_t length) {
    return MvHub_VDMWriteAPhy(hub, reg, data, length);
}

HLV_HANDLE MvHid_Open(uint32_t index, uint16_t vendorId, uint16_t productId, uint8_t) {
    return w().OpenHid(index, vendorId, productId);
}

int MvHid_Close(HLV_HANDLE hid) {
    return res(w().CloseHid(hid));
}

int MvHid_BlockIn(HLV_HANDLE hid, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
                  uint32_t length) {
    // The bridge is a full-speed HID device, a report a frame: one out with
    // the request, one in with the answer.
    const bool data = is_read_command(command);
    // The speed is fixed at 1 instead of coming from the scenario, which describes the device and
    // not this bridge. Both reports are charged up front, before the handle is checked.
    w().Clock().Usb(3, 1, data);
    w().Clock().Usb(length, 1, data);
    return res(w().HidValid(hid) && w().VdBlockIn(slave, command, value16, buffer, length));
}

int MvHid_BlockOut(HLV_HANDLE hid, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                   uint32_t length) {
    // A report out with the block, then one in with the status the bridge polled.
    const bool data = is_write_command(command);
    // Three request bytes travel ahead of the block, so a 16-byte block is charged as 19.
    w().Clock().Usb(3 + length, 1, data);
    // Kept in a variable so that the status report is charged after the SM-bus transfer, and on
    // failure too. A bad handle stops before the block is sent.
    const bool ok = w().HidValid(hid) && w().VdBlockOut(slave, command, value16, buffer, length);
    w().Clock().Usb(1, 1, data);
    return res(ok);
}

// The EC bridges forward plain SM-bus vendor blocks; their extra arguments only pace the EC.
#define KORVIX_SIM_EC_PAIR(n)                                                                                \
    int MvHub_ECSmbusBlockIn##n(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,           \
                                uint32_t length, uint32_t timeoutMs) {                                       \
        return res(w().VdBlockIn(slave, command, value16, buffer, length, timeoutMs));                       \
    }                                                                                                        \
    int MvHub_ECSmbusBlockOut##n(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,    \
                                 uint32_t length, uint32_t timeoutMs) {                                      \
        return res(w().VdBlockOut(slave, command, value16, buffer, length, timeoutMs));                      \
    }
// Same as the pair above except for one leading argument, which is ignored; the slave address is
// the second one here. Putting a number under the wrong macro would shift the arguments.
#define KORVIX_SIM_EC_PAIR_VARIANT(n)                                                                        \
    int MvHub_ECSmbusBlockIn##n(uint8_t, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,  \
                                uint32_t length, uint32_t timeoutMs) {                                       \
        return res(w().VdBlockIn(slave, command, value16, buffer, length, timeoutMs));                       \
    }                                                                                                        \
    int MvHub_ECSmbusBlockOut##n(uint8_t, uint8_t slave, uint8_t command, uint16_t value16,                  \
                                 const uint8_t* buffer, uint32_t length, uint32_t timeoutMs) {               \
        return res(w().VdBlockOut(slave, command, value16, buffer, length, timeoutMs));                      \
    }
// Each number becomes the suffix of an In and an Out function. 7 is absent from both groups
// because that pair takes two more arguments and is written out below.
KORVIX_SIM_EC_PAIR(2)
KORVIX_SIM_EC_PAIR(3)
KORVIX_SIM_EC_PAIR(5)
KORVIX_SIM_EC_PAIR(6)
KORVIX_SIM_EC_PAIR(8)
KORVIX_SIM_EC_PAIR(10)
KORVIX_SIM_EC_PAIR(12)
KORVIX_SIM_EC_PAIR(13)
KORVIX_SIM_EC_PAIR(15)
KORVIX_SIM_EC_PAIR(16)
KORVIX_SIM_EC_PAIR_VARIANT(9)
KORVIX_SIM_EC_PAIR_VARIANT(11)
KORVIX_SIM_EC_PAIR_VARIANT(14)
#undef KORVIX_SIM_EC_PAIR
#undef KORVIX_SIM_EC_PAIR_VARIANT

// The T907 pair: the time-out, then the EC's idle times (not waits of the library's).
int MvHub_ECSmbusBlockIn7(uint8_t, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer,
                          uint32_t length, uint32_t timeoutMs, uint32_t, uint32_t) {
    return res(w().VdBlockIn(slave, command, value16, buffer, length, timeoutMs));
}

int MvHub_ECSmbusBlockOut7(uint8_t, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer,
                           uint32_t length, uint32_t timeoutMs, uint32_t, uint32_t) {
    return res(w().VdBlockOut(slave, command, value16, buffer, length, timeoutMs));
}

int MvSpb_Open() {
    return res(w().OpenSpb());
}
int MvSpb_Close() {
    return res(w().CloseSpb());
}

// Gate for the SPB transfers. It stands first in their && chains, so with the driver closed
// nothing reaches a controller and the note names the reason.
bool spb() {
    if (w().SpbOpen()) return true;
    w().Note("SPB driver used before MvSpb_Open");
    return false;
}

int MvSpb_BlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length) {
    return res(spb() && w().VdBlockIn(slave, command, value16, buffer, length));
}

int MvSpb_BlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length) {
    return res(spb() && w().VdBlockOut(slave, command, value16, buffer, length));
}

int MvHub_WritePortUCHAR(uint16_t port, uint8_t value) {
    w().WritePort(port, value);
    return kOk;
}

int MvHub_ReadPortUCHAR(uint16_t port, uint8_t* value) {
    // Checked before the port is read, so a call without a place for the value does not touch the
    // port.
    if (!value) return kFail;
    *value = w().ReadPort(port);
    return kOk;
}

// Same effect as MvHub_SmbusSetDLMode2, without the ignored argument between address and slave.
int MvHub_SmbusSetDLMode3(HLV_HANDLE hub, uint8_t mode, uint8_t address, uint8_t slave) {
    cable_out(0);
    Chip* c = smbus(hub, slave);
    return res(c && c->SetDlMode(mode, address));
}

// Hands the mode and address to the world and charges only the USB leg. MvHub_SetDLSlaveAddrSub
// below differs: it sets them on the chip that is the current USB target.
int MvHub_SetDLSlaveAddr(HLV_HANDLE hub, uint8_t mode, uint8_t address) {
    usb_leg(0);
    return res(target(hub) && w().SetDlSlave(mode, address));
}

// A plain block write: unlike the BlockOut calls it has no value16, and it goes through
// BlockWrite.
int MvHub_ECSmbusBlockWrite3(uint8_t slave, uint8_t command, const uint8_t* buffer, uint32_t length,
                             uint32_t timeoutMs) {
    return res(w().BlockWrite(slave, command, buffer, length, timeoutMs));
}

// In the PDFU calls the handle is only checked, not passed on; the steps themselves are carried
// out by the world.
int MvHub_PD3GetFWID(HLV_HANDLE hub) {
    cc_in(4);
    return res(target(hub) && w().PdfuGetFwId());
}
int MvHub_PD3PDFUInit(HLV_HANDLE hub, const uint8_t* buffer, uint32_t length) {
    cc_out(length);
    return res(target(hub) && w().PdfuInit(buffer, length));
}
// The one PDFU step whose bytes are charged as data. The offset is passed on as given, and the
// world decides whether it accepts the block.
int MvHub_PD3PDFUData(HLV_HANDLE hub, uint32_t offset, const uint8_t* buffer, uint32_t length) {
    cc_out(length, true);
    return res(target(hub) && w().PdfuData(offset, buffer, length));
}
int MvHub_PD3PDFUDataNr(HLV_HANDLE hub, uint32_t offset, const uint8_t* buffer, uint32_t length) {
    return MvHub_PD3PDFUData(hub, offset, buffer, length);
}
// The chip erases, programs and restarts before it answers the validation.
int MvHub_PD3PDFUValidate(HLV_HANDLE hub) {
    cc_out(4);
    // The wait starts only if the validation was accepted. Controller() can be used directly, as
    // target() has already checked the handle, and no polls are charged because the answer itself
    // is held back.
    return res(target(hub) && w().PdfuValidate() && settle(&w().Controller(), false));
}
int MvHub_PD3PDFUAbort(HLV_HANDLE hub) {
    cc_out(4);
    return res(target(hub) && w().PdfuAbort());
}
int MvHub_PD3PDFUPause(HLV_HANDLE hub) {
    cc_out(4);
    return res(target(hub) && w().PdfuPause());
}

int MvHub_SetDLSlaveAddrSub(HLV_HANDLE hub, uint8_t mode, uint8_t address) {
    device_out(0);
    Chip* c = usb(hub);
    return res(c && c->SetDlMode(mode, address));
}

int MvHub_SmbusCheckCodeCRCValid(HLV_HANDLE hub, uint8_t, uint32_t address, uint32_t length, uint8_t slave,
                                 uint8_t* reply) {
    cable_in(1);
    Chip* c = smbus(hub, slave);
    return res(c && reply && c->CheckCrc(address, length, *reply));
}

int MvHub_ECSmbusBlockIn7_2(uint8_t, uint8_t slave, uint8_t command, const uint8_t* outData,
                            uint32_t outLength, uint8_t* buffer, uint32_t* dataLength, uint32_t, uint32_t,
                            uint32_t) {
    // No hub handle is needed. An address without a controller arrives in query() as null and
    // fails there before any bus time is charged. The last three arguments are ignored.
    return res(query(w().ControllerAt(slave), command, outData, outLength, buffer, dataLength));
}

int MvHub_WriteMemoryUCHAR(uint32_t address, const uint8_t* buffer, uint32_t length) {
    if (!buffer || !limit(length, 4096, "physical memory write")) return kFail;
    w().WriteMemory(address, buffer, length);
    return kOk;
}

int MvHub_ReadMemoryUCHAR(uint32_t address, uint8_t* buffer, uint32_t length) {
    // One port access is charged per call whatever the length, and also when the arguments are
    // then refused.
    w().Clock().Port();
    if (!buffer || !limit(length, 4096, "physical memory read")) return kFail;
    w().ReadMemory(address, buffer, length);
    return kOk;
}

int MvSpb_BlockIn2(uint8_t slave, uint8_t command, const uint8_t* outData, uint32_t outLength,
                   uint8_t* buffer, uint32_t* dataLength) {
    // The same exchange as MvHub_ECSmbusBlockIn7_2, but behind the SPB gate: with the driver
    // closed, dataLength and buffer stay unchanged.
    return res(spb() && query(w().ControllerAt(slave), command, outData, outLength, buffer, dataLength));
}

// One command byte over the cable; the chip decides whether it knows the flashType.
// MvHub_VDMSelectFlash does the same over CC.
int MvHub_SmbusSelectFlash(HLV_HANDLE hub, uint8_t flashType, uint8_t slave) {
    cable_out(1);
    Chip* c = smbus(hub, slave);
    return res(c && c->SelectFlash(flashType));
}

int MvHub_VDMSelectFlash(HLV_HANDLE hub, uint8_t flashType) {
    cc_out(1);
    Chip* c = vdm(hub);
    return res(c && c->SelectFlash(flashType));
}

} // namespace korvix::sim::impl
