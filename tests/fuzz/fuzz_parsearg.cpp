// The command-line parser: any line, under the Windows rules and the Linux
// rules, with the firmware file present or not; a recognised line is then run
// against a device that only records. Invariants: a recognised line has a
// command; a line that is not run leaves a failure in g_dwErrorCode.
#include "report/messages.h"
#include "report/console_writer.h"
#include "cli/parsearg.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace korvix;

namespace {

class NullConsole : public ConsoleOutput {
  public:
    bool Interactive() override { return false; }
    int Write(const std::string& text, ConsoleColor, bool) override { return static_cast<int>(text.size()); }
};

class RecordingDevice : public CliDevice {
  public:
    void Run(const CliPlan& plan) override {
        ++runs;
        path = plan.path;
    }
    int runs = 0;
    std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static NullConsole console;
    set_console_output(&console);
    const uint8_t mode = data[0];
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

    CliSystem system;
    system.separator = (mode & 1) ? '/' : '\\';
    system.program_dir = (mode & 1) ? "/opt/korvix/" : "C:\\Korvix\\";
    const bool present = mode & 2;
    system.is_file = [present](const std::string& path) { return present && !path.empty(); };

    g_dwErrorCode = 0;
    CParseArg parser(system);
    const int recognised = parser.Parse_Arg(line);
    if (recognised != 0 && recognised != 1) fuzz::fail("Parse_Arg result");
    if (recognised && parser.m_byCommand == 0xFF) fuzz::fail("recognised line without a command");
    if (recognised && !std::strchr("SCUIRVPXEHB", parser.m_byCommand)) fuzz::fail("unknown command code");
    if (!recognised && g_dwErrorCode == 0) fuzz::fail("a line that runs nothing ends without a failure");
    if (recognised) {
        RecordingDevice device;
        if (parser.Excute_Arg(device) != 0) fuzz::fail("Excute_Arg result");
        if (device.runs > 1) fuzz::fail("more than one operation");
    }
    set_console_output(nullptr);
    return 0;
}
