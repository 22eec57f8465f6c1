// What the simulated hardware looks like: identities, initial state, faults.
// Read from the INI file named by KORVIX_SIM; every key that is missing takes
// the value of the default scenario.
#pragma once

#include "model/wire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvix::sim {

// One chip with a ROM loader and a flash: the PD controller, or the USB
// device (hub, CC tool or Billboard) that has its own flash.
struct ChipSettings {
    uint8_t slave = 0xD4;
    uint16_t productId = 0x7320;
    uint8_t status0 = 0x01; // IC status byte 0 while the flash firmware runs
    uint8_t status2 = 0;
    uint8_t status13 = 0;
    uint8_t status14 = 0;
    uint32_t flashSize = 0x40000;
    std::string flashFile;        // initial flash when the state folder holds none
    std::vector<uint8_t> status;  // answer to the status query (command 0x0E)
    std::vector<uint8_t> connect; // answer to the connect status query (command 0x09)
};

// How long a flash takes: erasing in steps of eraseBlock bytes (0: the whole
// flash at once), programming in pages, where the first byte a write puts
// into a page costs firstNs and each further byte byteNs.
struct FlashTiming {
    uint32_t eraseBlock = 0;
    uint32_t eraseMs = 0;
    uint32_t page = 256;
    uint32_t firstNs = 0;
    uint32_t byteNs = 0;
};

// The chips' own time. Defaults from public datasheets (docs/simulator.md):
// an SPI NOR flash (Winbond W25Q16BV, typical: 64 KiB block erase 150 ms,
// first byte of a page 20 us, each further byte 2.5 us) and an embedded flash
// (STM32F030: mass erase 20 ms, the least of its 20 to 40 ms; programming by
// half-word 53.5 us, typical).
struct ChipTiming {
    FlashTiming spi{65536, 150, 256, 20000, 2500};
    FlashTiming embedded{0, 20, 2, 53500, 0};
    uint32_t resetMs = 10; // from a reset until the chip takes commands again
};

struct Scenario {
    std::string path;     // scenario file, empty for the default scenario
    std::string stateDir; // persistent flash files
    std::string traceFile;
    // The trace also notes what each chip did (erase, write, read, resets) as
    // "# chip" lines before the call that made it do so.
    bool chipEvents = false;
    // "[Section] Key" of each entry of the file the simulator does not know.
    std::vector<std::string> unknownKeys;
    // Where the run's virtual clock totals go, one line per library lifetime.
    std::string summaryFile;
    WireRates rates;
    ChipTiming timing;
    // How long a library call that takes no time-out polls a busy chip.
    uint32_t pollLimitMs = 30000;

    ChipSettings controller;
    ChipSettings usbDevice;
    // A second controller on the same SM bus (two-device updates).
    bool controller2Present = true;
    ChipSettings controller2;

    // The hub / CC tool / Billboard device on USB.
    bool hubPresent = true;
    bool billboard = true;  // the same device is also reachable through the dummy driver
    uint32_t hubIndex = 0;  // open index of the device; lower indices are other hubs
    uint8_t otherSpeed = 1; // speed the other hubs report
    uint16_t hubVendorId = 0x3A27;
    uint16_t hubProductId = 0x0311;
    uint16_t hubFwVersion = 0x8888;
    uint8_t pdMode = 0;          // hub status byte 14
    uint8_t speed = 2;           // 1 full, 2 high, 3 super
    uint32_t reconnectOpens = 2; // failed opens after a reset before the device is back
    uint32_t reconnectMs = 120;  // and virtual time from the reset (USB attach debounce and reset)

    uint16_t hidVendorId = 0x03F0;
    uint16_t hidProductId = 0x0B51;

    uint32_t padValue = 0x00000200; // PCH bridge pads in physical memory

    // Faults.
    std::string failExport;
    uint32_t failAt = 1;
    uint32_t failCount = 1; // 0: every call from failAt on
    int64_t corruptRead = -1;
    int64_t corruptWrite = -1; // flash address whose byte is stored with its lowest bit flipped
    uint32_t failCall = 0;     // first failing call counted over every export, 0: none
    uint32_t exitAt = 0;       // the process ends at this export call (power cut), 0: never
    bool noReconnect = false;
    // One call of stallExport (its stallAt-th) answers only after stallMs of
    // real time: a chip that holds an update in one step, for tests that
    // act during that step.
    std::string stallExport;
    uint32_t stallAt = 1;
    uint32_t stallMs = 0;
};

// Default scenario with its state folder "sim-state" in libDir.
Scenario default_scenario(const std::string& libDir);
// Reads path over the default scenario. Relative paths in the file are taken
// from the file's own folder. A missing file gives the default scenario.
Scenario load_scenario(const std::string& path, const std::string& libDir);
// The scenario of this process: KORVIX_SIM, or the default one.
Scenario scenario_from_environment(const std::string& libDir);

// "01 02 0xA0,3" style byte lists.
std::vector<uint8_t> parse_bytes(const std::string& text);

} // namespace korvix::sim
