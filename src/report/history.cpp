#include "report/history.h"

#include "platform/fs.h"

#include <atomic>
#include <mutex>
#include <span>

namespace korvix {
namespace {

constexpr const char* kColumns[] = {
    "Time (UTC)",     "Station",       "Tool Version", "Mode",        "Bus Type",      "Bus",
    "Device",         "Slave Address", "Operation",    "Image",       "Image Size",    "Image SHA-256",
    "Version Before", "Version After", "Result",       "Result Text", "Duration (ms)",
};

std::mutex g_mutex;
bool g_enabled = false;
std::string g_path;
std::atomic<bool> g_failureSaid{false};

std::string join(std::initializer_list<std::string_view> fields) {
    std::string line;
    for (std::string_view field : fields) {
        if (!line.empty()) line += ',';
        line += csv_field(field);
    }
    return line + "\r\n";
}

std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string history_header_line() {
    std::string line;
    for (const char* column : kColumns) {
        if (!line.empty()) line += ',';
        line += column;
    }
    return line + "\r\n";
}

std::string history_line(const HistoryRecord& r) {
    const std::string id = std::to_string(r.resultId), ms = std::to_string(r.durationMs);
    return join({r.time, r.station, r.toolVersion, r.mode, r.busType, r.busLabel, r.device, r.slaveAddr,
                 r.operation, r.imagePath, r.imageSize, r.imageSha256, r.versionBefore, r.versionAfter, id,
                 r.resultText, ms});
}

void HistoryLog::Configure(bool enabled, std::string path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_enabled = enabled;
    g_path = std::move(path);
    g_failureSaid = false;
}

bool HistoryLog::Enabled() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_enabled;
}

std::string HistoryLog::Path() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_path;
}

uint32_t HistoryLog::Append(const HistoryRecord& record) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_enabled) return 0;
        path = g_path;
    }
    // The byte-order mark makes a spreadsheet read the file as UTF-8.
    const std::string header = "\xEF\xBB\xBF" + history_header_line();
    const std::string line = history_line(record);
    return platform::append_record(path, bytes(line), bytes(header));
}

bool HistoryLog::FirstFailure() {
    return !g_failureSaid.exchange(true);
}

} // namespace korvix
