// The command line: CParseArg turns it into a command code and operands
// (Parse_Arg) and runs that command on the device object (Excute_Arg).
#pragma once

#include "cli/cli_plan.h"
#include "cli/hubstr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvix {

// What the parser needs from the system it runs on. Tests use the rules of
// the other system.
struct CliSystem {
    // '\\': a slash may introduce an option and paths are upper-cased as the
    // case-blind file system allows. '/': a slash belongs to a path and path
    // operands keep their case.
    char separator = '\\';
    std::string program_dir;                         // with its trailing separator
    std::function<bool(const std::string&)> is_file; // exists and is not a directory
};
CliSystem current_cli_system();

class CParseArg : public CHubStr {
  public:
    // silenced: "Customize Silence" of the IC settings is 1; no operation runs,
    // help and the version are still answered.
    explicit CParseArg(CliSystem system = current_cli_system(), bool silenced = false);

    // 1 when the line names one operation with acceptable operands, or asks
    // for help or the version; 0 otherwise (the caller prints the usage), with
    // the reason in Refusal() and g_dwErrorCode: a line that runs nothing is
    // never a success.
    int Parse_Arg(const std::string& line);
    // Why Parse_Arg refused the line (41542, or 41701 for a firmware file
    // that is not there); 0 when it did not. The command line's exit code.
    uint32_t Refusal() const { return m_dwRefusal; }
    // Runs the recognised command on the device; the outcome is g_dwErrorCode.
    // Always 0.
    int Excute_Arg(CliDevice& device);

    uint8_t m_byCommand = 0xFF;   // upper-case letter of the command, 'H' for help, 'B' for the version
    uint8_t m_byHostOverride = 0; // SM-bus host type of the command 'E'
    uint8_t m_byBusType = 0;
    uint8_t m_byFlashType = 1; // 0 embedded, 1 external SPI flash
    std::string m_szPath;      // for -x the resolved path: the file checked is the file loaded
    std::string m_szSlaveAddr;

  private:
    // The working line three ways: scan (upper case, quoted parts hidden) is
    // searched for options and word breaks; words are cut from upper, and
    // path operands from paths, at the same places.
    struct Line {
        std::string scan;
        std::string upper;
        std::string paths;
        std::string typed; // for naming a refused word as the user wrote it
    };
    bool WindowsRules() const { return m_system.separator != '/'; }
    static std::string WholeRest(const std::string& scan, const std::string& work, size_t pos);
    // The operand readers return false after refusing the line.
    bool TakeAddrAndPath(const Line& text, size_t pos);
    bool TakeBusAndAddr(const Line& text, size_t pos);
    bool TakeDownload(const Line& text, size_t pos);
    bool TakeByte(const Line& text, size_t start, size_t length, const char* what, uint8_t& field);
    bool TakeSlave(const Line& text, size_t start, size_t length);
    // NextWord that records the word as an operand of the operation.
    bool NextOperand(const Line& text, size_t& pos, size_t& start, size_t& length);
    // Parse_Arg without the exit code: the refusal stays in m_dwRefusal.
    int ParseLine(const std::string& line);
    // Red reason line and the refusal 41542; returns false.
    bool Refuse(const std::string& reason);
    int CheckFirmwarePath();
    std::string ResolveFirmwarePath(const std::string& path) const;

    CliSystem m_system;
    bool m_bSilenced;
    uint32_t m_dwRefusal = 0;
    std::vector<std::pair<size_t, size_t>> m_operands; // [from, to) of each word the operation took
    std::vector<size_t> m_optionWords;                 // where each option word starts, in line order
};

// The usage text, in green, in two pieces.
void print_usage();

} // namespace korvix
