// System services of the dialog's reboot cycle and of the worker: the registry
// values that carry an update across a restart, the restart itself, and the
// binary resources built into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvix::platform {

enum class RegRoot { LocalMachine, CurrentUser };

// Registry values; elsewhere than Windows every call reports failure. why,
// when given, gets the system's reason for a failure.
bool reg_set_string(RegRoot root, const std::string& key, const std::string& name, const std::string& value,
                    std::string* why = nullptr);
std::optional<std::string> reg_get_string(RegRoot root, const std::string& key, const std::string& name);
// Creates the key when needed.
bool reg_set_dword(RegRoot root, const std::string& key, const std::string& name, uint32_t value);
std::optional<uint32_t> reg_get_dword(RegRoot root, const std::string& key, const std::string& name);
bool reg_delete_value(RegRoot root, const std::string& key, const std::string& name);

// KORVIX_RESTART_LOG when set (tests, demonstrations): the restart is then
// recorded there, appending the line "restart", and the machine is left alone.
const char* restart_log();
bool record_restart(std::string* why);

// Enables the shutdown privilege of the process; false with the reason when
// the account does not hold it.
bool enable_shutdown_privilege(std::string* why = nullptr);

// Enables the shutdown privilege and, when that worked, asks for a forced
// restart of the machine. With KORVIX_RESTART_LOG set (tests, demonstrations)
// it appends the line "restart" to that file instead and touches nothing.
bool restart_machine(std::string* why = nullptr);

// The system's text for an error code, with its number: "... (error 740)".
std::string system_error_text(uint32_t code);

// An environment variable's value in UTF-8 (Windows reads it wide, so a
// path of any language arrives whole); none when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The computer's name as the network knows it; empty when it cannot be read.
std::string computer_name();

// Full path of the running program.
std::string program_path();

// A copy of the program's resource of type "BINARY" with id; none when the
// program has no such resource (always, elsewhere than Windows).
std::optional<std::vector<uint8_t>> binary_resource(uint32_t id);

} // namespace korvix::platform
