// The command line: CParseArg turns it into a command code and operands
// (Parse_Arg) and runs that command on the device object (Excute_Arg).
#pragma once

#include "cli/cli_plan.h"
#include "cli/hubstr.h"

#include <cstdint>
#include <functional>
#include <string>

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
    // silenced: "Customize Silence" of the IC settings is 1; nothing is parsed.
    explicit CParseArg(CliSystem system = current_cli_system(), bool silenced = false);

    // 1 when an option was recognised and its operands are acceptable, 0
    // otherwise (the caller prints the usage). Operands rejected after the
    // option was recognised leave their reason in g_dwErrorCode.
    int Parse_Arg(const std::string& line);
    // Runs the recognised command on the device; the outcome is g_dwErrorCode.
    // Always 0.
    int Excute_Arg(CliDevice& device);

    uint8_t m_byCommand = 0xFF;   // upper-case letter of the command, 'H' for help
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
    };
    bool WindowsRules() const { return m_system.separator != '/'; }
    static std::string WholeRest(const std::string& scan, const std::string& work, size_t pos);
    void TakeAddrAndPath(const Line& text, size_t pos);
    void TakeBusAndAddr(const Line& text, size_t pos);
    int TakeDownload(const Line& text, size_t pos);
    std::string ResolveFirmwarePath(const std::string& path) const;

    CliSystem m_system;
    bool m_bSilenced;
};

// The usage text, in green, in two pieces.
void print_usage();

} // namespace korvix
