#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

namespace korvix::platform {

const char* restart_log() {
    const char* log = std::getenv("KORVIX_RESTART_LOG");
    return log && *log ? log : nullptr;
}

bool record_restart(std::string* why) {
    const char* log = restart_log();
    std::FILE* f = log ? std::fopen(log, "a") : nullptr;
    if (!f) {
        if (why) *why = std::string("cannot write ") + (log ? log : "the restart log");
        return false;
    }
    std::fputs("restart\n", f);
    std::fclose(f);
    return true;
}

} // namespace korvix::platform
