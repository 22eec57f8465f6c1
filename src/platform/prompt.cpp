#include "platform/prompt.h"

#include <atomic>

namespace korvix::platform {

// The screen's own box, one per platform.
void system_message_box(const std::string& text, const std::string& caption, BoxIcon icon);

namespace {
std::atomic<MessageBoxSink*> g_sink{nullptr};
std::atomic<PromptOwner*> g_owner{nullptr};
} // namespace

void set_prompt_owner(PromptOwner* owner) {
    g_owner = owner;
}

PromptOwner* prompt_owner() {
    return g_owner.load();
}

void set_message_box_sink(MessageBoxSink* sink) {
    g_sink = sink;
}

void message_box(const std::string& text, const std::string& caption, BoxIcon icon) {
    if (MessageBoxSink* sink = g_sink.load()) {
        sink->Show(text, caption, icon);
        return;
    }
    system_message_box(text, caption, icon);
}

} // namespace korvix::platform
