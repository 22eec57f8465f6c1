// Helpers shared by the flash leaves' sources.
#pragma once

#include "flow/mpflow.h"
#include "settings/ictypeini.h"

#include <cstdint>

namespace korvix::detail {

// The flash address of a chip that runs from an alternate bank.
inline uint32_t bank_flash_address(const uint8_t* status) {
    return static_cast<uint32_t>(0x10 - status[ic_status::kBank]) << 13;
}

// "Current FwVersion is (major.minor)!" in red.
void print_fw_version(uint32_t version);

} // namespace korvix::detail
