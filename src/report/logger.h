// The log file, the debug trace and the hex dump.
//
// The log file is UTF-16LE with a byte-order mark, one line per event:
// "(%X-%d):" thread id and tick count, the scope name, ":> ", the message.
// Lines are written only for scopes whose category shares a bit with
// "LogCategory"; each line is flushed as it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvix {

enum LogCategory : uint32_t {
    LOG_APP = 1,    // dialogs, settings, command line
    LOG_DEVICE = 2, // flows, device classes
};

#if defined(__GNUC__)
#define KORVIX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KORVIX_PRINTF(fmt, args)
#endif

namespace logger {
// category and dir are "LogCategory" and "LogDir" of the configuration; the
// file is opened only when category is above 0 (the value is signed), while
// its bits still select what the debug trace echoes.
void start(int32_t category, const std::string& dir);
void stop();
// Path of the open log file, empty when none is open.
std::string file_path();
} // namespace logger

// Scoped tracer: "START --->>>" on construction, "EXIT <<<---" on destruction.
class LogScope {
  public:
    LogScope(uint32_t category, const char* name);
    ~LogScope();
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

    void Log(const char* format, ...) KORVIX_PRINTF(2, 3);

  private:
    uint32_t m_category;
    const char* m_name;
};

// Where debug traces go; tests install one to read them. Null: the platform's channel.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    virtual void Write(const std::string& line) = 0;
};
void set_trace_sink(TraceSink* sink);

// "[Korvix] - %s" to the platform's debug channel; at most 512 units of text.
void debug_trace(const char* format, ...) KORVIX_PRINTF(1, 2);
// 16 bytes a line to the debug trace; a short last line is padded with zeros.
void hex_dump(const uint8_t* data, size_t length);

} // namespace korvix
