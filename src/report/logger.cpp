#include "report/logger.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

namespace korvix {
namespace {

constexpr size_t kLineUnits = 511; // a line with its line end, in UTF-16 units
constexpr size_t kTraceChars = 512;

struct LoggerState {
    std::mutex lock;
    uint32_t mask = 0; // 0 until start: nothing is written before it
    bool echo = false;
    bool file_enabled = false;
    std::FILE* file = nullptr;
    std::string path;
    // Reused by every line, under the lock.
    std::string text;
    std::string echoText;
    std::vector<unsigned char> bytes;
};

std::atomic<TraceSink*> g_trace_sink{nullptr};

void emit_trace(const std::string& line) {
    if (TraceSink* sink = g_trace_sink.load())
        sink->Write(line);
    else
        platform::debug_output(line);
}

LoggerState& state() {
    static LoggerState s;
    return s;
}

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

// Creates every missing directory along path; the last component is the file name.
void create_directories_for(std::string path) {
    if (!platform::is_absolute_path(path)) path = platform::current_dir() + platform::path_separator() + path;
    std::string dir;
    if (platform::create_missing_directories(platform::directory_part(path), &dir)) return;
    char text[1024];
    std::snprintf(text, sizeof text, "Create Directory (%s) : Failed !", dir.c_str());
    platform::message_box(text, "Korvix", platform::BoxIcon::Error);
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// The thread id costs a system call on some platforms; a thread keeps its id.
uint32_t this_thread_id() {
    thread_local const uint32_t id = platform::current_thread_id();
    return id;
}

// One line per call, flushed at once, so the file is complete up to the last
// line if the process dies. The pieces are joined in place: a line is written
// for every step of a flash update, and the log must not slow it down.
void write_line(uint32_t category, const char* name, std::string_view message) {
    LoggerState& s = state();
    if (!(category & s.mask)) return;
    const uint32_t thread = this_thread_id();
    const uint32_t tick = platform::system_tick_count();
    char head[32];
    const int headLength = std::snprintf(head, sizeof head, "(%X-%u):", thread, tick);
    const bool line_feed = !message.empty() && message.back() == '\n';
    if (line_feed) message.remove_suffix(1);

    std::lock_guard<std::mutex> guard(s.lock);
    std::string& text = s.text;
    text.assign(head, static_cast<size_t>(std::max(headLength, 0)));
    text += name;
    text += ":> ";
    text += message;
    if (s.echo) {
        s.echoText.assign("[Korvix] - ");
        s.echoText += text;
        if (line_feed) s.echoText += '\n';
        emit_trace(s.echoText);
    }
    if (!s.file_enabled || !s.file) return;
    std::vector<unsigned char>& bytes = s.bytes;
    bytes.clear();
    auto put = [&bytes](char16_t u) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    };
    size_t units = 0;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Plain ASCII, nearly every line: one unit per byte.
        units = std::min(text.size(), kLineUnits);
        for (size_t i = 0; i < units; ++i)
            put(static_cast<char16_t>(text[i]));
    } else {
        std::u16string line = platform::utf8_to_utf16(text);
        if (line.size() > kLineUnits) {
            line.resize(kLineUnits);
            // Half a surrogate pair is no character.
            if (line.back() >= 0xD800 && line.back() <= 0xDBFF) line.pop_back();
        }
        units = line.size();
        for (char16_t u : line)
            put(u);
    }
    // A line end that does not fit whole is left off: never a bare carriage return.
    if (line_feed && units + 2 <= kLineUnits) {
        put(u'\r');
        put(u'\n');
    }
    // Unbuffered: the one write is the flush.
    std::fwrite(bytes.data(), 1, bytes.size(), s.file);
}

} // namespace

namespace logger {

void start(int32_t category, const std::string& dir) {
    LoggerState& s = state();
    const char sep = platform::path_separator();
    std::string path;
    if (dir.empty())
        path = platform::program_dir() + "Korvix.log";
    else if (platform::is_separator(dir.back()))
        path = dir + "Korvix.log";
    else
        path = dir + sep + "Korvix.log";

    create_directories_for(path);

    platform::LocalTime t = platform::local_time();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%04d%02d%02d%02d%02d%02d.log", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    if (category > 0) replace_all(path, ".log", suffix);
    if (platform::is_read_only(path)) platform::clear_read_only(path);

    std::lock_guard<std::mutex> guard(s.lock);
    s.echo = true;
    s.file_enabled = category > 0;
    if (s.file_enabled) {
        s.file = platform::open_file(path, "wb");
        if (s.file) {
            std::setvbuf(s.file, nullptr, _IONBF, 0);
            static const unsigned char bom[] = {0xFF, 0xFE};
            std::fwrite(bom, 1, sizeof bom, s.file);
            s.path = path;
        }
    }
    s.mask = static_cast<uint32_t>(category);
}

void stop() {
    LoggerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.file_enabled = false;
    s.mask = 0;
    s.path.clear();
}

std::string file_path() {
    LoggerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.path;
}

} // namespace logger

LogScope::LogScope(uint32_t category, const char* name) : m_category(category), m_name(name) {
    write_line(m_category, m_name, "START --->>>\n");
}

LogScope::~LogScope() {
    write_line(m_category, m_name, "EXIT <<<---\n");
}

void LogScope::Log(const char* format, ...) {
    if (!(m_category & state().mask)) return;
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    write_line(m_category, m_name, message);
}

void debug_trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        return; // a format error emits nothing
    }
    std::string text = vformat(format, args);
    va_end(args);
    if (text.size() > kTraceChars) text.resize(kTraceChars);
    emit_trace("[Korvix] - " + text);
}

void set_trace_sink(TraceSink* sink) {
    g_trace_sink.store(sink);
}

void hex_dump(const uint8_t* data, size_t length) {
    for (size_t off = 0; off < length; off += 16) {
        uint8_t block[16] = {};
        size_t n = length - off < 16 ? length - off : 16;
        for (size_t i = 0; i < n; ++i)
            block[i] = data[off + i];
        debug_trace("%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n",
                    block[0], block[1], block[2], block[3], block[4], block[5], block[6], block[7], block[8],
                    block[9], block[10], block[11], block[12], block[13], block[14], block[15]);
    }
}

} // namespace korvix
