// The scripted chip behind the hub-access table: one handler per export the
// flows call on the tests' paths, answering from FakeChip and recording what
// reached the chip. HalHubLib exports succeed with 0. VoDided stays unbound:
// the USB leaf reaches its chip through the hub's own exports.
#include "scripted_device.h"
#include "test_support/field_access.h"

#include <charconv>
#include <cstdarg>
#include <string_view>

namespace korvix::test {
namespace {

ChipRecord* g_record = nullptr; // the device made last, and its chip
CMpFlow* g_device = nullptr;

// What the opens hand out, as the library does: a handle that is not 0.
constexpr HLV_HANDLE kHubHandle = 0x1000;
constexpr HLV_HANDLE kHidHandle = 0x2000;
constexpr uint32_t kPullUpAddress = 0xDF36;
constexpr uint8_t kEcRead = 0x80, kEcWrite = 0x81;
constexpr uint8_t kEcOutputFull = 0x01; // and its input empty

ChipRecord& rec() {
    return *g_record;
}
FakeChip& chip() {
    return g_record->chip;
}

// HalHubLib succeeds with 0.
int ok(bool success) {
    return success ? 0 : 1;
}

// One record per call that reached the chip; a call it refused and that is
// made again at once adds none: the tries of one step are one record.
bool note(bool accepted, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool note(bool accepted, const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ChipRecord& r = rec();
    if (!(r.wire.lastRefused && !r.calls.empty() && r.calls.back() == text)) r.calls.emplace_back(text);
    r.wire.lastRefused = !accepted;
    return accepted;
}

// Calls on a handle the fake did not hand out reach no chip.
bool hub(HLV_HANDLE handle) {
    return handle == kHubHandle && rec().wire.hubOpen;
}

// An open, an erase or a reset: the next write is an image write again.
void new_operation() {
    rec().wire.imageNext = true;
    rec().wire.tagWritten = false;
}

// ---- flash transfers: one record for a run of chunks, each chunk going on
// from where the last stopped ("write 0 0x7f00").

// As "%#x" writes it; rewritten at every chunk, so without printf.
void append_hex(std::string& text, uint32_t value) {
    if (value == 0) {
        text += '0';
        return;
    }
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    text.append("0x").append(digits, end);
}

void show(const ChipRecord::Transfer& t) {
    std::string& text = rec().calls[t.record];
    text.assign(t.name).append(" ");
    append_hex(text, t.begin);
    text += ' ';
    append_hex(text, t.end - t.begin);
}

ChipRecord::Transfer& begin(const char* name, bool write, uint32_t address, uint32_t length) {
    ChipRecord& r = rec();
    r.calls.emplace_back();
    r.wire.transfer = {r.calls.size() - 1, name, write, address, address + length};
    show(r.wire.transfer);
    return r.wire.transfer;
}

// The transfer a chunk continues: the last record's, when it is one of the
// same kind; null for a new one.
ChipRecord::Transfer* last(const char* name, bool write) {
    ChipRecord::Transfer& t = rec().wire.transfer;
    const bool isLast =
        t.record + 1 == rec().calls.size() && t.write == write && std::string_view(t.name) == name;
    return isLast ? &t : nullptr;
}

// The first write after an open, an erase or a reset is the image write, and
// goes on past the units of 0xFF it leaves out; later ones carry the tag.
bool flash_write(const char* name, uint32_t address, const uint8_t* data, uint32_t length) {
    ChipRecord& r = rec();
    FakeChip& c = r.chip;
    ChipRecord::Transfer* t = last(name, true);
    if (t && t->refused && address == t->chunk) return false; // the refused chunk tried again
    if (t && !t->refused && address == t->end) {
        t->end += length;
        show(*t);
    } else if (t && !t->refused && t->image && address > t->end) {
        t = &begin(name, true, address, length);
        t->image = true;
    } else {
        const bool image = r.wire.imageNext;
        r.wire.imageNext = false;
        t = &begin(name, true, address, length);
        t->image = image;
        auto device = fields(*g_device);
        if (image) {
            r.skipAtImageWrite.push_back(device.m_bSkipBlankUnits);
            r.lastImageWrite = device.m_Image.data; // what the write is given, tag blanked or not
            t->refused = c.imageWriteFailures != 0;
            if (c.imageWriteFailures > 0) --c.imageWriteFailures;
        } else {
            r.skipAtTagWrite |= device.m_bSkipBlankUnits;
            t->refused = c.tagWriteFails;
            r.wire.tagWritten = true;
        }
    }
    t->chunk = address;
    if (size_t{address} + length > c.flash.size()) t->refused = true;
    r.wire.lastRefused = t->refused;
    if (t->refused) return false;
    std::copy_n(data, length, c.flash.begin() + address);
    return true;
}

// Reads after a tag write read the tag; the others read the image back (or
// the flash into a file). Past the scripted flash the chip answers erased bytes.
bool flash_read(const char* name, uint32_t address, uint8_t* buffer, uint32_t length) {
    ChipRecord& r = rec();
    FakeChip& c = r.chip;
    ChipRecord::Transfer* t = last(name, false);
    if (t && t->refused && address == t->chunk) return false;
    bool first = false;
    if (t && !t->refused && address == t->end) {
        t->end += length;
        show(*t);
    } else {
        const bool tag = r.wire.tagWritten;
        t = &begin(name, false, address, length);
        t->tag = tag;
        t->refused = tag && c.tagReadFails;
        first = true;
    }
    t->chunk = address;
    r.wire.lastRefused = t->refused;
    if (t->refused) return false;
    for (uint32_t i = 0; i < length; ++i) {
        const size_t at = size_t{address} + i;
        buffer[i] = at < c.flash.size() ? c.flash[at] : 0xFF;
    }
    if (first && length && (t->tag ? c.tagReadCorrupt : c.readBackCorrupt)) buffer[0] ^= 1;
    return true;
}

bool erase(const char* name, unsigned type) {
    FakeChip& c = chip();
    note(c.eraseOk, "%s %u", name, type);
    if (c.eraseOk) std::fill(c.flash.begin(), c.flash.end(), uint8_t{0xFF});
    new_operation();
    return c.eraseOk;
}

bool ic_status(const char* name, uint8_t* buffer, uint32_t length) {
    FakeChip& c = chip();
    bool answered = c.icStatusOk;
    if (!answered && c.icStatusAnswered > 0) {
        --c.icStatusAnswered;
        answered = true;
    }
    note(answered, "%s", name);
    if (answered) std::copy_n(c.icStatus.begin(), std::min<size_t>(length, c.icStatus.size()), buffer);
    return answered;
}

bool reset_to_rom() {
    note(true, "reset2rom");
    new_operation();
    return true;
}

// Back in its flash code the chip names the version at the image's version
// bytes of its flash, or another one.
bool reset_to_flash() {
    FakeChip& c = chip();
    note(true, "reset2flash");
    c.icStatus[ic_status::kFwHigh] =
        static_cast<uint8_t>(c.flash[kImageVersionHigh] ^ (c.versionOk ? 0 : 0xFF));
    c.icStatus[ic_status::kFwLow] = c.flash[kImageVersionLow];
    new_operation();
    return true;
}

// The code CRC check: the chip's answer is 2 for a valid bank.
bool code_crc(unsigned kind, uint32_t address, uint32_t length, uint8_t* reply) {
    const CMpFlow::CrcAnswer answer = chip().crc;
    if (!note(answer != CMpFlow::CrcAnswer::None, "crc %u %#x %#x", kind, address, length)) return false;
    *reply = answer == CMpFlow::CrcAnswer::Valid ? 2 : 0;
    return true;
}

// Chip memory: the reset address window, the EE CS pull-up.
bool mem_write(uint32_t address, const uint8_t* data, uint32_t length) {
    if (address == kPullUpAddress && length == 1 && data[0] == 0x80) {
        note(true, "pullup");
    } else {
        char bytes[64] = "";
        for (uint32_t i = 0; i < length && i < 16; ++i)
            std::snprintf(bytes + 3 * i, 4, " %02x", data[i]);
        note(true, "mem %#x%s", address, bytes);
    }
    for (uint32_t i = 0; i < length; ++i)
        chip().memory[address + i] = data[i];
    return true;
}

bool mem_read(uint32_t address, uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        buffer[i] = chip().memory[address + i];
    return true;
}

// The PHY registers of the pins, two bytes low first.
bool phy_write(uint16_t reg, const uint8_t* data) {
    const uint16_t value = static_cast<uint16_t>(data[0] | (data[1] << 8));
    chip().phy[reg] = value;
    return note(true, "phy %#x 0x%04x", reg, value);
}

bool phy_read(uint16_t reg, uint8_t* data) {
    const uint16_t value = chip().phy[reg];
    data[0] = static_cast<uint8_t>(value);
    data[1] = static_cast<uint8_t>(value >> 8);
    return true;
}

// ---- the hub: its open, its own exports and the CC tool's VDM exports

HLV_HANDLE HLVAPI hub_open(uint32_t* index) {
    // The one hub there is sits at index 0.
    const bool there = chip().openOk && *index == 0;
    note(there, "open %u", *index);
    if (!there) return 0;
    rec().wire.hubOpen = true;
    new_operation();
    if (rec().onHubOpen) rec().onHubOpen();
    return kHubHandle;
}
int HLVAPI hub_close(HLV_HANDLE h) {
    if (!hub(h)) return 1;
    rec().wire.hubOpen = false;
    return ok(note(true, "close"));
}
int HLVAPI hub_speed(HLV_HANDLE h, uint8_t* speed) {
    if (!hub(h)) return 1;
    *speed = chip().hubSpeed;
    return 0;
}
int HLVAPI hub_checksum(HLV_HANDLE h, uint32_t* checksum) {
    *checksum = 0;
    return ok(hub(h));
}
int HLVAPI hub_vdcmd(HLV_HANDLE h, uint8_t on) {
    return ok(hub(h) && note(true, "hub vdcmd %u", on));
}
int HLVAPI hub_status(HLV_HANDLE h, uint8_t* buffer, uint32_t length) {
    if (!hub(h) || !note(chip().hubStatusOk, "hubstatus")) return 1;
    std::copy_n(chip().hubStatus.begin(), std::min<size_t>(length, chip().hubStatus.size()), buffer);
    return 0;
}
int HLVAPI hub_ic_status(HLV_HANDLE h, uint8_t* buffer, uint32_t length) {
    return ok(hub(h) && ic_status("hub icstatus", buffer, length));
}
int HLVAPI hub_erase(HLV_HANDLE h, uint8_t type, uint32_t) {
    return ok(hub(h) && erase("hub erase type", type));
}
int HLVAPI hub_write(HLV_HANDLE h, uint32_t address, const uint8_t* data, uint32_t length) {
    return ok(hub(h) && flash_write("hub write", address, data, length));
}
int HLVAPI hub_read(HLV_HANDLE h, uint32_t address, uint8_t* buffer, uint32_t length) {
    return ok(hub(h) && flash_read("hub read", address, buffer, length));
}
// ResetCode (1, 1) starts the flash code; (0, 0) resets the hub itself.
int HLVAPI hub_reset_code(HLV_HANDLE h, uint8_t reset, uint8_t reconnect) {
    if (!hub(h)) return 1;
    if (reset && reconnect) return ok(reset_to_flash());
    return ok(note(true, "hub resetcode %u %u", reset, reconnect));
}
int HLVAPI hub_fw_reset(HLV_HANDLE h, uint8_t) {
    return ok(hub(h) && reset_to_rom());
}
int HLVAPI hub_crc(HLV_HANDLE h, uint8_t kind, uint32_t address, uint32_t length, uint8_t* reply) {
    return ok(hub(h) && code_crc(kind, address, length, reply));
}
int HLVAPI hub_dl_slave(HLV_HANDLE h, uint8_t mode, uint8_t address) {
    return ok(hub(h) && note(true, "dlslave %u %#x", mode, address));
}
int HLVAPI hub_dl_mode(HLV_HANDLE h, uint8_t mode, uint8_t address) {
    return ok(hub(h) && note(true, "dlmode %u %#x", mode, address));
}
int HLVAPI hub_mcu_clock(HLV_HANDLE h, uint8_t clock) {
    return ok(hub(h) && note(true, "mcuclk %u", clock));
}
int HLVAPI hub_mem_write(HLV_HANDLE h, uint32_t address, const uint8_t* data, uint32_t length) {
    return ok(hub(h) && mem_write(address, data, length));
}
int HLVAPI hub_mem_read(HLV_HANDLE h, uint32_t address, uint8_t* buffer, uint32_t length) {
    return ok(hub(h) && mem_read(address, buffer, length));
}
int HLVAPI hub_phy_write(HLV_HANDLE h, uint8_t, uint8_t, uint16_t reg, const uint8_t* data, uint32_t) {
    return ok(hub(h) && phy_write(reg, data));
}
int HLVAPI hub_phy_read(HLV_HANDLE h, uint8_t, uint8_t, uint16_t reg, uint8_t* data, uint32_t) {
    return ok(hub(h) && phy_read(reg, data));
}

// The hub's SM-bus exports, each naming the chip's slave address.
int HLVAPI sm_vdcmd(HLV_HANDLE h, uint8_t on, uint8_t) {
    return ok(hub(h) && note(true, "vdcmd %u", on));
}
int HLVAPI sm_reset2rom(HLV_HANDLE h, uint8_t, uint8_t) {
    return ok(hub(h) && reset_to_rom());
}
int HLVAPI sm_erase(HLV_HANDLE h, uint8_t type, uint32_t, uint8_t) {
    return ok(hub(h) && erase("erase type", type));
}
int HLVAPI sm_write(HLV_HANDLE h, uint32_t address, const uint8_t* data, uint32_t length, uint8_t) {
    return ok(hub(h) && flash_write("write", address, data, length));
}
int HLVAPI sm_read(HLV_HANDLE h, uint32_t address, uint8_t* buffer, uint32_t length, uint8_t) {
    return ok(hub(h) && flash_read("read", address, buffer, length));
}
int HLVAPI sm_reset2flash(HLV_HANDLE h, uint8_t) {
    return ok(hub(h) && reset_to_flash());
}
int HLVAPI sm_ic_status(HLV_HANDLE h, uint8_t* buffer, uint32_t length, uint8_t) {
    return ok(hub(h) && ic_status("icstatus", buffer, length));
}
int HLVAPI sm_mcu_clock(HLV_HANDLE h, uint8_t clock, uint8_t) {
    return hub_mcu_clock(h, clock);
}
int HLVAPI sm_dl_slave(HLV_HANDLE h, uint8_t mode, uint8_t romAddr, uint8_t, uint8_t) {
    return hub_dl_slave(h, mode, romAddr);
}
int HLVAPI sm_dl_mode(HLV_HANDLE h, uint8_t mode, uint8_t address, uint8_t) {
    return hub_dl_mode(h, mode, address);
}
int HLVAPI sm_mem_write(HLV_HANDLE h, uint32_t address, const uint8_t* data, uint32_t length, uint8_t) {
    return hub_mem_write(h, address, data, length);
}
int HLVAPI sm_mem_read(HLV_HANDLE h, uint32_t address, uint8_t* buffer, uint32_t length, uint8_t) {
    return hub_mem_read(h, address, buffer, length);
}
int HLVAPI sm_crc(HLV_HANDLE h, uint8_t kind, uint32_t address, uint32_t length, uint8_t, uint8_t* reply) {
    return hub_crc(h, kind, address, length, reply);
}
int HLVAPI sm_select(HLV_HANDLE h, uint8_t type, uint8_t) {
    return ok(hub(h) && note(true, "select %u", type));
}

// The CC tool's VDM exports.
int HLVAPI vdm_vdcmd(HLV_HANDLE h, uint8_t on) {
    return sm_vdcmd(h, on, 0);
}
int HLVAPI vdm_reset2rom(HLV_HANDLE h, uint8_t) {
    return ok(hub(h) && reset_to_rom());
}
int HLVAPI vdm_erase(HLV_HANDLE h, uint32_t, uint8_t type) {
    return ok(hub(h) && erase("erase type", type));
}
int HLVAPI vdm_write(HLV_HANDLE h, uint32_t address, const uint8_t* data, uint32_t length) {
    return ok(hub(h) && flash_write("write", address, data, length));
}
int HLVAPI vdm_read(HLV_HANDLE h, uint32_t address, uint8_t* buffer, uint32_t length) {
    return ok(hub(h) && flash_read("read", address, buffer, length));
}
int HLVAPI vdm_reset2flash(HLV_HANDLE h) {
    return ok(hub(h) && reset_to_flash());
}
int HLVAPI vdm_ic_status(HLV_HANDLE h, uint8_t* buffer, uint32_t length) {
    return ok(hub(h) && ic_status("icstatus", buffer, length));
}
int HLVAPI vdm_select(HLV_HANDLE h, uint8_t type) {
    return sm_select(h, type, 0);
}
int HLVAPI vdm_phy_write(HLV_HANDLE h, uint16_t reg, const uint8_t* data, uint32_t) {
    return ok(hub(h) && phy_write(reg, data));
}
int HLVAPI vdm_phy_read(HLV_HANDLE h, uint16_t reg, uint8_t* data, uint32_t) {
    return ok(hub(h) && phy_read(reg, data));
}

// The USB PD firmware update.
int HLVAPI fw_id(HLV_HANDLE h) {
    return ok(hub(h) && chip().fwIdOk);
}
int HLVAPI pdfu_init(HLV_HANDLE h, const uint8_t* buffer, uint32_t length) {
    bool zeros = length == 8 && std::all_of(buffer, buffer + 8, [](uint8_t b) { return b == 0; });
    return ok(hub(h) && chip().pdfuInitOk && zeros);
}
int HLVAPI pdfu_data(HLV_HANDLE h, uint32_t offset, const uint8_t*, uint32_t length) {
    if (!hub(h)) return 1;
    FakeChip& c = chip();
    int index = static_cast<int>(c.pdfuData.size());
    c.pdfuData.emplace_back(offset, length);
    return ok(index != c.pdfuDataFailAt);
}
int HLVAPI pdfu_validate(HLV_HANDLE h) {
    return ok(hub(h) && chip().pdfuValidateOk);
}

// ---- the vendor commands as block transfers (the EC, SPB and PCH hosts):
// command, value word and data as the ROM loader takes them.

uint32_t bank_of(uint8_t command) {
    switch (command) {
    case 0x06:
    case 0x26:
        return 0x10000;
    case 0x13:
    case 0x33:
        return 0x20000;
    case 0x14:
    case 0x34:
        return 0x30000;
    default:
        return 0;
    }
}

bool vendor_out(uint8_t command, uint16_t value, const uint8_t* data, uint32_t length) {
    switch (command) {
    case 0x01: // vendor command mode, sent as the length, or the flash selection
        if ((value & 0xFF) == 0x04) return note(true, "select %u", value >> 8);
        return note(true, "vdcmd %u", length);
    case 0x02:
        return reset_to_rom();
    case 0x03: // the flash type is the length
        return erase("erase type", length);
    case 0x05:
        return reset_to_flash();
    case 0x10:
        return note(true, "dlmode %u %#x", value & 0xFF, value >> 8);
    case 0x18:
        return mem_write(value, data, length);
    case 0x04:
    case 0x06:
    case 0x13:
    case 0x14:
        return flash_write("write", bank_of(command) + value, data, length);
    default:
        return note(false, "vendor out %#x", command);
    }
}

bool vendor_in(uint8_t command, uint16_t value, uint8_t* buffer, uint32_t length) {
    switch (command) {
    case 0x3A:
        return ic_status("icstatus", buffer, length);
    case 0x35: // a bank's code CRC, the second bank in the value's high byte
        return code_crc(value & 0xFF, (value >> 8) ? CMpFlow::kCodeBankSize : 0, CMpFlow::kCodeBankSize,
                        buffer);
    case 0x38:
        return mem_read(value, buffer, length);
    case 0x10: // the download mode where it goes as a read
        return note(true, "dlmode %u %#x", value & 0xFF, value >> 8);
    case 0x24:
    case 0x26:
    case 0x33:
    case 0x34:
        return flash_read("read", bank_of(command) + value, buffer, length);
    default:
        return note(false, "vendor in %#x", command);
    }
}

// The PCH SM bus and the EC block exports share one shape.
int HLVAPI block_out(uint8_t, uint8_t command, uint16_t value, const uint8_t* data, uint32_t length,
                     uint32_t) {
    return ok(vendor_out(command, value, data, length));
}
int HLVAPI block_in(uint8_t, uint8_t command, uint16_t value, uint8_t* buffer, uint32_t length, uint32_t) {
    return ok(vendor_in(command, value, buffer, length));
}
int HLVAPI spb_out(uint8_t, uint8_t command, uint16_t value, const uint8_t* data, uint32_t length) {
    return ok(vendor_out(command, value, data, length));
}
int HLVAPI spb_in(uint8_t, uint8_t command, uint16_t value, uint8_t* buffer, uint32_t length) {
    return ok(vendor_in(command, value, buffer, length));
}
int HLVAPI spb_open() {
    if (!note(chip().openOk, "open spb")) return 1;
    new_operation();
    return 0;
}
int HLVAPI spb_close() {
    return ok(note(true, "close spb"));
}
HLV_HANDLE HLVAPI hid_open(uint32_t, uint16_t, uint16_t, uint8_t) {
    if (!note(chip().openOk, "open hid")) return 0;
    new_operation();
    return kHidHandle;
}
int HLVAPI hid_close(HLV_HANDLE h) {
    return ok(h == kHidHandle && note(true, "close hid"));
}

// The status (command 0x0E) and connect status (0x09) reads of the SPB
// driver and the T907 EC: a reply longer than the buffer is refused.
bool status_reply(uint8_t command, uint8_t* buffer, uint32_t* length) {
    const bool connect = command == 0x09;
    const std::vector<uint8_t>& reply = connect ? chip().connectReply : chip().statusReply;
    if (!note(chip().statusOk && reply.size() <= *length, connect ? "getconnect" : "getstatus")) return false;
    std::copy(reply.begin(), reply.end(), buffer);
    *length = static_cast<uint32_t>(reply.size());
    return true;
}
int HLVAPI spb_status(uint8_t, uint8_t command, const uint8_t*, uint32_t, uint8_t* buffer, uint32_t* length) {
    return ok(status_reply(command, buffer, length));
}
int HLVAPI t907_status(uint8_t, uint8_t, uint8_t command, const uint8_t*, uint32_t, uint8_t* buffer,
                       uint32_t* length, uint32_t, uint32_t, uint32_t) {
    return ok(status_reply(command, buffer, length));
}

// ---- the embedded controllers

// The QSK EC's block write: its reset to ROM, or the path it selects (the
// selector bytes at 6 and 7), which it takes when it answers.
int HLVAPI qsk_block_write(uint8_t, uint8_t command, const uint8_t* data, uint32_t length, uint32_t) {
    if (command == 0x02) return ok(reset_to_rom());
    const unsigned first = length > 7 ? data[6] : 0, second = length > 7 ? data[7] : 0;
    return ok(note(chip().ecInitOk, "qsk path %u %u", first, second));
}

// Every port write is recorded. An ACPI-style EC takes a read (0x80) or
// write (0x81) command, then the register on its data port, then the value
// for a write; a read's value comes back on the data port.
int HLVAPI port_write(uint16_t port, uint8_t value) {
    chip().portWrites.emplace_back(port, value);
    note(true, "port %#x 0x%02x", port, value);
    ChipRecord::EcPorts& ec = rec().wire.ec;
    if (value == kEcRead || value == kEcWrite) {
        ec = {port, 0, value, 0, 1};
    } else if (ec.stage == 1) {
        ec.dataPort = port;
        ec.reg = value;
        ec.stage = ec.command == kEcWrite ? 2 : 3;
    } else if (ec.stage == 2 && port == ec.dataPort) {
        chip().ecRegisters[ec.reg] = value;
        ec.stage = 0;
    }
    return 0;
}
// The command port answers its status; the EC answers no register when ecInitOk is false.
int HLVAPI port_read(uint16_t port, uint8_t* value) {
    ChipRecord::EcPorts& ec = rec().wire.ec;
    if (ec.stage != 3 || port != ec.dataPort) {
        *value = kEcOutputFull;
        return 0;
    }
    ec.stage = 0;
    if (!chip().ecInitOk) return 1;
    *value = chip().ecRegisters[ec.reg];
    return 0;
}

} // namespace

FakeChip* active_chip() {
    return g_record ? &g_record->chip : nullptr;
}

size_t ChipRecord::Count(const std::string& prefix) const {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

size_t ChipRecord::Find(const std::string& prefix, size_t from) const {
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0) return i;
    return std::string::npos;
}

void bind_fake_exports(CMpFlow& device, ChipRecord& record) {
    g_record = &record;
    g_device = &device;
    // clang-format off
    HubAccessTable& t = fields(device).m_Hlv;
    // The hub and its own exports (the USB leaf, and the SM-bus chip behind a switched slave address).
    t.MvHub_Open2 = hub_open;                t.MvHub_Close = hub_close;
    t.MvHub_Speed = hub_speed;               t.MvHub_GetAddrCheckSum = hub_checksum;
    t.MvHub_VdCmdEnable = hub_vdcmd;         t.MvHub_Status = hub_status;
    t.MvHub_GetICStatus = hub_ic_status;     t.MvHub_EraseFlash2 = hub_erase;
    t.MvHub_WriteFlash2 = hub_write;         t.MvHub_ReadFlash2 = hub_read;
    t.MvHub_ResetCode = hub_reset_code;      t.MvHub_FWReset = hub_fw_reset;
    t.MvHub_CheckCodeCRCValid = hub_crc;     t.MvHub_ChangeMCUClk = hub_mcu_clock;
    t.MvHub_SetDLSlaveAddr = hub_dl_slave;   t.MvHub_SetDLSlaveAddrSub = hub_dl_mode;
    t.MvHub_WriteMem = hub_mem_write;        t.MvHub_ReadMem = hub_mem_read;
    t.MvHub_PhyWrite = hub_phy_write;        t.MvHub_PhyRead = hub_phy_read;
    // The SM-bus cable: the hub's SM-bus exports.
    t.MvHub_SmbusVdCmdEnable2 = sm_vdcmd;    t.MvHub_SmbusReset2Rom2 = sm_reset2rom;
    t.MvHub_SmbusEraseFlash2 = sm_erase;     t.MvHub_SmbusWriteFlash2 = sm_write;
    t.MvHub_SmbusReadFlash2 = sm_read;       t.MvHub_SmbusReset2Flash2 = sm_reset2flash;
    t.MvHub_SmbusGetICStatus2 = sm_ic_status; t.MvHub_SmbusChangeMCUClk2 = sm_mcu_clock;
    t.MvHub_SmbusSetDLMode2 = sm_dl_slave;   t.MvHub_SmbusSetDLMode3 = sm_dl_mode;
    t.MvHub_SmbusWriteMemory = sm_mem_write; t.MvHub_SmbusReadMemory = sm_mem_read;
    t.MvHub_SmbusCheckCodeCRCValid = sm_crc; t.MvHub_SmbusSelectFlash = sm_select;
    // The CC tool: the VDM exports, and the PD 3.0 update.
    t.MvHub_VDMVdCmdEnable = vdm_vdcmd;      t.MvHub_VDMReset2Rom = vdm_reset2rom;
    t.MvHub_VDMReset2Rom2 = vdm_reset2rom;   t.MvHub_VDMEraseFlash2 = vdm_erase;
    t.MvHub_VDMWriteFlash = vdm_write;       t.MvHub_VDMReadFlash = vdm_read;
    t.MvHub_VDMReset2Flash = vdm_reset2flash; t.MvHub_VDMGetICStatus = vdm_ic_status;
    t.MvHub_VDMChangeMCUClk = hub_mcu_clock; t.MvHub_VDMSelectFlash = vdm_select;
    t.MvHub_VDMWriteAPhy = vdm_phy_write;    t.MvHub_VDMReadAPhy = vdm_phy_read;
    t.MvHub_PD3GetFWID = fw_id;              t.MvHub_PD3PDFUInit = pdfu_init;
    t.MvHub_PD3PDFUData = pdfu_data;         t.MvHub_PD3PDFUValidate = pdfu_validate;
    // The vendor blocks of the PCH SM bus, the SPB driver and the QSK and Brenvik ECs.
    t.MvHub_SmbusBlockOut = block_out;       t.MvHub_SmbusBlockIn = block_in;
    t.MvHub_ECSmbusBlockOut3 = block_out;    t.MvHub_ECSmbusBlockIn3 = block_in;
    t.MvHub_ECSmbusBlockOut5 = block_out;    t.MvHub_ECSmbusBlockIn5 = block_in;
    t.MvSpb_Open = spb_open;                 t.MvSpb_Close = spb_close;
    t.MvSpb_BlockOut = spb_out;              t.MvSpb_BlockIn = spb_in;
    t.MvHid_Open = hid_open;                 t.MvHid_Close = hid_close;
    // The status reads, the EC ports and the QSK EC's own block write.
    t.MvSpb_BlockIn2 = spb_status;           t.MvHub_ECSmbusBlockIn7_2 = t907_status;
    t.MvHub_WritePortUCHAR = port_write;     t.MvHub_ReadPortUCHAR = port_read;
    t.MvHub_ECSmbusBlockWrite3 = qsk_block_write;
    // clang-format on
}

void unbind_fake_exports(const ChipRecord& record) {
    if (g_record != &record) return;
    g_record = nullptr;
    g_device = nullptr;
}

} // namespace korvix::test
