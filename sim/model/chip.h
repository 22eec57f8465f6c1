// A chip with a ROM loader and a flash, as the vendor protocol sees it: the PD
// controller behind the SM bus, or the flash of the USB device.
//
// The chip keeps its flash in <stateDir>/<name>.bin, written through on every
// change, and its run state and programmed areas in <name>.state.
#pragma once

#include "model/scenario.h"
#include "model/wire.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvix::sim {

// Position of the tag block: the last 256-byte block, counted back from the
// end, that begins 0x55 0xAA or 0xAA 0x55.
std::optional<size_t> find_image_tag(const uint8_t* data, size_t size);

// The default flash content: a 32 KiB firmware 1.0 image with its tag block at 0x7F00.
std::vector<uint8_t> default_image();

// SM-bus vendor protocol.
namespace cmd {
constexpr uint8_t Enable = 0x01; // also select flash, by value16
constexpr uint8_t ResetToRom = 0x02;
constexpr uint8_t Erase = 0x03;
constexpr uint8_t Write0 = 0x04, Write1 = 0x06, Write2 = 0x13, Write3 = 0x14;
constexpr uint8_t ResetToFlash = 0x05;
constexpr uint8_t PortControl = 0x08;
constexpr uint8_t ConnectStatus = 0x09;
constexpr uint8_t Status = 0x0E;
constexpr uint8_t DownloadMode = 0x10;
constexpr uint8_t WriteMemory = 0x18;
constexpr uint8_t Read0 = 0x24, Read1 = 0x26, Read2 = 0x33, Read3 = 0x34;
constexpr uint8_t CrcCheck = 0x35;
constexpr uint8_t ReadMemory = 0x38;
constexpr uint8_t IcStatus = 0x3A;
constexpr uint8_t BlockRead = 0x80;
} // namespace cmd

// Flash data commands: their transfers are the floor of an update's wire time.
constexpr bool is_write_command(uint8_t c) {
    return c == cmd::Write0 || c == cmd::Write1 || c == cmd::Write2 || c == cmd::Write3;
}
constexpr bool is_read_command(uint8_t c) {
    return c == cmd::Read0 || c == cmd::Read1 || c == cmd::Read2 || c == cmd::Read3;
}

constexpr uint16_t kVendorValue = 0x3A27;
constexpr uint8_t kStatusDone = 0x01;
constexpr uint8_t kStatusError = 0x03;
// A chip still erasing or programming answers a status poll with bit 0 clear.
constexpr uint8_t kStatusBusy = 0x00;
constexpr size_t kMaxWriteBlock = 29;
constexpr size_t kMaxReadBlock = 31;
constexpr size_t kSmBusBlock = 32;
constexpr size_t kIcStatusSize = 20;
constexpr uint32_t kMemorySize = 0x10000;
// Programmed areas never reach across a bank: each bank holds an image of its own.
constexpr uint32_t kBankSize = 0x20000;

class Chip {
  public:
    struct Segment {
        uint32_t begin = 0;
        uint32_t end = 0;
        uint64_t seq = 0; // order of the last write into it
    };

    // stateDir empty: nothing is persisted.
    // corruptRead / corruptWrite: flash address whose byte is read back or
    // stored with its lowest bit flipped, -1 for none.
    Chip(std::string name, ChipSettings settings, std::string stateDir, int64_t corruptRead,
         int64_t corruptWrite = -1);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // The chip takes time of its own on this clock; without one it is done at once.
    void SetClock(const VirtualClock* clock, const ChipTiming& timing);
    // Told what the chip does to its flash and its run state, as it does it.
    void SetEventSink(std::function<void(const std::string&)> sink) { m_events = std::move(sink); }
    // Nanoseconds its last erase or write still needs; 0 when it is done.
    uint64_t BusyNs() const;
    // True while it restarts after a reset and takes no command.
    bool Restarting() const;

    const ChipSettings& Settings() const { return m_settings; }
    bool Running() const { return m_running; }
    uint8_t EnableMode() const { return m_enable; }
    uint16_t RunningVersion() const { return m_version; }
    uint32_t RunningBase() const { return m_base; }
    const std::vector<uint8_t>& Flash() const { return m_flash; }
    const std::vector<Segment>& Segments() const { return m_segments; }
    const std::vector<uint8_t>& Memory() const { return m_memory; }
    uint8_t SelectedFlash() const { return m_selectedFlash; }
    uint8_t DlMode() const { return m_dlMode; }
    uint8_t DlRomAddr() const { return m_dlRomAddr; }
    uint8_t Clock() const { return m_clock; }
    uint8_t LastResetFlags() const { return m_resetFlags; }
    const std::vector<uint8_t>& PortControlData() const { return m_portControl; }
    // Why the last refused request was refused.
    const std::string& LastError() const { return m_error; }

    bool Answers(uint8_t slave) const;

