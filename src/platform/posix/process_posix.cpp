#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace korvix::platform {

ProcessRun run_process(const std::vector<std::string>& args) {
    ProcessRun run;
    if (args.empty()) {
        run.error = EINVAL;
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        run.error = static_cast<uint32_t>(rc);
        return run;
    }
    run.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.error = static_cast<uint32_t>(errno);
            return run;
        }
    }
    if (WIFEXITED(status))
        run.exit_code = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        run.exit_code = 128u + static_cast<uint32_t>(WTERMSIG(status));
    return run;
}

int is_wow64_process() {
    return 0;
}

bool driver_packages_used() {
    return false;
}

} // namespace korvix::platform
