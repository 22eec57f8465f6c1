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

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

struct OptionToken {
    const char* text;
    uint8_t command;
    uint8_t host_override = 0;
    bool operation = true;
    bool whole_word = false; // also at the end of the line, never inside a longer word
};

// Searched in this order; the first operation found is the one that runs.
// Help and the version are requests that run nothing on the chip. " -?" is
// found anywhere; the words users type by habit only as whole words.
constexpr OptionToken kOptionTokens[] = {
    {" -S ", 'S'},
    {" -C ", 'C'},
    {" -U ", 'U'},
    {" -I ", 'I'},
    {" -R ", 'R'},
    {" -V ", 'V'},
    {" -P ", 'P'},
    {" -X ", 'X'},
    {" -EA ", 'E', 7},
    {" -VEA ", 'V', 7},
    {" -?", 'H', 0, false, false},
    {" -H", 'H', 0, false, true},
    {" --HELP", 'H', 0, false, true},
    {" --VERSION", 'B', 0, false, true},
};

// One option token at one place of the line.
struct Found {
    const OptionToken* token;
    size_t at;
};

// Every place where an option token stands, in line order.
std::vector<Found> find_options(const std::string& scan) {
    std::vector<Found> found;
    for (const OptionToken& token : kOptionTokens) {
        const size_t length = std::strlen(token.text);
        for (size_t at = scan.find(token.text); at != std::string::npos; at = scan.find(token.text, at + 1)) {
            const size_t after = at + length;
            if (token.whole_word && after < scan.size() && !is_blank(scan[after])) continue;
            found.push_back({&token, at});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
    return found;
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
    m_dwRefusal = 0;
    const int accepted = ParseLine(line);
    // The refusal is the command line's outcome: the exit code ExitInstance returns.
    if (!accepted && m_dwRefusal) g_dwErrorCode = m_dwRefusal;
    return accepted;
}

int CParseArg::ParseLine(const std::string& line) {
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

    const std::string upper = MakeUpper(work);
    // Path operands come from the upper-case line only where file names are case-blind.
    const Line text{HideQuoted(upper, quoted), upper, WindowsRules() ? upper : work, work};
    const std::vector<Found> options = find_options(text.scan);

    // The first operation in token order is the one the line names.
    const Found* operation = nullptr;
    for (const Found& f : options)
        if (f.token->operation && (!operation || f.token < operation->token)) operation = &f;

    if (!operation) {
        // Help and the version are answered even where operations are switched off.
        for (uint8_t request : {uint8_t('H'), uint8_t('B')})
            for (const Found& f : options)
                if (f.token->command == request) {
                    m_byCommand = request;
                    return 1;
                }
    }
    if (m_bSilenced || !operation) {
        // A line that runs nothing must not read as success to a script.
        m_dwRefusal = msg::CannotFindOption;
        return 0;
    }

    m_byCommand = operation->token->command;
    const size_t rest = operation->at + std::strlen(operation->token->text);
    m_operands.clear();
    m_optionWords.clear();
    for (const Found& f : options)
        m_optionWords.push_back(f.at + 1);
    bool taken = true;
    switch (m_byCommand) {
    case 'C':
    case 'U':
        m_szPath = WholeRest(text.scan, work, rest);
        m_operands.push_back({rest, text.scan.size()});
        break;
    case 'V':
    case 'P':
        if (operation->token->host_override) {
            m_byHostOverride = operation->token->host_override;
            size_t pos = rest, start = 0, length = 0;
            if (NextOperand(text, pos, start, length)) taken = TakeSlave(text, start, length);
        } else {
            taken = TakeBusAndAddr(text, rest);
        }
        break;
    case 'X':
        taken = TakeDownload(text, rest);
        break;
    default: // 'S', 'I', 'R' and 'E'
        m_byHostOverride = operation->token->host_override;
        taken = TakeAddrAndPath(text, rest);
        break;
    }
    if (!taken) return 0;

    // Any other option outside these operands would be dropped silently.
    for (const Found& f : options) {
        if (&f == operation) continue;
        const size_t word = f.at + 1;
        bool inside = false;
        for (const auto& [from, to] : m_operands)
            inside = inside || (word >= from && word < to);
        if (!inside) {
            Refuse("Only one operation at a time.");
            return 0;
        }
    }

    if (m_byCommand == 'X') return CheckFirmwarePath();
    return 1;
}

bool CParseArg::Refuse(const std::string& reason) {
    console_print(reason + "\r\n", false, ConsoleColor::Red);
    m_dwRefusal = msg::CannotFindOption;
    return false;
}

bool CParseArg::NextOperand(const Line& text, size_t& pos, size_t& start, size_t& length) {
    if (!NextWord(text.scan, pos, start, length)) return false;
    // An option is never an operand ("-s 0xD4 -c a.bin" names two operations,
    // not the file "-C"); left out, it is refused as one more operation.
    if (std::binary_search(m_optionWords.begin(), m_optionWords.end(), start)) {
        pos = start;
        return false;
    }
    m_operands.push_back({start, start + length});
    return true;
}

// Bus type, flash type and slave address are bytes on the device: a larger
// value or a typo must not reach the chip as some other byte.
bool CParseArg::TakeByte(const Line& text, size_t start, size_t length, const char* what, uint8_t& field) {
    std::optional<uint32_t> value = WordToDec(word_at(text.upper, start, length), 0xFF);
    if (!value) return Refuse(std::string("Invalid ") + what + ": " + word_at(text.typed, start, length));
    field = static_cast<uint8_t>(*value);
    return true;
}

bool CParseArg::TakeSlave(const Line& text, size_t start, size_t length) {
    std::string word = word_at(text.upper, start, length);
    if (!WordToAddr(word, 0xFF))
        return Refuse("Invalid slave address: " + word_at(text.typed, start, length));
    m_szSlaveAddr = word;
    return true;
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

bool CParseArg::TakeAddrAndPath(const Line& text, size_t pos) {
    size_t start = 0, length = 0;
    if (!NextOperand(text, pos, start, length)) return true;
    if (!TakeSlave(text, start, length)) return false;
    if (NextOperand(text, pos, start, length)) m_szPath = word_at(text.paths, start, length);
    return true;
}

bool CParseArg::TakeBusAndAddr(const Line& text, size_t pos) {
    size_t at = text.scan.find("-T ", pos);
    if (at == std::string::npos) return true;
    pos = at + 3;
    size_t start = 0, length = 0;
    if (NextOperand(text, pos, start, length)) {
        if (!TakeByte(text, start, length, "bus type", m_byBusType)) return false;
        if (NextOperand(text, pos, start, length) && !TakeSlave(text, start, length)) return false;
    }
    debug_trace("m_byBusType=%d, m_szSlaveAddr=%s\n", m_byBusType, m_szSlaveAddr.c_str());
    return true;
}

bool CParseArg::TakeDownload(const Line& text, size_t pos) {
    size_t start = 0, length = 0;
    size_t flash = text.scan.find("-F ", pos);
    if (flash != std::string::npos) {
        size_t at = flash + 3;
        if (NextOperand(text, at, start, length) &&
            !TakeByte(text, start, length, "flash type", m_byFlashType))
            return false;
        debug_trace("m_byFlashType=%d\n", m_byFlashType);
    }
    size_t bus = text.scan.find("-T ", pos);
    if (bus == std::string::npos) {
        // The command was recognised but cannot run: a script must not read success.
        Refuse("Invalid parameters.");
        return false;
    }
    // Words after "-T " are consumed in order: bus type, slave address if the bus needs one, path.
    size_t at = bus + 3;
    if (NextOperand(text, at, start, length) && !TakeByte(text, start, length, "bus type", m_byBusType))
        return false;
    if (bus_type_needs_slave_addr(m_byBusType) && NextOperand(text, at, start, length)) {
        if (!TakeSlave(text, start, length)) return false;
        debug_trace("m_szSlaveAddr=%s\n", m_szSlaveAddr.c_str());
    }
    if (NextOperand(text, at, start, length)) m_szPath = word_at(text.paths, start, length);
    debug_trace("m_szPath=%s\n", m_szPath.c_str());
    return true;
}

int CParseArg::CheckFirmwarePath() {
    // The file checked is the file loaded: from here on the path is the resolved one.
    m_szPath = ResolveFirmwarePath(m_szPath);
    if (!m_system.is_file || !m_system.is_file(m_szPath)) {
        console_print("Invalid Firmware File path\r\n", false, ConsoleColor::Red);
        m_dwRefusal = msg::LoadFlashDataFail;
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
    if (m_byCommand == 'B') {
        // The banner before the parse already showed the version.
    } else if (std::optional<CliPlan> plan = make_cli_plan(m_byCommand, m_byBusType, m_byFlashType,
                                                           m_szSlaveAddr, m_byHostOverride, m_szPath)) {
        device.Run(*plan);
    } else {
        print_usage();
    }
    scope.Log("g_dwErrorCode return : %d\n", static_cast<int>(g_dwErrorCode.load()));
    return 0;
}

} // namespace korvix
