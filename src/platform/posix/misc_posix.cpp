#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/trace.h"
#include "platform/version.h"

#include "platform/interrupt.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef KORVIX_VERSION
#define KORVIX_VERSION ""
#endif

namespace korvix::platform {

namespace {
std::atomic<bool> g_interrupted{false};

void on_interrupt(int) {
    g_interrupted.store(true);
    static const char kSaid[] =
        "\nCtrl+C: stopping at the next safe point (Ctrl+C again ends Korvix at once) ...\n";
    // write() is what a signal handler may call; what it returns does not matter here.
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
}
} // namespace

void catch_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // The second Ctrl+C finds the default action again: the process ends.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() {
    return g_interrupted.load();
}

void debug_output(const std::string& text) {
    static const bool enabled = std::getenv("KORVIX_TRACE") != nullptr;
    if (!enabled) return;
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

DynLib dynlib_open(const std::string& path) {
    DynLib lib;
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) lib.error = access(path.c_str(), F_OK) == 0 ? 193 : 126; // the Win32 numbers
    return lib;
}

void* dynlib_symbol(const DynLib& lib, const char* name) {
    return lib.handle ? dlsym(lib.handle, name) : nullptr;
}

void dynlib_close(DynLib& lib) {
    if (lib.handle) dlclose(lib.handle);
    lib.handle = nullptr;
}

std::string dynlib_file_name(const std::string& name) {
    return name + ".so";
}

std::string program_file_version() {
    return KORVIX_VERSION;
}

LocalTime local_time() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

UtcTime utc_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    gmtime_r(&ts.tv_sec, &tm);
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(ts.tv_nsec / 1000000)};
}

uint32_t current_thread_id() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

uint64_t system_uptime_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// No code pages here: Latin-1 stands in for the ANSI one.
std::optional<std::string> ansi_to_utf8(const std::string& ansi) {
    std::string out;
    for (unsigned char c : ansi) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> utf8_to_ansi(const std::string& utf8) {
    if (!is_valid_utf8(utf8)) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace korvix::platform
