// The command-line parser: any line, under the Windows rules and the Linux
// rules, with the firmware file present or not; a recognised line is then run
// against a device that only records. A second form builds well-formed
// commands around number words taken from the input, so the numbers get the
// fuzzer's attention. Invariants: a recognised line has one known command; a
// line that is not run leaves a failure in g_dwErrorCode; an accepted slave
// address is a byte; the same line with another operation in front is refused;
// a built command is accepted exactly when its numbers are bytes, and carries
// their values.
#include "cli/parsearg.h"
#include "fuzz/fuzz_support.h"
#include "hubaccess/bus_types.h"
#include "report/console_writer.h"
#include "report/messages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace korvix;

namespace {

class NullConsole : public ConsoleOutput {
  public:
    bool Interactive() override { return false; }
    int Write(const std::string& text, ConsoleColor, bool) override { return static_cast<int>(text.size()); }
};

class RecordingDevice : public CliDevice {
  public:
    void Run(const CliPlan&) override { ++runs; }
    int runs = 0;
};

// The operation options in the parser's order of precedence, with their command.
struct Operation {
    const char* option;
    char command;
};
constexpr Operation kOperations[] = {{"-s", 'S'}, {"-c", 'C'}, {"-u", 'U'}, {"-i", 'I'},  {"-r", 'R'},
                                     {"-v", 'V'}, {"-p", 'P'}, {"-x", 'X'}, {"-ea", 'E'}, {"-vea", 'V'}};

CliSystem make_system(uint8_t mode) {
    CliSystem system;
    system.separator = (mode & 1) ? '/' : '\\';
    system.program_dir = (mode & 1) ? "/opt/korvix/" : "C:\\Korvix\\";
    const bool present = mode & 2;
    system.is_file = [present](const std::string& path) { return present && !path.empty(); };
    return system;
}

struct Parsed {
    int recognised;
    CParseArg parser;
};

Parsed parse(const CliSystem& system, const std::string& line) {
    g_dwErrorCode = 0;
    Parsed p{0, CParseArg(system)};
    p.recognised = p.parser.Parse_Arg(line);
    if (p.recognised != 0 && p.recognised != 1) fuzz::fail("Parse_Arg result");
    if (!p.recognised && g_dwErrorCode == 0) fuzz::fail("a line that runs nothing ends without a failure");
    return p;
}

// A whole word of digits, or "0x" and hexadecimal digits, whose value is at most 0xFF.
std::optional<uint32_t> byte_value(const std::string& word, bool hexAllowed) {
    size_t at = 0;
    int base = 10;
    if (hexAllowed && word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        at = 2;
        base = 16;
    }
    if (at >= word.size()) return std::nullopt;
    uint32_t value = 0;
    for (; at < word.size(); ++at) {
        const char c = word[at];
        const char* digits = "0123456789abcdef";
        const char* d = std::strchr(digits, (c >= 'A' && c <= 'F') ? c - 'A' + 'a' : c);
        if (c == 0 || !d || d - digits >= base) return std::nullopt;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d - digits);
        if (value > 0xFF) return std::nullopt;
    }
    return value;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void check_line(uint8_t mode, const std::string& line) {
    const CliSystem system = make_system(mode);
    Parsed p = parse(system, line);
    if (!p.recognised) return;
    const uint8_t command = p.parser.m_byCommand;
    if (!std::strchr("SCUIRVPXEHB", command) || command == 0) fuzz::fail("unknown command code");
    if (!p.parser.m_szSlaveAddr.empty() && !byte_value(p.parser.m_szSlaveAddr, true))
        fuzz::fail("a slave address that is no byte accepted");
    RecordingDevice device;
    if (p.parser.Excute_Arg(device) != 0) fuzz::fail("Excute_Arg result");
    if (device.runs > 1) fuzz::fail("more than one operation");
    if (command == 'H' || command == 'B' || line.find('"') != std::string::npos) return;

    // An operation of lower precedence in front stays outside every operand.
    // One of them per line, chosen by its length: each parse of a long line costs.
    size_t own = std::size(kOperations);
    for (size_t i = 0; i < std::size(kOperations) && own == std::size(kOperations); ++i) {
        const Operation& o = kOperations[i];
        if (o.command == command &&
            (command != 'V' || (std::strcmp(o.option, "-vea") == 0) == (p.parser.m_byHostOverride != 0)))
            own = i;
    }
    if (own == std::size(kOperations)) fuzz::fail("an operation without its option");
    const size_t lower = std::size(kOperations) - own - 1;
    if (lower == 0) return;
    const Operation& other = kOperations[own + 1 + line.size() % lower];
    if (parse(system, std::string(other.option) + " " + line).recognised)
        fuzz::fail("a line naming two operations accepted");
}

// Built commands: {F} flash type, {B} bus type, {A} slave address.
struct Form {
    const char* text;
    char command;
    bool bus, flash, hostOverride;
};
constexpr Form kForms[] = {
    {"-v -t {B} {A}", 'V', true, false, false},
    {"-p -t {B} {A}", 'P', true, false, false},
    {"-x -f {F} -t {B} {A} fw.bin", 'X', true, true, false},
    {"-s {A} fw.bin", 'S', false, false, false},
    {"-i {A} fw.bin", 'I', false, false, false},
    {"-r {A} fw.bin", 'R', false, false, false},
    {"-ea {A} fw.bin", 'E', false, false, true},
    {"-vea {A}", 'V', false, false, true},
};

void check_form(uint8_t mode, const uint8_t* data, size_t size) {
    if (size < 1) return;
    const Form& form = kForms[data[0] % std::size(kForms)];
    // Three words from the rest, split at ','; a byte that is no character of
    // a number (or of a typo of one) picks one.
    static constexpr char kAlphabet[] = "0123456789abcdefxX+-ABCDEF";
    std::vector<std::string> words(1);
    for (size_t i = 1; i < size && words.size() <= 3; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == ',')
            words.emplace_back();
        else
            words.back() +=
                (c && std::strchr(kAlphabet, c)) ? c : kAlphabet[data[i] % (sizeof kAlphabet - 1)];
    }
    words.resize(3);
    for (std::string& w : words)
        if (w.empty()) w = "0";
    const std::string& flash = words[0];
    const std::string& bus = words[1];
    const std::string& addr = words[2];

