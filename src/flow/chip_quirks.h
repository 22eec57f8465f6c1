// What some products need beyond the download protocol. The flows test these
// flags, never a product id: a new quirk is one flag here and one case in
// chip_quirks().
#pragma once

#include "hubaccess/ic_status.h"

#include <cstdint>

namespace korvix {

// The product ids the quirks name, as the IC status word reads them.
inline constexpr uint16_t kProduct7300 = 0x7300;
inline constexpr uint16_t kProduct7340 = 0x7340;
inline constexpr uint16_t kProduct7350 = 0x7350;
inline constexpr uint16_t kProduct7359 = 0x7359;

constexpr uint16_t byteswap16(uint16_t v) {
    return static_cast<uint16_t>((v << 8) | (v >> 8));
}

struct ChipQuirks {
    // Runs its flash code from an address window (product 0x7300 in mode 1):
    // the reset address registers are cleared before the write and verify.
    bool resetAddressWindow = false;
    // Its ROM loader takes the tag with the image (products 0x7300, 0x7340 and
    // 0x7350 in mode 0): nothing is held back to write last.
    bool tagWithImageInRom = false;
    // Its ROM loader needs the EE-CS line pulled up before flash access
    // (product 0x7340 of vendor 0x3A27 in mode 0).
    bool eecsPullUpInRom = false;
    // Two flashes, written one after the other (product 0x7359 in mode 0).
    bool twoFlashes = false;
    // Sets the no-reset-to-ROM flag without meaning it (the same product).
    bool ignoresNoReset2RomFlag = false;
};

// The quirks of the chip that answered this 20-byte IC status.
ChipQuirks chip_quirks(const uint8_t* status);

// What one IC status read says about the chip, each thing named once.
struct ChipState {
    ChipQuirks quirks;
    bool runsFromBank = false; // the firmware runs from a bank (kBank says which)
    bool noVerify = false;     // the chip asks for no read-back
    bool noReset2Rom = false;  // the chip says it needs no reset to ROM, and means it
};
ChipState chip_state(const uint8_t* status);

// The bridge of the QSK notebooks selects its second path for the 0x735x
// family, named by the configured IC PID.
bool qsk_second_path(uint32_t icPid);

} // namespace korvix
