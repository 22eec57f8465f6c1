#include "cli/parsearg.h"

#include "app/logger.h"
#include "app/messages.h"
#include "cli/console_writer.h"
#include "hubaccess/bus_types.h"
#include "platform/fs.h"
#include "settings/ictypeini.h"

#include <algorithm>
#include <cstring>

namespace korvix {
namespace {

std::string word_at(const std::string& s, size_t start, size_t length) {
    return s.substr(start, length);
}

} // namespace

CliSystem current_cli_system() {
    CliSystem system;
    system.separator = platform::path_separator();
    system.program_dir = platform::program_dir();
    system.is_file = [](const std::string& path) {
        return platform::path_exists(path) && !platform::is_directory(path);
    };
    return system;
}

CParseArg::CParseArg(CliSystem system) : m_system(std::move(system)) {}

int CParseArg::Parse_Arg(const std::string& line) {
    LogScope scope(LOG_APP, "CParseArg::Parse_Arg");
    scope.Log("Cmd Line: %s\n", line.c_str());

    std::string work = " " + line;
    // Where '/' separates path components it cannot also introduce options.
    if (WindowsRules()) std::replace(work.begin(), work.end(), '/', '-');
    if (g_dwCustomizeSilence == 1) return 0;

    const std::string upper = MakeUpper(work);
    // Path operands come from the upper-case line only where file names are case-blind.
    const std::string& paths = WindowsRules() ? upper : work;

    size_t rest = 0;
    auto found = [&](const char* token) {
        size_t at = upper.find(token);
        if (at == std::string::npos) return false;
        rest = at + std::strlen(token);
        return true;
    };

    if (found(" -S ")) {
        m_byCommand = 'S';
        TakeAddrAndPath(upper, paths, rest);
        return 1;
    }
    if (found(" -C ")) {
        m_byCommand = 'C';
        m_szPath = work.substr(rest);
        return 1;
    }
    if (found(" -U ")) {
        m_byCommand = 'U';
        m_szPath = work.substr(rest);
        return 1;
    }
    if (found(" -I ")) {
        m_byCommand = 'I';
        TakeAddrAndPath(upper, paths, rest);
        return 1;
    }
    if (found(" -R ")) {
        m_byCommand = 'R';
        TakeAddrAndPath(upper, paths, rest);
        return 1;
    }
    if (found(" -V ")) {
        m_byCommand = 'V';
        TakeBusAndAddr(upper, rest);
        return 1;
    }
    if (found(" -P ")) {
        m_byCommand = 'P';
        TakeBusAndAddr(upper, rest);
        return 1;
    }
    if (found(" -X ")) {
        m_byCommand = 'X';
        return TakeDownload(upper, paths, rest);
    }
    if (found(" -EA ")) {
        m_byCommand = 'E';
        m_byHostOverride = 7;
        TakeAddrAndPath(upper, paths, rest);
        return 1;
    }
    if (found(" -VEA ")) {
        m_byCommand = 'V';
        m_byHostOverride = 7;
        size_t start = 0, length = 0;
        if (NextWord(upper, rest, start, length)) m_szSlaveAddr = word_at(upper, start, length);
        return 1;
    }
    if (found(" -?")) {
        m_byCommand = 'H';
        return 1;
    }
    return 0;
}

void CParseArg::TakeAddrAndPath(const std::string& upper, const std::string& paths, size_t pos) {
    size_t start = 0, length = 0;
    if (!NextWord(upper, pos, start, length)) return;
    m_szSlaveAddr = word_at(upper, start, length);
    if (NextWord(upper, pos, start, length)) m_szPath = word_at(paths, start, length);
}

void CParseArg::TakeBusAndAddr(const std::string& upper, size_t pos) {
    size_t at = upper.find("-T ", pos);
    if (at == std::string::npos) return;
    pos = at + 3;
    size_t start = 0, length = 0;
    if (NextWord(upper, pos, start, length)) {
        m_byBusType = static_cast<uint8_t>(DecToInt(word_at(upper, start, length)));
        if (NextWord(upper, pos, start, length)) m_szSlaveAddr = word_at(upper, start, length);
    }
    debug_trace("m_byBusType=%d, m_szSlaveAddr=%s\n", m_byBusType, m_szSlaveAddr.c_str());
}

int CParseArg::TakeDownload(const std::string& upper, const std::string& paths, size_t pos) {
    size_t start = 0, length = 0;
    size_t flash = upper.find("-F ", pos);
    if (flash != std::string::npos) {
        size_t at = flash + 3;
        if (NextWord(upper, at, start, length))
            m_byFlashType = static_cast<uint8_t>(DecToInt(word_at(upper, start, length)));
        debug_trace("m_byFlashType=%d\n", m_byFlashType);
    }
    size_t bus = upper.find("-T ", pos);
    if (bus == std::string::npos) {
        console_print("Invalid parameters.\r\n", false, ConsoleColor::Red);
        // The command was recognised but cannot run: a script must not read success.
        g_dwErrorCode = msg::CannotFindOption;
        return 0;
    }
    // Words after "-T " are consumed in order: bus type, slave address if the bus needs one, path.
    size_t at = bus + 3;
    if (NextWord(upper, at, start, length))
        m_byBusType = static_cast<uint8_t>(DecToInt(word_at(upper, start, length)));
    if (bus_type_needs_slave_addr(m_byBusType) && NextWord(upper, at, start, length)) {
        m_szSlaveAddr = word_at(upper, start, length);
        debug_trace("m_szSlaveAddr=%s\n", m_szSlaveAddr.c_str());
    }
    if (NextWord(upper, at, start, length)) m_szPath = word_at(paths, start, length);
    debug_trace("m_szPath=%s\n", m_szPath.c_str());
    if (!FirmwareFileExists(m_szPath)) {
        console_print("Invalid Firmware File path\r\n", false, ConsoleColor::Red);
        g_dwErrorCode = msg::LoadFlashDataFail;
        return 0;
    }
    return 1;
}

// Checks a copy; the path is stored as typed.
bool CParseArg::FirmwareFileExists(const std::string& path) const {
    std::string full = path;
    if (WindowsRules()) {
        std::replace(full.begin(), full.end(), '/', '\\');
        // Neither a drive nor a network path: relative to the program.
        if (full.find(':') == std::string::npos && full.find("\\\\") == std::string::npos)
            full = m_system.program_dir + full;
    } else if (full.empty() || full[0] != '/') {
        full = m_system.program_dir + full;
    }
    return m_system.is_file && m_system.is_file(full);
}

int CParseArg::Excute_Arg(CliDevice& device) {
    LogScope scope(LOG_APP, "CParseArg::Excute_Arg");
    if (std::optional<CliPlan> plan =
            make_cli_plan(m_byCommand, m_byBusType, m_byFlashType, m_szSlaveAddr, m_byHostOverride, m_szPath))
        device.Run(*plan);
    else
        print_usage();
    scope.Log("g_dwErrorCode return : %d\n", static_cast<int>(g_dwErrorCode.load()));
    return 0;
}

} // namespace korvix
