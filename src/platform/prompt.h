// User prompts: Win32 message boxes on Windows, console lines elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvix::platform {

enum class BoxIcon { None, Error, Information };

// A message box with an OK button; returns when it is closed. Every layer
// shows its boxes through here, so that a test can take them instead.
void message_box(const std::string& text, const std::string& caption, BoxIcon icon);

// Takes the message boxes in place of the screen; tests record them.
class MessageBoxSink {
  public:
    virtual ~MessageBoxSink() = default;
    virtual void Show(const std::string& text, const std::string& caption, BoxIcon icon) = 0;
};
// Null, the default, shows them again.
void set_message_box_sink(MessageBoxSink* sink);

// While the update dialog is open every prompt belongs to it: owned by its
// window (so it can never hide behind it) and shown on its thread, one at a
// time, however deep in an operation on the worker it was asked.
class PromptOwner {
  public:
    virtual ~PromptOwner() = default;
    virtual void* Window() = 0;
    // Runs show on the window's thread, after any box open there is closed,
    // and returns when it has run.
    virtual void RunOnOwnerThread(const std::function<void()>& show) = 0;
};
// Null, the default: prompts have no owner.
void set_prompt_owner(PromptOwner* owner);
PromptOwner* prompt_owner();

// The flash size question ("Please input flash size", in KiB), proposing
// proposedKiB. The answer on OK; none on Cancel. Windows shows dialog
// resource 377 of the program; elsewhere it asks on the console, and the end
// of the input answers Cancel.
std::optional<uint32_t> ask_flash_size(uint32_t proposedKiB);

// The firmware file choice: default extension "bin", binary files or all
// files. Open wants an existing file; save hides the read-only box and asks
// before overwriting. owner is the window the choice belongs to (may be null).
// None on Cancel, and always where there is no window system.
enum class FileChoice { Open, Save };
std::optional<std::string> choose_file(FileChoice kind, void* owner = nullptr);

// The system's double-click time in ms (GetDoubleClickTime on Windows; 500,
// Windows' default, elsewhere).
uint32_t double_click_ms();

} // namespace korvix::platform