    // Vendor operations; false when refused.
    bool Enable(uint8_t mode);
    bool SelectFlash(uint8_t type);
    bool ResetToRom(uint8_t flags);
    bool ResetToFlash();
    // Restart without a vendor command (power cycle, software reset).
    void Reboot();
    // The host that enabled the vendor commands is gone (the USB device dropped off the bus).
    void DropVendorMode() { m_enable = 0; }
    bool Erase(uint8_t type);
    bool Write(uint32_t address, const uint8_t* data, size_t n);
    bool Read(uint32_t address, uint8_t* out, size_t n);
    bool SetDlMode(uint8_t mode, uint8_t romAddr);
    bool WriteMemory(uint32_t address, const uint8_t* data, size_t n);
    bool ReadMemory(uint32_t address, uint8_t* out, size_t n);
    bool CheckCrc(uint32_t address, uint32_t length, uint8_t& reply);
    bool IcStatus(uint8_t* out, size_t n);
    bool ChangeClock(uint8_t value);
    // Status (0x0E) and connect status (0x09) queries: request bytes, answer.
    bool Query(uint8_t command, const uint8_t* out, size_t outLength, std::vector<uint8_t>& reply);
    // Whole-image programming of the PD firmware update: erase, write at 0 in
    // blocks (CorruptWrite applies), restart; false when the image or what
    // was programmed of it holds no valid tag block.
    bool Program(const std::vector<uint8_t>& image);

    // SM-bus transactions: block write {value16 lo, hi, length, data},
    // receive byte (status), block read (command 0x80) of the prepared answer.
    bool SmBlockWrite(uint8_t command, const uint8_t* bytes, size_t n);
    uint8_t SmReceiveByte() const { return BusyNs() ? kStatusBusy : m_smStatus; }
    bool SmBlockRead(uint8_t command, uint8_t* out, size_t n);

    // Writes the run state file.
    void SaveState();

    // Power to the chip dropped and came back: it starts over from its flash.
    void Restart();

  private:
    bool Refuse(std::string why);
    void Event(const char* what, uint32_t address = 0, size_t n = 0) const;
    // Refuses what while the chip is busy or restarting.
    bool Ready(const char* what);
    bool NeedEnabled(const char* what);
    uint64_t NowNs() const { return m_time ? m_time->Totals().NowNs() : 0; }
    // The flash the chip works on: the last erase's or selection's type (0 embedded, 1 SPI).
    const FlashTiming& Timing() const { return m_flashKind ? m_timing.spi : m_timing.embedded; }
    uint64_t EraseNs() const;
    uint64_t ProgramNs(uint32_t address, size_t n) const;
    // The chip works for ns more, after whatever it still does.
    void Occupy(uint64_t ns);
    void StartRestart();
    bool InFlash(uint32_t address, size_t n);
    void MarkProgrammed(uint32_t begin, uint32_t end, bool clearOnly = false);
    // Whether area s and the write [begin, end) are one area: they touch, or
    // since a full erase only erased bytes lie between them.
    bool Joins(const Segment& s, uint32_t begin, uint32_t end) const;
    void Boot();
    void LoadInitial();
    // Puts bytes into the flash as programming does: CorruptWrite applies.
    void Store(uint32_t address, const uint8_t* data, size_t n);
    void WriteThrough(uint32_t address, size_t n);
    void WriteWhole();
    bool Command(uint8_t command, uint16_t value, uint8_t length, const uint8_t* data, size_t n);

    std::string m_name;
    ChipSettings m_settings;
    std::function<void(const std::string&)> m_events;
    std::string m_flashPath;
    std::string m_statePath;
    int64_t m_corruptRead;
    int64_t m_corruptWrite;
    std::FILE* m_file = nullptr;
    std::FILE* m_stateFile = nullptr;
    size_t m_stateSize = 0; // bytes in the state file

    std::vector<uint8_t> m_flash;
    std::vector<Segment> m_segments;
    uint64_t m_seq = 0;
    bool m_erased = false; // the areas were all written since a full erase
    bool m_running = false;
    uint32_t m_base = 0;
    uint16_t m_version = 0;

    std::vector<uint8_t> m_memory;
    uint8_t m_enable = 0;
    uint8_t m_selectedFlash = 0;
    uint8_t m_dlMode = 0;
    uint8_t m_dlRomAddr = 0;
    uint8_t m_clock = 0;
    uint8_t m_resetFlags = 0;
    std::vector<uint8_t> m_portControl;

    uint8_t m_smStatus = 0;
    bool m_replyReady = false;
    std::vector<uint8_t> m_reply;
    std::string m_error;

    const VirtualClock* m_time = nullptr;
    ChipTiming m_timing;
    uint8_t m_flashKind = 0;
    uint64_t m_busyUntilNs = 0;
    uint64_t m_restartUntilNs = 0;
};

} // namespace korvix::sim
