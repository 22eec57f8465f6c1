// Message identifiers, their texts, and the process-wide result code.
#pragma once

#include "report/message_list.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace korvix {

namespace msg {
#define KORVIX_MESSAGE_CONSTANT(name, id, text) constexpr uint32_t name = id;
KORVIX_MESSAGES(KORVIX_MESSAGE_CONSTANT)
#undef KORVIX_MESSAGE_CONSTANT
} // namespace msg

// Window messages that the device code posts to the user interface.
enum UiMessage : uint32_t {
    UM_INIT_DONE = 1041,
    UM_THREAD_END = 1042,
    UM_PROGRESS = 1043,
    UM_FAIL = 1044,
    UM_LOAD_LIB_FAIL = 1045,
    UM_SUCCESS = 1046,
    UM_FILE_LOADED = 1050,
    UM_READ_DONE = 1051,
    UM_VERSION_DONE = 1054,
    // The step an operation has reached; wparam is a Phase. Only the dialog
    // listens: it names the step on its status line.
    UM_PHASE = 1055,
    // Where a cancelled update left the chip, by the chip's own status:
    // wparam a ChipAfterCancel, lparam the version it runs (major << 8 | minor).
    UM_CHIP_AFTER_CANCEL = 1056,
    // The time left of the running update (ProgressModel): wparam the seconds
    // left for the whole operation, lparam the seconds of the whole
    // operation as now estimated. Posted at each step's start and whenever
    // the seconds left change while units go out.
    UM_TIME_LEFT = 1057,
};

enum class ChipAfterCancel : uint32_t {
    Unknown = 0,      // the chip did not answer
    PreviousFirmware, // it runs what it ran before the update
    NewFirmware,      // the image had arrived whole: it runs that
    RomLoader,        // it waits in its ROM loader for an update
};
// The sentence the console and the dialog's box say for it; empty for Unknown.
std::string chip_after_cancel_text(ChipAfterCancel where, uint16_t version);

enum class Phase : uint32_t {
    None = 0,
    EnterRom,
    Erase,
    Write,
    Verify,
    WriteTag,
    Restart,
    ReadVersion,
    Read,
    // Another program holds the host path; the operation waits for it.
    WaitHostPath,
    // A Read waits for the operator to name the flash size.
    AskFlashSize,
    // Another program erases or writes a chip on this machine (through
    // another host path); an erase or a write waits for it.
    WaitWriter,
};

// The last failure reported since the last clear; the process exit code.
// Read where its callers read it: ExitInstance returns it, Excute_Arg logs it,
// the command line returns it and writes it to standard error. Written only
// by the poster (failures posted or handed back, a withdrawal), the command
// line's refusals and the device object rebuild. Operations hand their
// outcome to their record (HistoryEntry) through the operation's watch,
// never through this variable.
extern std::atomic<uint32_t> g_dwErrorCode;

// Text of an identifier; empty for an identifier without one.
const char* message_text(uint32_t id);
// The text on one line: its line breaks become single blanks.
std::string message_line(uint32_t id);
// What the operator does next after a failure with this identifier, as one
// short sentence; empty where there is nothing to say (a success, a label).
const char* next_step(uint32_t id);
// The line that follows a failure's own text: the reason the tool saw, then
// what to do ("The image has no tag block: choose a firmware image made for
// this chip."); either part may be missing, both: empty.
std::string failure_advice(uint32_t id, const std::string& reason);
// The failure's text on one line with its advice after it, as the history and
// the command line say it.
std::string failure_line(uint32_t id, const std::string& reason);

// Labels by offset: 42000 + project type, 42010 + project type, 42020 + bus class.
std::string short_memory_name(uint32_t project_type);
std::string long_memory_name(uint32_t project_type);
std::string bus_name(uint32_t bus_class);

} // namespace korvix
