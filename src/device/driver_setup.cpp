#include "device/driver_setup.h"

#include "report/console_writer.h"
#include "report/logger.h"
#include "platform/system.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <cstdio>
#include <map>
#include <optional>

namespace korvix {

namespace {

// The installer copies the id into a buffer of this many characters, terminator included.
constexpr size_t kInstallerIdBuffer = 260;

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = ascii_lower(c);
    return s;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// INF files come as ANSI/UTF-8 or as UTF-16LE with a byte-order mark.
std::string decode_inf(const std::string& raw) {
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
    if (raw.size() < 2 || raw[0] != '\xFF' || raw[1] != '\xFE') return raw;
    return platform::utf16_bytes_to_utf8(std::string_view(raw).substr(2), false);
}

std::optional<std::string> read_inf(const std::string& path) {
    std::optional<std::string> raw = platform::read_whole_file(path);
    if (!raw) return std::nullopt;
    return decode_inf(*raw);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// One INF line before %strings% substitution: its section, its key (empty
// when the line has no '=') and its comma-separated values.
struct RawInfLine {
    std::string section; // lower case
    std::string key;
    std::vector<std::string> values;
};

// Cuts the comment off and tells whether the line ends with the continuation mark.
std::string strip_comment(const std::string& line, bool* continued) {
    bool quoted = false;
    size_t end = line.size();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ';' && !quoted) {
            end = i;
            break;
        }
    }
    std::string s = trim(line.substr(0, end));
    *continued = !s.empty() && s.back() == '\\' && !quoted;
    if (*continued) s.pop_back();
    return s;
}

// Splits at every separator outside quotes.
std::vector<std::string> split_unquoted(const std::string& s, char separator, size_t max_parts) {
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (c == separator && !quoted && parts.size() < max_parts) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    return parts;
}

std::vector<RawInfLine> parse_inf(const std::string& text) {
    std::vector<RawInfLine> out;
    std::string section;
    std::string logical;
    for (const std::string& physical : split_lines(text)) {
        bool continued = false;
        logical += strip_comment(physical, &continued);
        if (continued) continue;
        std::string line = trim(logical);
        logical.clear();
        if (line.empty()) continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = lower(trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        RawInfLine raw;
        raw.section = section;
        std::vector<std::string> kv = split_unquoted(line, '=', 2);
        std::string values = kv.back();
        if (kv.size() == 2) raw.key = kv[0];
        raw.values = split_unquoted(values, ',', SIZE_MAX);
        out.push_back(std::move(raw));
    }
    return out;
}

// Removes the quotes of a field and, outside them, replaces %strkey% tokens.
std::string resolve_field(const std::string& raw, const std::map<std::string, std::string>* strings) {
    std::string in = trim(raw), out;
    bool quoted = false;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '"') {
            if (quoted && i + 1 < in.size() && in[i + 1] == '"') {
                out += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (c == '%' && !quoted && strings) {
            size_t close = in.find('%', i + 1);
            if (close != std::string::npos) {
                std::string name = in.substr(i + 1, close - i - 1);
                if (name.empty()) {
                    out += '%';
                } else {
                    auto it = strings->find(lower(name));
                    out += it != strings->end() ? it->second : in.substr(i, close - i + 1);
                }
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string hex_fields(const uint8_t* b, int count, const char* format) {
    std::string s;
    char buf[8];
    for (int i = 0; i < count; ++i) {
        if (i) s += ' ';
        std::snprintf(buf, sizeof buf, format, b[i]);
        s += buf;
    }
    return s;
}

class SystemDriverHost : public DriverHost {
  public:
    bool DriversNeeded() override { return platform::driver_packages_used(); }
    int IsWow64() override { return platform::is_wow64_process(); }
    bool Is64BitProcess() override { return sizeof(void*) == 8; }
    std::string ProgramDir() override { return platform::program_dir(); }
    platform::ProcessRun Run(const std::vector<std::string>& args) override {
        return platform::run_process(args);
    }
};

} // namespace

DriverHost& system_driver_host() {
    static SystemDriverHost host;
    return host;
}

DriverPaths driver_paths(const std::string& program_dir, bool system64) {
    const char sep = platform::path_separator();
    std::string dir = program_dir + "Drivers" + sep + (system64 ? "64bitrelease" : "32bitrelease") + sep;
    return {dir + "MvInstaller.exe", dir + "HlvDummy.inf", dir + "hvusbcspb.inf"};
}

bool hardware_id_acceptable(const std::string& id) {
    if (id.size() >= kInstallerIdBuffer) return false;
    for (char c : id) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::vector<std::string> billboard_ids_from_inf(const std::string& text) {
    static constexpr char kSection[] = "HLVDUMMY";
    // The id follows the install section name and its ", " separator.
    static constexpr size_t kIdOffset = sizeof kSection - 1 + 2;
    std::vector<std::string> ids;
    for (const std::string& line : split_lines(decode_inf(text))) {
        std::string content = trim(line);
        if (content.empty() || content[0] == ';') continue;
        if (content.find("%USB\\VID_") == std::string::npos) continue;
        size_t at = content.find(kSection);
        if (at == std::string::npos || at + kIdOffset >= content.size()) continue;
        std::string id = content.substr(at + kIdOffset);
        id = trim(id.substr(0, id.find(';')));
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> inf_section_fields(const std::string& text, const std::string& section, int field,
                                            bool* found) {
    std::vector<RawInfLine> lines = parse_inf(decode_inf(text));
    std::map<std::string, std::string> strings;
    for (const RawInfLine& l : lines)
        if (l.section == "strings" && !l.key.empty() && !l.values.empty())
            strings.emplace(lower(resolve_field(l.key, nullptr)), resolve_field(l.values[0], nullptr));
    std::vector<std::string> fields;
    const std::string wanted = lower(section);
    if (found) *found = false;
    for (const RawInfLine& l : lines) {
        if (l.section != wanted) continue;
        if (found) *found = true;
        std::string value;
        if (field == 0) {
            if (l.key.empty()) continue;
            value = resolve_field(l.key, &strings);
        } else if (field > 0 && static_cast<size_t>(field) <= l.values.size()) {
            value = resolve_field(l.values[static_cast<size_t>(field) - 1], &strings);
        } else {
            continue;
        }
        fields.push_back(value);
    }
    return fields;
}

std::string connector_status_lines(std::span<const uint8_t, 32> status,
                                   std::span<const uint8_t, 32> connect) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x\n", status[0],
                  status[1], status[2], status[3], status[4], status[5], status[6], status[7], status[8]);
    std::string out = buf;
    const uint8_t* c = connect.data();
    if (connect[11] & 0x20) {
        std::snprintf(
            buf, sizeof buf,
            "Plug Direction is Reverse,the status value is %02x %02x %02x %02x %02x %02x %02x %02x %02x "
            "%02x %02x %02x %02x %02x %02x %02x\n",
            c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14],
            c[15]);
        out += buf;
    } else {
        out += "Plug Direction is Obverse,the status value is " + hex_fields(c, 16, "%02x") + "\n";
    }
    return out;
}

int DriverSetup::WriteConnectorStatusLog(std::span<const uint8_t, 32> status,
                                         std::span<const uint8_t, 32> connect) {
    std::FILE* f = platform::open_file(m_host.ProgramDir() + "ConnectorStatusLog.log", "a");
    if (!f) return 0;
    std::fputs(connector_status_lines(status, connect).c_str(), f);
    std::fclose(f);
    return 0;
}

int DriverSetup::ParseBillBoardDevID(std::vector<std::string>& ids) {
    if (!m_host.DriversNeeded()) return 1;
    // Both columns list the same devices; the 32-bit INF is the one read.
    std::optional<std::string> text = read_inf(driver_paths(m_host.ProgramDir(), false).dummy_inf);
    if (!text) return 0;
    for (std::string& id : billboard_ids_from_inf(*text))
        ids.push_back(std::move(id));
    return 1;
}

int DriverSetup::ParseSPBDevID(std::vector<std::string>& ids) {
    if (!m_host.DriversNeeded()) return 1;
    std::optional<std::string> text = read_inf(driver_paths(m_host.ProgramDir(), true).spb_inf);
    if (!text) return 0;
    debug_trace("Enter ParseSPBDevID \n");
    bool found = false;
    std::vector<std::string> fields = inf_section_fields(*text, "Standard.NTamd64", 2, &found);
    debug_trace("Find first DeviceList return %d\n", found ? 1 : 0);
    for (std::string& id : fields) {
        for (char& ch : id)
            ch = ascii_upper(ch);
        debug_trace("Find Dev ID %s\n", id.c_str());
        ids.push_back(std::move(id));
    }
    return 1;
}

int DriverSetup::IsWow64() {
    return m_host.IsWow64();
}

bool DriverSetup::UsesSystem64() {
    return m_host.Is64BitProcess() || m_host.IsWow64() != 0;
}

int DriverSetup::InstallBillBoardDriver(const std::string& id) {
    return RunInstaller(Package::BillBoard, true, id);
}

int DriverSetup::UnInstallBillBoardDriver(const std::string& id) {
    return RunInstaller(Package::BillBoard, false, id);
}

int DriverSetup::InstallSPBDriver(const std::string& id) {
    return RunInstaller(Package::Spb, true, id);
}

int DriverSetup::UnInstallSPBDriver(const std::string& id) {
    return RunInstaller(Package::Spb, false, id);
}

int DriverSetup::RunInstaller(Package package, bool install, const std::string& id) {
    // Nothing to install where the system binds the devices by itself.
    if (!m_host.DriversNeeded()) return 1;
    const bool billboard = package == Package::BillBoard;
    if (billboard)
        debug_trace(install ? "Install BillBoard driver for %s\n" : "UnInstall BillBoard driver for %s\n",
                    id.c_str());
    else
        debug_trace(install ? "Install SPB driver for %s\n" : "UnInstall SPB driver for %s\n", id.c_str());
    // The id comes from a file beside the program; the installer gets nothing
    // that no hardware id can hold.
    if (!hardware_id_acceptable(id)) {
        debug_trace("Hardware id refused (quote, control character or %u characters)\n",
                    static_cast<unsigned>(id.size()));
        return 0;
    }
    DriverPaths paths = driver_paths(m_host.ProgramDir(), UsesSystem64());
    std::vector<std::string> args{paths.installer};
    if (install)
        args.insert(args.end(), {"/i", billboard ? paths.dummy_inf : paths.spb_inf});
    else
        args.push_back("/u");
    // An empty id stays off the command line, so the installer sees it missing
    // and touches nothing.
    if (!id.empty()) args.push_back(id);
    const std::string line = platform::windows_command_line(args);
    if (billboard)
        debug_trace(install ? "Install BillBoard driver CMD: %s\n" : "UnInstall BillBoard driver CMD: %s\n",
                    line.c_str());
    else
        debug_trace(install ? "Install SPB driver CMD: %s\n" : "UnInstall SPB driver CMD: %s\n",
                    line.c_str());
    platform::ProcessRun run = m_host.Run(args);
    m_dwStartError = run.started ? 0 : run.error;
    if (!run.started) {
        // What the operator must do about it, and the system's own words for the log.
        LogScope scope(LOG_DEVICE, "DriverSetup::RunInstaller");
        scope.Log("MvInstaller could not be started: %s\n", platform::system_error_text(run.error).c_str());
        if (!install) {
            // The install before it said so already.
        } else if (run.error == kErrorElevationRequired)
            console_print(
                "Installing the driver needs administrator rights: run Korvix as administrator.\r\n", false,
                ConsoleColor::Red);
        else
            console_print("MvInstaller could not be started.\r\n", false, ConsoleColor::Red);
    }
    if (billboard && install) {
        if (run.started)
            debug_trace("Install BillBoard driver CreateProcess success\n");
        else
            debug_trace("Install BillBoard driver CreateProcess failed: %d\n", static_cast<int>(run.error));
    }
    // Not acted on, but a driver that silently failed to install is the hardest fault to find in the field.
    if (run.started)
        debug_trace("MvInstaller exit code: %d (0x%08X)\n", static_cast<int>(run.exit_code),
                    static_cast<unsigned>(run.exit_code));
    return run.started ? 1 : 0;
}

} // namespace korvix
