// Child processes: start a program with its arguments and wait for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvix::platform {

struct ProcessRun {
    bool started = false;
    uint32_t error = 0;     // OS error when the start failed
    uint32_t exit_code = 0; // valid when started
};

// The arguments as one Windows command line, each of them quoted so that
// CommandLineToArgvW and the C run-time give back exactly the same strings.
std::string windows_command_line(const std::vector<std::string>& args);

// Starts args[0] (a full path; no search) with args, inheriting handles and
// without a console window, and waits for it without a time-out.
ProcessRun run_process(const std::vector<std::string>& args);

// IsWow64Process for the current process: 1 for a 32-bit process on a 64-bit
// system, 0 otherwise and where the call does not exist.
int is_wow64_process();

// True where the hub paths need driver packages installed by the installer
// program (Windows); elsewhere the system binds the devices by itself.
bool driver_packages_used();

} // namespace korvix::platform

namespace korvix::platform {

// The arguments part of a whole Windows command line (GetCommandLineW), as the
// C run-time's start-up code finds it: the program name ends at the first
// blank or tab outside double quotes; the blanks and tabs after it are skipped. The rest is returned exactly
// as typed.
template <class String> String command_line_arguments(const String& line) {
    size_t i = 0;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
        if (line[i] == '"') quoted = !quoted;
        ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return line.substr(i);
}

} // namespace korvix::platform
