#include "model/scenario.h"

#include "platform/fs.h"
#include "settings/inifile.h"

#include <cstdlib>
#include <set>
#include <vector>

namespace korvix::sim {

namespace {

std::string dir_of(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !platform::is_separator(path[i - 1]))
        --i;
    return path.substr(0, i);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || platform::is_separator(dir.back())) return dir + name;
    return dir + platform::path_separator() + name;
}

std::string resolve(const std::string& base, const std::string& p) {
    if (p.empty() || platform::is_absolute_path(p)) return p;
    return join(base, p);
}

// The scenario file, remembering every key asked for: what was never asked
// for is a key the simulator does not know (a fault line out of its section).
class ScenarioIni {
  public:
    explicit ScenarioIni(const std::string& path) : m_ini(path) {}
    bool Load() { return m_ini.Load(); }
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const {
        m_asked.insert(lower(section) + '\n' + lower(key));
        return m_ini.ReadString(section, key, def);
    }
    // "[Section] Key" of every entry no read asked for, in file order.
    std::vector<std::string> Unknown() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < m_ini.SectionCount(); ++i)
            for (const std::string& name : m_ini.Section(i).names)
                if (!name.empty() && !m_asked.count(lower(m_ini.SectionName(i)) + '\n' + lower(name)))
                    out.push_back("[" + m_ini.SectionName(i) + "] " + name);
        return out;
    }

  private:
    static std::string lower(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    CIniFile m_ini;
    mutable std::set<std::string> m_asked;
};

uint32_t read_u32(const ScenarioIni& ini, const char* section, const char* key, uint32_t def) {
    const std::string text = ini.ReadString(section, key, "");
    if (text.empty()) return def;
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

void read_chip(const ScenarioIni& ini, const char* section, const std::string& base, ChipSettings& c) {
    c.slave = static_cast<uint8_t>(read_u32(ini, section, "SlaveAddr", c.slave));
    c.productId = static_cast<uint16_t>(read_u32(ini, section, "ProductId", c.productId));
    c.status0 = static_cast<uint8_t>(read_u32(ini, section, "Status0", c.status0));
    c.status2 = static_cast<uint8_t>(read_u32(ini, section, "Status2", c.status2));
    c.status13 = static_cast<uint8_t>(read_u32(ini, section, "Status13", c.status13));
    c.status14 = static_cast<uint8_t>(read_u32(ini, section, "Status14", c.status14));
    c.flashSize = read_u32(ini, section, "FlashSize", c.flashSize);
    const std::string flash = ini.ReadString(section, "Flash", "");
    if (!flash.empty()) c.flashFile = resolve(base, flash);
    const std::string status = ini.ReadString(section, "Status", "");
    if (!status.empty()) c.status = parse_bytes(status);
    const std::string connect = ini.ReadString(section, "ConnectStatus", "");
    if (!connect.empty()) c.connect = parse_bytes(connect);
}

// [Timing] <kind>EraseBlock, <kind>EraseMs, <kind>Page, <kind>FirstNs, <kind>ByteNs.
void read_flash_timing(const ScenarioIni& ini, const std::string& kind, FlashTiming& t) {
    auto key = [&](const char* name) { return kind + name; };
    t.eraseBlock = read_u32(ini, "Timing", key("EraseBlock").c_str(), t.eraseBlock);
    t.eraseMs = read_u32(ini, "Timing", key("EraseMs").c_str(), t.eraseMs);
    // A page of 0 bytes would make every byte a first one: the key keeps its default.
    if (const uint32_t page = read_u32(ini, "Timing", key("Page").c_str(), t.page)) t.page = page;
    t.firstNs = read_u32(ini, "Timing", key("FirstNs").c_str(), t.firstNs);
    t.byteNs = read_u32(ini, "Timing", key("ByteNs").c_str(), t.byteNs);
}

} // namespace

std::vector<uint8_t> parse_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    const char* p = text.c_str();
    while (*p) {
        if (*p == ' ' || *p == ',' || *p == '\t') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 16);
        if (end == p) break;
        out.push_back(static_cast<uint8_t>(v));
        p = end;
    }
    return out;
}

