// The ids a scripted IC status answers, each low byte first at its place in
// the status block (src/hubaccess/ic_status.h).
#pragma once

#include "flow/chip_quirks.h"
#include "hubaccess/ic_status.h"

#include <cstdint>

namespace korvix::test {

template <typename Status> void set_product_id(Status& status, uint16_t product) {
    status[ic_status::kPidLow] = static_cast<uint8_t>(product);
    status[ic_status::kPidHigh] = static_cast<uint8_t>(product >> 8);
}

template <typename Status> void set_vendor_id(Status& status, uint16_t vendor) {
    status[ic_status::kVidLow] = static_cast<uint8_t>(vendor);
    status[ic_status::kVidHigh] = static_cast<uint8_t>(vendor >> 8);
}

} // namespace korvix::test
