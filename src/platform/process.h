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
