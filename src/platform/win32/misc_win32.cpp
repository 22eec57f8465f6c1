#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/trace.h"
#include "platform/version.h"
#include "platform/win32/wide.h"

#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>
#include <vector>

namespace korvix::platform {

namespace {
std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the console starts.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The second press: the default handler ends the process.
    if (g_interrupted.exchange(true)) return FALSE;
    static const char kSaid[] =
        "\r\nCtrl+C: stopping at the next safe point (Ctrl+C again ends Korvix at once) ...\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kSaid, sizeof kSaid - 1, &written, nullptr);
    return TRUE;
}
} // namespace

void catch_interrupt() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested() {
    return g_interrupted.load();
}

void debug_output(const std::string& text) {
    OutputDebugStringW(widen(text).c_str());
}

DynLib dynlib_open(const std::string& path) {
    DynLib lib;
    bool ok;
    std::wstring w = widen(path, &ok);
    if (!ok) {
        lib.error = ERROR_INVALID_NAME;
        return lib;
    }
    // Dependencies come from the library's own folder and System32, never the current directory.
    HMODULE h =
        LoadLibraryExW(w.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!h) lib.error = GetLastError();
    lib.handle = reinterpret_cast<void*>(h);
    return lib;
}

void* dynlib_symbol(const DynLib& lib, const char* name) {
    if (!lib.handle) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib.handle), name));
}

void dynlib_close(DynLib& lib) {
    if (lib.handle) FreeLibrary(static_cast<HMODULE>(lib.handle));
    lib.handle = nullptr;
}

std::string dynlib_file_name(const std::string& name) {
    return name + ".dll";
}

std::string program_file_version() {
    wchar_t path[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return {};
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (!size) return {};
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) return {};
    struct Translation {
        WORD language, code_page;
    }* tr = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) ||
        len < sizeof(Translation))
        return {};
    wchar_t query[64];
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", tr->language, tr->code_page);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &len) || !value) return {};
    return narrow(value);
}

LocalTime local_time() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

UtcTime utc_time() {
    SYSTEMTIME st;
    GetSystemTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

uint32_t current_thread_id() {
    return GetCurrentThreadId();
}

uint64_t system_uptime_us() {
    // Its low 32 bits are GetTickCount.
    return static_cast<uint64_t>(GetTickCount64()) * 1000u;
}

namespace {
std::optional<std::wstring> decode(UINT page, const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int n = MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::optional<std::string> encode(UINT page, const std::wstring& text) {
    if (text.empty()) return std::string();
    BOOL lost = FALSE;
    // UTF-8 takes neither the default-character check nor best-fit mapping.
    const DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* lostFlag = page == CP_UTF8 ? nullptr : &lost;
    const int n = WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, lostFlag);
    if (n <= 0 || lost) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        lostFlag);
    if (lost) return std::nullopt;
    return out;
}
} // namespace

std::optional<std::string> ansi_to_utf8(const std::string& ansi) {
    const std::optional<std::wstring> wide = decode(CP_ACP, ansi);
    if (!wide) return std::nullopt;
    return encode(CP_UTF8, *wide);
}

std::optional<std::string> utf8_to_ansi(const std::string& utf8) {
    const std::optional<std::wstring> wide = decode(CP_UTF8, utf8);
    if (!wide) return std::nullopt;
    return encode(CP_ACP, *wide);
}

} // namespace korvix::platform
