// Test doubles for the command line: a recording device and the usage text.
#pragma once

#include "report/logger.h"
#include "report/messages.h"
#include "cli/cli_plan.h"
#include "report/console_writer.h"
#include "golden_usage.h"
#include "test_support/recorders.h"

#include <string>
#include <utility>
#include <vector>

namespace korvix::test {

class FakeDevice : public CliDevice {
  public:
    void Run(const CliPlan& plan) override {
        plans.push_back(plan);
        if (result) g_dwErrorCode = result;
    }
    uint32_t result = 0; // what the operation leaves in g_dwErrorCode
    std::vector<CliPlan> plans;
};

// The usage is written in two pieces; the first ends after the line of bus type 11.
inline std::pair<std::string, std::string> usage_pieces() {
    const std::string all = kGoldenUsage;
    const std::string last = "    11 - VLD EC(no cable), and slaveAddr needed\n";
    const size_t cut = all.find(last) + last.size();
    return {all.substr(0, cut), all.substr(cut)};
}

// True when writes from first on are exactly the usage: two green pieces.
inline bool is_usage(const std::vector<ConsoleWrite>& writes, size_t first) {
    const auto [head, tail] = usage_pieces();
    return writes.size() == first + 2 && writes[first].text == head && writes[first + 1].text == tail &&
           writes[first].color == ConsoleColor::Green && writes[first + 1].color == ConsoleColor::Green &&
           !writes[first].overwrite && !writes[first + 1].overwrite;
}

} // namespace korvix::test
