// A scenario whose state folder lives in a fresh temporary folder.
#pragma once

#include "model/chip.h"
#include "model/scenario.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvix::test {

// A chip that takes no time of its own: the chip and its erase, programming,
// reset and reconnection are at once.
inline sim::ChipTiming instant_chip() {
    sim::ChipTiming t;
    t.spi = t.embedded = sim::FlashTiming{};
    t.resetMs = 0;
    return t;
}

// The protocol tests need no time of the chip's own; the clock tests set the
// time they test.
inline sim::Scenario temp_scenario(const TempDir& dir) {
    sim::Scenario s = sim::default_scenario(dir.dir());
    s.stateDir = dir.file("state");
    s.timing = instant_chip();
    s.reconnectMs = 0;
    return s;
}

// An image of n bytes with a tag block at tagAt (none when tagAt >= n) and version major.minor.
inline std::vector<uint8_t> make_image(size_t n, size_t tagAt, uint8_t major, uint8_t minor) {
    std::vector<uint8_t> image(n);
    for (size_t i = 0; i < n; ++i)
        image[i] = static_cast<uint8_t>(0x10 + (i % 0x60));
    if (tagAt + 1 < n) {
        image[tagAt] = 0x55;
        image[tagAt + 1] = 0xAA;
    }
    if (n > 0x7F3E) {
        image[0x7F3E] = major;
        image[0x7F3D] = minor;
    }
    return image;
}

// The SM-bus framing of a vendor command: value16 low, high, length, data.
inline std::vector<uint8_t> packet(uint16_t value, uint8_t length, std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> p(3 + data.size());
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = length;
    for (size_t i = 0; i < data.size(); ++i)
        p[3 + i] = data[i];
    return p;
}

} // namespace korvix::test
