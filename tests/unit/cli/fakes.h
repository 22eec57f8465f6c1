// Test doubles for the command line: a recording console and a recording device.
#pragma once

#include "app/logger.h"
#include "app/messages.h"
#include "cli/cli_plan.h"
#include "cli/console_writer.h"

#include <string>
#include <vector>

namespace korvix::test {

struct ConsoleWrite {
    std::string text;
    ConsoleColor color;
    bool overwrite;
};

class FakeConsole : public ConsoleOutput {
  public:
    explicit FakeConsole(bool interactive = false) : interactive(interactive) { set_console_output(this); }
    ~FakeConsole() override { set_console_output(nullptr); }

    bool Interactive() override { return interactive; }
    int Write(const std::string& text, ConsoleColor color, bool overwrite) override {
        writes.push_back({text, color, overwrite});
        return static_cast<int>(text.size());
    }
    std::string All() const {
        std::string all;
        for (const ConsoleWrite& w : writes)
            all += w.text;
        return all;
    }

    bool interactive;
    std::vector<ConsoleWrite> writes;
};

class FakeDevice : public CliDevice {
  public:
    void Run(const CliPlan& plan) override {
        plans.push_back(plan);
        if (result) g_dwErrorCode = result;
    }
    uint32_t result = 0; // what the operation leaves in g_dwErrorCode
    std::vector<CliPlan> plans;
};

class TraceCapture : public TraceSink {
  public:
    TraceCapture() { set_trace_sink(this); }
    ~TraceCapture() override { set_trace_sink(nullptr); }
    void Write(const std::string& line) override { lines.push_back(line); }
    bool Has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// The usage text as users and scripts see it, byte for byte, in its two pieces.
inline const char* const kUsagePieces[2] = {
    "usage:\n"
    "-v -t type slaveAddr: Read the firmware version.\n"
    "-x -f flashType -t type slaveAddr(if needed) file.bin : Write the data in the binary file to FLASH\n"
    "-p -t type slaveAddr: Get Connector Status.\n"
    "  flashType can be one of the following values:\n"
    "    0  - Embedded Flash\n"
    "    1  - External SPI Flash\n"
    "  type can be one of the following values:\n"
    "    0  - SM Bus(SM bus cable), and slaveAddr needed\n"
    "    1  - USB BillBoard(C to A cable)\n"
    "    2  - TypeC CC(CC cable)\n"
    "    3  - PCH embedded SM bus(no cable), and slaveAddr needed\n"
    "    4  - SPB SM Bus(no cable), and slaveAddr needed\n"
    "    5  - TARN EC(no cable), and slaveAddr needed\n"
    "    6  - T907 USB BillBoard(C to A cable)\n"
    "    7  - QSK EC(no cable), and slaveAddr needed\n"
    "    8  - T907 EC I2C(no cable), and slaveAddr needed\n"
    "    9  - QSK USB BillBoard(C to A cable)\n"
    "    10 - BRENVIK EC(no cable), and slaveAddr needed\n"
    "    11 - VLD EC(no cable), and slaveAddr needed\n",
    "    12 - KX220 EC I2C(no cable), and slaveAddr needed\n"
    "    13 - ITE PCH SM Bus(no cable), and slaveAddr needed\n"
    "    14 - HID to I2C(no cable), and slaveAddr needed\n"
    "    15 - Pellam EC(no cable), and slaveAddr needed\n"
    "    16 - Sarvo EC(no cable), and slaveAddr needed\n"
    "    17 - Grelo EC(no cable), and slaveAddr needed\n"
    "    18 - Fenna EC(no cable), and slaveAddr needed\n"
    "    19 - Doruvan EC(no cable), and slaveAddr needed\n"
    "    20 - Calvex EC(no cable), and slaveAddr needed\n"
    "    21 - Ostra PCH SM Bus(no cable), and slaveAddr needed\n"
    "    22 - Ostra Belvo SPB SM Bus(no cable), and slaveAddr needed\n"
    "    23 - Ostra QL22M SPB SM Bus(no cable), and slaveAddr needed\n"
    "for example:\n"
    "\tKorvix.exe -v -t 0 0xD4\n"
    "\tKorvix.exe -x -f 0 -t 0 0xD4 file.bin\n",
};

inline std::string usage_text() {
    return std::string(kUsagePieces[0]) + kUsagePieces[1];
}

// True when writes from first on are exactly the usage: two green pieces.
inline bool is_usage(const std::vector<ConsoleWrite>& writes, size_t first) {
    return writes.size() == first + 2 && writes[first].text == kUsagePieces[0] &&
           writes[first + 1].text == kUsagePieces[1] && writes[first].color == ConsoleColor::Green &&
           writes[first + 1].color == ConsoleColor::Green && !writes[first].overwrite &&
           !writes[first + 1].overwrite;
}

} // namespace korvix::test
