// Helpers shared by the flash leaves' sources.
#pragma once

#include "flow/mpflow.h"
#include "settings/ictypeini.h"

#include <cstdint>

namespace korvix::detail {

// The product id word of an IC status, low byte first.
inline uint16_t product_word(const uint8_t* status) {
    return static_cast<uint16_t>(status[ic_status::kPidLow] | (status[ic_status::kPidHigh] << 8));
}
inline bool product_class_a(const uint8_t* status) {
    uint16_t w = product_word(status);
    return w == 0x7300 || w == 0x0073;
}
inline bool product_class_b(const uint8_t* status) {
    uint16_t w = product_word(status);
    return w == 0x7340 || w == 0x4073 || (w == 0x7350 && status[ic_status::kMode] == 0);
}
// The flash address of a chip that runs from an alternate bank.
inline uint32_t bank_flash_address(const uint8_t* status) {
    return static_cast<uint32_t>(0x10 - status[14]) << 13;
}

// "Current FwVersion is (major.minor)!" in red.
void print_fw_version(uint32_t version);

} // namespace korvix::detail
