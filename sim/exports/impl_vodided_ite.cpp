// VoDided (the USB device on the dummy driver, no handle; nonzero is success)
// and iTECWMIIDll (the ITE mailbox registers; 0 is success).
#include "exports/sim_runtime.h"

#include <cstring>

namespace korvix::sim::impl {

namespace {

World& w() {
    return world();
}

int flag(bool ok) {
    return ok ? 1 : 0;
}

// The Billboard device is full speed; while it hands vendor commands on to a
// controller they cross its SM bus as well.
void dummy_out(size_t n, bool data = false) {
    w().Clock().Usb(n, 1, data);
    if (w().UsbForwards()) w().SmOut(n, data);
}

void dummy_in(size_t n, bool data = false) {
    w().Clock().Usb(n, 1, data);
    if (w().UsbForwards()) w().SmIn(n, data);
}

// The device holds its answer until its chip is done; a chip it hands on to
// is polled over its SM bus. limitMs: the call's time-out, 0 the library's own.
bool settle(const Chip* c, uint32_t limitMs = 0, bool data = false) {
    return c && w().Settle(*c, w().UsbForwards() ? w().ReceiveByteNs() : 0, limitMs, data, true);
}

Chip* dummy() {
    if (w().DummyOpen()) return w().UsbTarget();
    w().Note("dummy device used before VoDided_Open");
    return nullptr;
}

} // namespace

int VoDided_Open(uint32_t* index) {
    return flag(index && w().OpenDummy(*index));
}
int VoDided_Close() {
    return flag(w().CloseDummy());
}

int VoDided_Status(uint8_t* buffer, uint32_t length) {
    dummy_in(length);
    if (!dummy() || !buffer || length == 0 || length > 32) return 0;
    w().HubStatus(buffer, length, false);
    return 1;
}

int VoDided_VdCmdEnable(uint8_t on) {
    dummy_out(1);
    Chip* c = dummy();
    return flag(c && c->Enable(on));
}

int VoDided_WriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length) {
    dummy_out(length, true);
    Chip* c = dummy();
    return flag(c && length <= 0x10000 && c->Write(address, buffer, length) && settle(c, 0, true));
}

int VoDided_ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length) {
    dummy_in(length, true);
    Chip* c = dummy();
    return flag(c && length <= 0x10000 && c->Read(address, buffer, length));
}

int VoDided_EraseFlash(uint8_t flashType, uint32_t timeoutMs) {
    dummy_out(1);
    Chip* c = dummy();
    return flag(c && c->Erase(flashType) && settle(c, timeoutMs));
}

int VoDided_ResetCode(uint8_t reset, uint8_t) {
    dummy_out(1);
    Chip* c = dummy();
    if (!c) return 0;
    if (reset) {
        if (!c->ResetToFlash()) return 0;
    } else {
        c->Reboot();
    }
    w().DropUsb();
    return 1;
}

int VoDided_FwReset(uint8_t flags) {
    dummy_out(1);
    Chip* c = dummy();
    if (!c || !c->ResetToRom(flags)) return 0;
    w().DropUsb();
    return 1;
}

int VoDided_SwReset() {
    dummy_out(0);
    Chip* c = dummy();
    if (!c) return 0;
    c->Reboot();
    w().DropUsb();
    return 1;
}

int VoDided_GetICStatus(uint8_t* buffer, uint32_t length) {
    dummy_in(length);
    Chip* c = dummy();
    return flag(c && c->IcStatus(buffer, length));
}

int VoDided_ChangeMCUClk(uint8_t clock) {
    dummy_out(1);
    Chip* c = dummy();
    return flag(c && c->ChangeClock(clock));
}

int VoDided_CheckCodeCRCValid(uint8_t, uint32_t address, uint32_t length, uint8_t* reply) {
    dummy_in(1);
    Chip* c = dummy();
    return flag(c && reply && c->CheckCrc(address, length, *reply));
}

int VoDided_WriteMem(uint32_t address, const uint8_t* buffer, uint32_t length) {
    dummy_out(length);
    Chip* c = dummy();
    return flag(c && c->WriteMemory(address, buffer, length));
}

int VoDided_ReadMem(uint32_t address, uint8_t* buffer, uint32_t length) {
    dummy_in(length);
    Chip* c = dummy();
    return flag(c && c->ReadMemory(address, buffer, length));
}

int VoDided_SetDLSlaveAddr(uint8_t mode, uint8_t address) {
    w().Clock().Usb(0, 1, false);
    return flag(dummy() && w().SetDlSlave(mode, address));
}

int VoDided_SetDLSlaveAddrSub(uint8_t mode, uint8_t address) {
    dummy_out(0);
    Chip* c = dummy();
    return flag(c && c->SetDlMode(mode, address));
}

int VoDided_GetDevPath(char* buffer, uint32_t length) {
    static const char path[] =
        "\\\\?\\usb#vid_3a27&pid_0311#korvixsim#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    if (!w().DummyOpen() || !buffer || length < sizeof path) return 0;
    std::memcpy(buffer, path, sizeof path);
    return 1;
}

int ITI2C_WMIInit() {
    return w().IteInit() ? 0 : 1;
}

int EntryPDFlashMode(uint8_t) {
    w().IteFlashMode(true);
    return 0;
}

int ExitPDFlashMode(uint8_t, uint8_t) {
    w().IteFlashMode(false);
    return 0;
}

uint8_t ITI2C_ReadB(uint32_t reg) {
    return w().IteInitDone() ? w().IteRead(reg) : 0;
}

int ITI2C_Read32Byte(uint32_t* slots, uint32_t reg) {
    return w().IteRead32(slots, reg) ? 0 : 1;
}

int ITI2C_Read32Byte2(uint8_t* buffer, uint32_t reg) {
    uint32_t slots[32];
    if (!buffer || !w().IteRead32(slots, reg)) return 1;
    for (int i = 0; i < 32; ++i)
        buffer[i] = static_cast<uint8_t>(slots[i]);
    return 0;
}

int ITI2C_WriteBlock(uint32_t reg, uint32_t length, const uint8_t* buffer) {
    return w().IteWrite(reg, buffer, length) ? 0 : 1;
}

} // namespace korvix::sim::impl
