#include "report/console_writer.h"

#include "platform/fs.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace korvix {
namespace {

class PlatformConsole final : public ConsoleOutput {
  public:
    bool Interactive() override { return platform::console_is_interactive(); }
    int Write(const std::string& text, ConsoleColor color, bool overwrite) override {
        // A line after a progress line that did not end its line (the step
        // and the time left, a percentage) starts a line of its own: the
        // progress line stays as it last read.
        if (!overwrite && m_progressShown.exchange(false))
            platform::console_write("\r\n", ConsoleColor::Default, false);
        if (overwrite) m_progressShown = text.empty() || text.back() != '\n';
        return platform::console_write(text, color, overwrite);
    }

  private:
    std::atomic<bool> m_progressShown{false};
};

PlatformConsole g_platform_console;
std::atomic<ConsoleOutput*> g_output{nullptr};
// The last text written left its line without a line end.
std::atomic<bool> g_lineOpen{false};

// The console log stream; flows may write from the worker thread.
struct ConsoleLog {
    std::mutex lock;
    std::FILE* file = nullptr;
};

ConsoleLog& console_log() {
    static ConsoleLog log;
    return log;
}

ConsoleOutput& output() {
    ConsoleOutput* out = g_output.load();
    return out ? *out : g_platform_console;
}

} // namespace

void set_console_output(ConsoleOutput* out) {
    g_output.store(out);
}

int console_print(const std::string& text, bool overwrite, ConsoleColor color) {
    ConsoleOutput& out = output();
    // A pipe or a file gets plain text, and no progress lines that only make
    // sense where the line can be rewritten.
    const bool interactive = out.Interactive();
    if (overwrite) {
        if (!interactive) return 0;
        if (!text.empty()) g_lineOpen = true;
        return out.Write(text, color, true);
    }
    int written = out.Write(text, interactive ? color : ConsoleColor::Default, false);
    if (!text.empty()) g_lineOpen = text.back() != '\n';
    ConsoleLog& log = console_log();
    std::lock_guard<std::mutex> guard(log.lock);
    if (log.file) {
        std::string ansi = platform::to_ansi_code_page(text);
        std::fwrite(ansi.data(), 1, ansi.size(), log.file);
        std::fflush(log.file); // a killed process keeps what was shown
    }
    return written;
}

bool console_line_open() {
    return g_lineOpen.load();
}

void console_write_lines(const std::string& lines) {
    const bool open = g_lineOpen.exchange(false);
    output().Write(open ? "\r\n" + lines : lines, ConsoleColor::Default, false);
}

bool console_log_open(const std::string& path) {
    ConsoleLog& log = console_log();
    std::lock_guard<std::mutex> guard(log.lock);
    if (log.file) std::fclose(log.file);
    log.file = platform::open_file(path, "w+");
    return log.file != nullptr;
}

void console_log_close() {
    ConsoleLog& log = console_log();
    std::lock_guard<std::mutex> guard(log.lock);
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}

bool console_log_is_open() {
    ConsoleLog& log = console_log();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.file != nullptr;
}

} // namespace korvix