Scenario default_scenario(const std::string& libDir) {
    Scenario s;
    s.stateDir = join(libDir, "sim-state");
    // Status: length 0x11, then power role, data role, contract. Connect: plug on CC1.
    s.controller.status = {0x11, 0x01, 0x01, 0x03, 0x00, 0x00, 0x14, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    s.controller.connect = {0x0E, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    s.usbDevice = s.controller;
    s.controller2 = s.controller;
    s.controller2.slave = 0xD6;
    return s;
}

Scenario load_scenario(const std::string& path, const std::string& libDir) {
    Scenario s = default_scenario(libDir);
    s.path = path;
    ScenarioIni ini(path);
    if (!ini.Load()) return s;
    const std::string base = dir_of(path);

    const std::string stateDir = ini.ReadString("Simulator", "StateDir", "");
    if (!stateDir.empty()) s.stateDir = resolve(base, stateDir);
    const std::string flash = ini.ReadString("Simulator", "Flash", "");
    if (!flash.empty()) s.controller.flashFile = resolve(base, flash);
    s.traceFile = resolve(base, ini.ReadString("Simulator", "TraceFile", ""));
    s.summaryFile = resolve(base, ini.ReadString("Simulator", "SummaryFile", ""));
    s.chipEvents = read_u32(ini, "Simulator", "ChipEvents", 0) != 0;
    // A rate of 0 would make a wire free: such a key keeps its default.
    auto rate = [&](const char* key, uint32_t& value) {
        if (const uint32_t v = read_u32(ini, "Simulator", key, value)) value = v;
    };
    rate("BusKHz", s.rates.busKHz);
    rate("UsbHighKBps", s.rates.usbHighKBps);
    rate("UsbSuperKBps", s.rates.usbSuperKBps);
    rate("PdKbps", s.rates.pdKbps);
    s.rates.stretchUs = read_u32(ini, "Simulator", "StretchUs", s.rates.stretchUs);
    s.pollLimitMs = read_u32(ini, "Simulator", "PollLimitMs", s.pollLimitMs);
    read_flash_timing(ini, "Spi", s.timing.spi);
    read_flash_timing(ini, "Embedded", s.timing.embedded);
    s.timing.resetMs = read_u32(ini, "Timing", "ResetMs", s.timing.resetMs);

    read_chip(ini, "Controller", base, s.controller);
    read_chip(ini, "UsbDevice", base, s.usbDevice);
    read_chip(ini, "Controller2", base, s.controller2);
    s.controller2Present = read_u32(ini, "Controller2", "Present", s.controller2Present) != 0;

    s.hubPresent = read_u32(ini, "Hub", "Present", s.hubPresent) != 0;
    s.billboard = read_u32(ini, "Hub", "Billboard", s.billboard) != 0;
    s.hubIndex = read_u32(ini, "Hub", "Index", s.hubIndex);
    s.otherSpeed = static_cast<uint8_t>(read_u32(ini, "Hub", "OtherSpeed", s.otherSpeed));
    s.hubVendorId = static_cast<uint16_t>(read_u32(ini, "Hub", "VendorId", s.hubVendorId));
    s.hubProductId = static_cast<uint16_t>(read_u32(ini, "Hub", "ProductId", s.hubProductId));
    s.hubFwVersion = static_cast<uint16_t>(read_u32(ini, "Hub", "FwVersion", s.hubFwVersion));
    s.pdMode = static_cast<uint8_t>(read_u32(ini, "Hub", "PdMode", s.pdMode));
    s.speed = static_cast<uint8_t>(read_u32(ini, "Hub", "Speed", s.speed));
    s.reconnectOpens = read_u32(ini, "Hub", "ReconnectOpens", s.reconnectOpens);
    s.reconnectMs = read_u32(ini, "Hub", "ReconnectMs", s.reconnectMs);

    s.hidVendorId = static_cast<uint16_t>(read_u32(ini, "Hid", "VendorId", s.hidVendorId));
    s.hidProductId = static_cast<uint16_t>(read_u32(ini, "Hid", "ProductId", s.hidProductId));
    s.padValue = read_u32(ini, "Platform", "PadValue", s.padValue);

    s.failExport = ini.ReadString("Faults", "FailExport", "");
    s.failAt = read_u32(ini, "Faults", "FailAt", s.failAt);
    s.failCount = read_u32(ini, "Faults", "FailCount", s.failCount);
    const std::string corrupt = ini.ReadString("Faults", "CorruptRead", "");
    if (!corrupt.empty()) s.corruptRead = static_cast<int64_t>(std::strtoul(corrupt.c_str(), nullptr, 0));
    const std::string corruptWrite = ini.ReadString("Faults", "CorruptWrite", "");
    if (!corruptWrite.empty())
        s.corruptWrite = static_cast<int64_t>(std::strtoul(corruptWrite.c_str(), nullptr, 0));
    s.failCall = read_u32(ini, "Faults", "FailCall", s.failCall);
    s.exitAt = read_u32(ini, "Faults", "ExitAt", s.exitAt);
    s.noReconnect = read_u32(ini, "Faults", "NoReconnect", 0) != 0;
    s.stallExport = ini.ReadString("Faults", "StallExport", "");
    s.stallAt = read_u32(ini, "Faults", "StallAt", s.stallAt);
    s.stallMs = read_u32(ini, "Faults", "StallMs", s.stallMs);
    s.unknownKeys = ini.Unknown();
    return s;
}

Scenario scenario_from_environment(const std::string& libDir) {
    const char* path = std::getenv("KORVIX_SIM");
    if (!path || !*path) return default_scenario(libDir);
    return load_scenario(path, libDir);
}

} // namespace korvix::sim
