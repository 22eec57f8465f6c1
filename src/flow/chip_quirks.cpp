#include "flow/chip_quirks.h"

#include "hubaccess/ic_status.h"

namespace korvix {

ChipQuirks chip_quirks(const uint8_t* status) {
    const uint16_t product =
        static_cast<uint16_t>(status[ic_status::kPidLow] | (status[ic_status::kPidHigh] << 8));
    const uint16_t vendor =
        static_cast<uint16_t>(status[ic_status::kVidLow] | (status[ic_status::kVidHigh] << 8));
    const uint8_t mode = status[ic_status::kMode];
    // Some ROM loaders answer the product id with its bytes swapped.
    auto is = [product](uint16_t id) { return product == id || product == byteswap16(id); };
    const bool rom = mode == ic_status::kModeRom;

    ChipQuirks q;
    q.resetAddressWindow = is(kProduct7300) && mode == ic_status::kModeFlash;
    q.tagWithImageInRom = (is(kProduct7300) || is(kProduct7340) || product == kProduct7350) && rom;
    q.eecsPullUpInRom = product == kProduct7340 && vendor == kChipVendor && rom;
    q.twoFlashes = product == kProduct7359 && rom;
    q.ignoresNoReset2RomFlag = q.twoFlashes;
    return q;
}

ChipState chip_state(const uint8_t* status) {
    ChipState c;
    c.quirks = chip_quirks(status);
    c.runsFromBank = (status[ic_status::kFwMajor] & ic_status::kBankBits) != 0;
    c.noVerify = (status[ic_status::kFlags] & ic_status::kFlagNoVerify) != 0;
    // Decided here once, for the update's plan and for the reset step alike.
    c.noReset2Rom = ic_status::says_no_reset2rom(status) && !c.quirks.ignoresNoReset2RomFlag;
    return c;
}

bool qsk_second_path(uint32_t icPid) {
    return (icPid & 0xFFF0) == kProduct7350;
}

} // namespace korvix
