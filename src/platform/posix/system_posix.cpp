#include "platform/system.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace korvix::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string system_error_text(uint32_t code) {
    return std::string(std::strerror(static_cast<int>(code))) + " (error " + std::to_string(code) + ")";
}

// No registry here: the reboot cycle is a Windows feature.
bool reg_set_string(RegRoot, const std::string&, const std::string&, const std::string&, std::string* why) {
    if (why) *why = "no registry on this system";
    return false;
}
std::optional<std::string> reg_get_string(RegRoot, const std::string&, const std::string&) {
    return std::nullopt;
}
bool reg_set_dword(RegRoot, const std::string&, const std::string&, uint32_t) {
    return false;
}
std::optional<uint32_t> reg_get_dword(RegRoot, const std::string&, const std::string&) {
    return std::nullopt;
}
bool reg_delete_value(RegRoot, const std::string&, const std::string&) {
    return false;
}

// Restarting the machine is never this tool's business here; only the
// recorded form exists.
bool enable_shutdown_privilege(std::string* why) {
    if (restart_log()) return true;
    if (why) *why = "restarting the machine is left to the system here";
    return false;
}

bool restart_machine(std::string* why) {
    return enable_shutdown_privilege(why) && record_restart(why);
}

std::string computer_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string program_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::optional<std::vector<uint8_t>> binary_resource(uint32_t) {
    return std::nullopt;
}

} // namespace korvix::platform
