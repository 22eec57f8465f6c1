// Korvix.com: the console-subsystem companion of Korvix.exe. cmd.exe and
// PowerShell prefer it for the bare name "Korvix" and, unlike for a
// GUI-subsystem program, wait for it and take its exit code. It runs
// Korvix.exe beside it with the same arguments and standard handles, waits and
// returns Korvix.exe's exit code unchanged.
#include "platform/process.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

void report(const wchar_t* what, const std::wstring& path, DWORD error) {
    std::fwprintf(stderr, L"Korvix.com: %ls %ls (error %lu)\n", what, path.c_str(), error);
    std::fflush(stderr);
}

} // namespace

int wmain() {
    std::wstring self(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0 || n >= self.size()) {
        report(L"cannot find its own path", L"", GetLastError());
        ExitProcess(1);
    }
    self.resize(n);
    std::wstring program = self.substr(0, self.find_last_of(L"\\/") + 1) + L"Korvix.exe";

    // The arguments go on exactly as typed, so Korvix.exe parses the same line
    // (its quoted words included). Only the program path is quoted here; a
    // Windows path holds no double quote.
    std::wstring arguments = korvix::platform::command_line_arguments(std::wstring(GetCommandLineW()));
    std::wstring line = L"\"" + program + L"\"";
    if (!arguments.empty()) line += L" " + arguments;

    // Ctrl+C reaches Korvix.exe through the shared console; this process stays
    // to hand back how it ended.
    SetConsoleCtrlHandler(nullptr, TRUE);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
        DWORD error = GetLastError();
        report(L"cannot start", program, error);
        ExitProcess(error ? error : 1);
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = GetLastError();
    CloseHandle(pi.hProcess);
    // All 32 bits of the identifier, as Korvix.exe ended.
    ExitProcess(code);
}
