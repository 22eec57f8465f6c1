#include "cli/parsearg.h"

#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"
#include "hubaccess/bus_types.h"
#include "platform/fs.h"
#include "settings/ictypeini.h"

#include <algorithm>
#include <cstring>

namespace korvix {
namespace {

// A word cut from the line at the place where it was found, without its quotes.
std::string word_at(const std::string& s, size_t start, size_t length) {
    return CHubStr::Unquote(s.substr(start, length));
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

CParseArg::CParseArg(CliSystem system, bool silenced) : m_system(std::move(system)), m_bSilenced(silenced) {}

int CParseArg::Parse_Arg(const std::string& line) {
    LogScope scope(LOG_APP, "CParseArg::Parse_Arg");
    scope.Log("Cmd Line: %s\n", line.c_str());

    std::string work = " " + line;
    // Quoted words are operands, never options: a path may hold blanks, slashes
    // and text that looks like an option.
    const std::vector<bool> quoted = QuotedParts(work);
    // Where '/' separates path components it cannot also introduce options.
    if (WindowsRules())
        for (size_t i = 0; i < work.size(); ++i)
            if (work[i] == '/' && !quoted[i]) work[i] = '-';
    if (m_bSilenced) return 0;

    const std::string upper = MakeUpper(work);
    // Path operands come from the upper-case line only where file names are case-blind.
    const Line text{HideQuoted(upper, quoted), upper, WindowsRules() ? upper : work};

    size_t rest = 0;
    auto found = [&](const char* token) {
        size_t at = text.scan.find(token);
        if (at == std::string::npos) return false;
        rest = at + std::strlen(token);
        return true;
    };

    if (found(" -S ")) {
        m_byCommand = 'S';
        TakeAddrAndPath(text, rest);
        return 1;
    }
    if (found(" -C ")) {
        m_byCommand = 'C';
        m_szPath = WholeRest(text.scan, work, rest);
        return 1;
    }
    if (found(" -U ")) {
        m_byCommand = 'U';
        m_szPath = WholeRest(text.scan, work, rest);
        return 1;
    }
    if (found(" -I ")) {
        m_byCommand = 'I';
        TakeAddrAndPath(text, rest);
        return 1;
    }
    if (found(" -R ")) {
        m_byCommand = 'R';
        TakeAddrAndPath(text, rest);
        return 1;
    }
    if (found(" -V ")) {
        m_byCommand = 'V';
        TakeBusAndAddr(text, rest);
        return 1;
    }
    if (found(" -P ")) {
        m_byCommand = 'P';
        TakeBusAndAddr(text, rest);
        return 1;
    }
    if (found(" -X ")) {
        m_byCommand = 'X';
        return TakeDownload(text, rest);
    }
    if (found(" -EA ")) {
        m_byCommand = 'E';
        m_byHostOverride = 7;
        TakeAddrAndPath(text, rest);
        return 1;
    }
    if (found(" -VEA ")) {
        m_byCommand = 'V';
        m_byHostOverride = 7;
        size_t start = 0, length = 0;
        if (NextWord(text.scan, rest, start, length)) m_szSlaveAddr = word_at(text.upper, start, length);
        return 1;
    }
    if (found(" -?")) {
        m_byCommand = 'H';
        return 1;
    }
    return 0;
}

// The whole rest of the line, as typed; a rest that is one quoted word is
// taken without its quotes.
std::string CParseArg::WholeRest(const std::string& scan, const std::string& work, size_t pos) {
    size_t start = 0, length = 0, after = pos;
    if (NextWord(scan, after, start, length) && work[start] == '"') {
        size_t next_start = 0, next_length = 0;
        if (!NextWord(scan, after, next_start, next_length)) return word_at(work, start, length);
    }
    return work.substr(pos);
}

void CParseArg::TakeAddrAndPath(const Line& text, size_t pos) {
    size_t start = 0, length = 0;
    if (!NextWord(text.scan, pos, start, length)) return;
    m_szSlaveAddr = word_at(text.upper, start, length);
    if (NextWord(text.scan, pos, start, length)) m_szPath = word_at(text.paths, start, length);
}

void CParseArg::TakeBusAndAddr(const Line& text, size_t pos) {
    size_t at = text.scan.find("-T ", pos);
    if (at == std::string::npos) return;
    pos = at + 3;
    size_t start = 0, length = 0;
    if (NextWord(text.scan, pos, start, length)) {
        m_byBusType = static_cast<uint8_t>(DecToInt(word_at(text.upper, start, length)));
        if (NextWord(text.scan, pos, start, length)) m_szSlaveAddr = word_at(text.upper, start, length);
    }
    debug_trace("m_byBusType=%d, m_szSlaveAddr=%s\n", m_byBusType, m_szSlaveAddr.c_str());
}

int CParseArg::TakeDownload(const Line& text, size_t pos) {
    size_t start = 0, length = 0;
    size_t flash = text.scan.find("-F ", pos);
    if (flash != std::string::npos) {
        size_t at = flash + 3;
        if (NextWord(text.scan, at, start, length))
            m_byFlashType = static_cast<uint8_t>(DecToInt(word_at(text.upper, start, length)));
        debug_trace("m_byFlashType=%d\n", m_byFlashType);
    }
    size_t bus = text.scan.find("-T ", pos);
    if (bus == std::string::npos) {
        console_print("Invalid parameters.\r\n", false, ConsoleColor::Red);
        // The command was recognised but cannot run: a script must not read success.
        g_dwErrorCode = msg::CannotFindOption;
        return 0;
    }
    // Words after "-T " are consumed in order: bus type, slave address if the bus needs one, path.
    size_t at = bus + 3;
    if (NextWord(text.scan, at, start, length))
        m_byBusType = static_cast<uint8_t>(DecToInt(word_at(text.upper, start, length)));
    if (bus_type_needs_slave_addr(m_byBusType) && NextWord(text.scan, at, start, length)) {
        m_szSlaveAddr = word_at(text.upper, start, length);
        debug_trace("m_szSlaveAddr=%s\n", m_szSlaveAddr.c_str());
    }
    if (NextWord(text.scan, at, start, length)) m_szPath = word_at(text.paths, start, length);
    debug_trace("m_szPath=%s\n", m_szPath.c_str());
    // The file checked is the file loaded: from here on the path is the resolved one.
    m_szPath = ResolveFirmwarePath(m_szPath);
    if (!m_system.is_file || !m_system.is_file(m_szPath)) {
        console_print("Invalid Firmware File path\r\n", false, ConsoleColor::Red);
        g_dwErrorCode = msg::LoadFlashDataFail;
        return 0;
    }
    return 1;
}

// A relative path names a file in the program's folder, wherever the tool was started from.
std::string CParseArg::ResolveFirmwarePath(const std::string& path) const {
    std::string full = path;
    if (WindowsRules()) {
        std::replace(full.begin(), full.end(), '/', '\\');
        // Neither a drive nor a network path: relative to the program.
        if (full.find(':') == std::string::npos && full.find("\\\\") == std::string::npos)
            full = m_system.program_dir + full;
    } else if (full.empty() || full[0] != '/') {
        full = m_system.program_dir + full;
    }
    return full;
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