    std::string line = form.text;
    for (const auto& [field, word] : {std::pair{"{F}", flash}, {"{B}", bus}, {"{A}", addr}})
        if (const size_t at = line.find(field); at != std::string::npos) line.replace(at, 3, word);

    const std::optional<uint32_t> flashValue = byte_value(flash, false);
    const std::optional<uint32_t> busValue = byte_value(bus, false);
    const bool addrRead =
        !form.bus || (busValue && (form.command != 'X' || bus_type_needs_slave_addr(*busValue)));
    bool accept =
        (!form.flash || flashValue) && (!form.bus || busValue) && (!addrRead || byte_value(addr, true));
    if (form.command == 'X') accept = accept && (mode & 2);

    Parsed p = parse(make_system(mode), line);
    if (p.recognised != static_cast<int>(accept)) fuzz::fail("a built command judged wrongly");
    if (!accept) return;
    const CParseArg& a = p.parser;
    if (a.m_byCommand != form.command || (a.m_byHostOverride != 0) != form.hostOverride)
        fuzz::fail("a built command read as another");
    if ((form.bus && a.m_byBusType != *busValue) || (form.flash && a.m_byFlashType != *flashValue))
        fuzz::fail("a number read as another value");
    if (addrRead && a.m_szSlaveAddr != upper(addr)) fuzz::fail("a slave address read as another");
}

} // namespace

// Input: a mode byte (1: the Linux rules, 2: the firmware file is present,
// 4: a built command), then the line or the parts of the command.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static NullConsole console;
    set_console_output(&console);
    const uint8_t mode = data[0];
    if (mode & 4)
        check_form(mode, data + 1, size - 1);
    else
        check_line(mode, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    set_console_output(nullptr);
    return 0;
}
