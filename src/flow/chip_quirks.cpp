#include "flow/chip_quirks.h"

#include "flow/ic_status.h"

namespace korvix {

ChipQuirks chip_quirks(const uint8_t* status) {
    const uint16_t product =
        static_cast<uint16_t>(status[ic_status::kPidLow] | (status[ic_status::kPidHigh] << 8));
    const uint16_t vendor =
        static_cast<uint16_t>(status[ic_status::kVidLow] | (status[ic_status::kVidHigh] << 8));
    const uint8_t mode = status[ic_status::kMode];
    // Some ROM loaders answer the product id with its bytes swapped.
    const bool p7300 = product == 0x7300 || product == 0x0073;
    const bool p7340 = product == 0x7340 || product == 0x4073;

    ChipQuirks q;
    q.resetAddressWindow = p7300 && mode == 1;
    q.tagWithImageInRom = (p7300 || p7340 || product == 0x7350) && mode == 0;
    q.eecsPullUpInRom = product == 0x7340 && vendor == 0x3A27 && mode == 0;
    q.twoFlashes = product == 0x7359 && mode == 0;
    q.ignoresNoReset2RomFlag = q.twoFlashes;
    return q;
}

bool qsk_second_path(uint32_t icPid) {
    return (icPid & 0xFFF0) == 0x7350;
}

} // namespace korvix
