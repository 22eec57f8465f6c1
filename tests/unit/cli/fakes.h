// Test doubles for the command line: a recording console and a recording device.
#pragma once

#include "report/logger.h"
#include "report/messages.h"
#include "cli/cli_plan.h"
#include "report/console_writer.h"
#include "golden_usage.h"

#include <string>
#include <utility>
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
