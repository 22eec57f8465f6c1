// Layout of the 20-byte IC status block every chip answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvix {

// The vendor id of the chips (also the vendor command value, low byte first).
inline constexpr uint16_t kChipVendor = 0x3A27;

namespace ic_status {
inline constexpr uint32_t kSize = 20;
inline constexpr size_t kFwMajor = 0; // 0 while the ROM loader runs
// Its low two bits: the code runs from one of the flash's banks (see kBank).
inline constexpr uint8_t kBankBits = 0x03;
inline constexpr size_t kMode = 2; // the ROM flag of the 7300 and 734x families
inline constexpr uint8_t kModeRom = 0;
inline constexpr uint8_t kModeFlash = 1;
inline constexpr size_t kFwHigh = 3;
inline constexpr size_t kFwLow = 4;
inline constexpr size_t kVidLow = 9;
inline constexpr size_t kVidHigh = 10;
inline constexpr size_t kPidLow = 11;
inline constexpr size_t kPidHigh = 12;
inline constexpr size_t kFlags = 13;
inline constexpr uint8_t kFlagNoReset2Rom = 0x02;
inline constexpr uint8_t kFlagNoVerify = 0x04;
// Which 8 KiB block the running bank starts at, counted down from 16.
inline constexpr size_t kBank = 14;

// The chip answers from its ROM loader (its firmware would name a version).
inline bool in_rom_loader(const uint8_t* status) {
    return status[kFwMajor] == 0;
}
// The firmware says it needs no reset to ROM.
inline bool says_no_reset2rom(const uint8_t* status) {
    return (status[kFlags] & kFlagNoReset2Rom) != 0;
}

// The firmware version value of a status block: byte 0 << 16, byte 3 << 8, byte 4.
inline uint32_t fw_version(const uint8_t* status) {
    return (uint32_t{status[kFwMajor]} << 16) | (uint32_t{status[kFwHigh]} << 8) | status[kFwLow];
}

// A firmware version as it is shown: "high.low" from bits 8 to 15 and 0 to 7.
inline std::string fw_version_text(uint32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>((version >> 8) & 0xFF),
                  static_cast<int>(version & 0xFF));
    return text;
}

// The line that reports a version read: "Current FwVersion is (high.low)!".
inline std::string current_fw_version_line(uint32_t version) {
    return "Current FwVersion is (" + fw_version_text(version) + ")!";
}

// The firmware version a status block names: "ROM code" while the ROM loader
// answers, else "high.low"; empty when the block is too short to say.
inline std::string version_text(const uint8_t* status, size_t length) {
    if (length <= kFwLow) return {};
    if (in_rom_loader(status)) return "ROM code";
    return fw_version_text(fw_version(status));
}
} // namespace ic_status

} // namespace korvix
