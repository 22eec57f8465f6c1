// The update history: one CSV record per operation on a chip, appended to a
// file a factory can open as a table (UTF-8 with a byte-order mark, RFC 4180
// quoting, CRLF line ends).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvix {

struct HistoryRecord {
    std::string time;        // UTC, ISO 8601, when the operation started
    std::string station;     // the computer's name
    std::string toolVersion; // the program's file version
    std::string mode;        // "command line" or "dialog"
    std::string busType;     // its number; empty for a command naming a bus class
    std::string busLabel;
    std::string device;    // "Dev1" or "Dev2"
    std::string slaveAddr; // "0xD4"; empty where the path addresses none
    std::string operation; // "update", "read", "erase", "version", "status"
    std::string imagePath;
    std::string imageSize; // bytes, updates only
    std::string imageSha256;
    std::string versionBefore; // as the chip reported it before anything was written
    std::string versionAfter;  // the last version it reported after
    uint32_t resultId = 0;
    std::string resultText;
    uint64_t durationMs = 0;
};

// One field as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line break, its quotes doubled.
std::string csv_field(std::string_view text);
// The header line and a record's line, each ending in CRLF.
std::string history_header_line();
std::string history_line(const HistoryRecord& record);

// Where the records go. Configured once at start; records are dropped while
// it is off.
class HistoryLog {
  public:
    static void Configure(bool enabled, std::string path);
    static bool Enabled();
    static std::string Path();
    // Appends one record (the file made with its header when missing); 0, or
    // the system's error code.
    static uint32_t Append(const HistoryRecord& record);
    // True the first time only: a history that cannot be written is said once.
    static bool FirstFailure();
};

} // namespace korvix
