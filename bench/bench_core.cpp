#include "bench_core.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvix::bench {

std::vector<uint8_t> make_image(uint8_t major, uint8_t minor) {
    std::vector<uint8_t> image(kImageSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i % 251);
    image[kTagOffset] = 0x55;
    image[kTagOffset + 1] = 0xAA;
    image[0x7F3D] = minor;
    image[0x7F3E] = major;
    return image;
}

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// N of the first "[N bytes]" in args, 0 when there is none.
uint64_t first_buffer_size(std::string_view args) {
    for (size_t open = args.find('['); open != std::string_view::npos; open = args.find('[', open + 1)) {
        size_t pos = open + 1;
        uint64_t n = 0;
        size_t digits = 0;
        while (pos < args.size() && args[pos] >= '0' && args[pos] <= '9') {
            n = n * 10 + static_cast<uint64_t>(args[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits > 0 && args.substr(pos, 7) == " bytes]") return n;
    }
    return 0;
}

} // namespace

void count_trace_line(std::string_view line, TraceCounts& counts) {
    size_t paren = line.find('(');
    size_t result = line.rfind(") = ");
    if (paren == 0 || paren == std::string_view::npos || result == std::string_view::npos || result < paren)
        return;
    std::string_view name = line.substr(0, paren);
    if (std::any_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; })) return;
    ++counts.calls;
    ++counts.perExport[std::string(name)];
    std::string_view args = line.substr(paren + 1, result - paren - 1);
    if (contains(name, "WriteFlash") || contains(name, "PDFUData"))
        counts.bytesWritten += first_buffer_size(args);
    else if (contains(name, "ReadFlash"))
        counts.bytesRead += first_buffer_size(args);
}

TraceCounts count_trace(std::string_view text) {
    TraceCounts counts;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        count_trace_line(line, counts);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return counts;
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env, const std::string& outFile,
                   const std::string& errFile) {
    ChildRun run;
    // Everything the child needs is prepared before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The child reports a failed start through this pipe; it closes on exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        run.error = std::string("pipe: ") + std::strerror(errno);
        return run;
    }

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        run.error = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return run;
    }
    if (pid == 0) {
        close(report[0]);
        int err = 0;
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || errFd < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errFd, 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            err = errno;
        } else {
            execve(program.c_str(), argv.data(), envp.data());
            err = errno;
        }
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int childErr = 0;
    ssize_t got;
    do {
        got = read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    auto end = std::chrono::steady_clock::now();
    if (waited != pid) {
        run.error = std::string("wait4: ") + std::strerror(errno);
        return run;
    }
    if (got == static_cast<ssize_t>(sizeof childErr)) {
        run.error = "cannot start " + program + ": " + std::strerror(childErr);
        return run;
    }
    run.started = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    run.userMs = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0;
    run.sysMs = usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    run.peakRssKiB = usage.ru_maxrss;
    return run;
}

std::vector<std::string> child_environment(const std::vector<std::string>& drop,
                                           const std::vector<std::string>& add) {
    auto named = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view name = named(*e);
        bool dropped =
            std::find(drop.begin(), drop.end(), name) != drop.end() ||
            std::any_of(add.begin(), add.end(), [&](const std::string& a) { return named(a) == name; });
        if (!dropped) env.emplace_back(*e);
    }
    env.insert(env.end(), add.begin(), add.end());
    return env;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace korvix::bench
