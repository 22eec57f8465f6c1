// Recorders of what the code under test says: the messages it posts to the
// dialog, what it writes to the console, the message boxes it shows and its
// debug trace lines.
#pragma once

#include "report/console_writer.h"
#include "report/logger.h"
#include "report/show_info.h"
#include "platform/prompt.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvix::test {

struct Posted {
    uint32_t message;
    uintptr_t wparam;
    bool operator==(const Posted&) const = default;
};

// The dialog's side of the poster: every message in order. Installed with
// set_ui_sink by the test, since some tests post without a dialog first.
class PostRecorder : public UiSink {
  public:
    void Post(uint32_t message, uintptr_t wparam, intptr_t) override { posted.push_back({message, wparam}); }
    int StopRequested() override { return stop ? stop() : 0; }
    // The wparams posted with message, in order.
    std::vector<uintptr_t> Of(uint32_t message) const {
        std::vector<uintptr_t> out;
        for (const Posted& p : posted)
            if (p.message == message) out.push_back(p.wparam);
        return out;
    }

    std::vector<Posted> posted;
    std::function<int()> stop; // the dialog's stop flag; none: 0
};

// Phases as PostRecorder::Of(UM_PHASE) gives them.
inline std::vector<uintptr_t> phases(std::initializer_list<Phase> list) {
    std::vector<uintptr_t> out;
    for (Phase p : list)
        out.push_back(static_cast<uintptr_t>(p));
    return out;
}

struct ConsoleWrite {
    std::string text;
    ConsoleColor color;
    bool overwrite;
};

// The console for its lifetime: every write with its colour and overwrite flag.
class ConsoleRecorder : public ConsoleOutput {
  public:
    explicit ConsoleRecorder(bool interactive = false) : interactive(interactive) {
        set_console_output(this);
    }
    ~ConsoleRecorder() override { set_console_output(nullptr); }
    ConsoleRecorder(const ConsoleRecorder&) = delete;
    ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;

    bool Interactive() override { return interactive; }
    int Write(const std::string& text, ConsoleColor color, bool overwrite) override {
        writes.push_back({text, color, overwrite});
        return static_cast<int>(text.size());
    }
    std::string All() const {
        std::string all;
        for (const ConsoleWrite& w : writes)
            all += w.text;
        return all;
    }
    bool Has(const std::string& text, ConsoleColor color) const {
        return std::any_of(writes.begin(), writes.end(),
                           [&](const ConsoleWrite& w) { return w.text == text && w.color == color; });
    }

    bool interactive;
    std::vector<ConsoleWrite> writes;
};

struct ShownBox {
    std::string text;
    std::string caption;
    platform::BoxIcon icon;
};

// The message boxes for its lifetime, none of them on the screen.
class BoxRecorder : public platform::MessageBoxSink {
  public:
    BoxRecorder() { platform::set_message_box_sink(this); }
    ~BoxRecorder() override { platform::set_message_box_sink(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void Show(const std::string& text, const std::string& caption, platform::BoxIcon icon) override {
        shown.push_back({text, caption, icon});
    }

    std::vector<ShownBox> shown;
};

// The debug trace for its lifetime.
class TraceCapture : public TraceSink {
  public:
    static constexpr const char* kPrefix = "[Korvix] - ";

    TraceCapture() { set_trace_sink(this); }
    ~TraceCapture() override { set_trace_sink(nullptr); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    void Write(const std::string& line) override {
        raw.push_back(line);
        const std::string prefix = kPrefix;
        lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
    }
    // A line "[Korvix] - text" was traced.
    bool Has(const std::string& text) const {
        return std::find(raw.begin(), raw.end(), kPrefix + text) != raw.end();
    }
    void Clear() {
        raw.clear();
        lines.clear();
    }

    std::vector<std::string> raw;   // as written
    std::vector<std::string> lines; // without the prefix
};

} // namespace korvix::test
