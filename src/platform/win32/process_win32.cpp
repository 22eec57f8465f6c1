#include "platform/process.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace korvix::platform {

ProcessRun run_process(const std::vector<std::string>& args) {
    ProcessRun run;
    if (args.empty()) {
        run.error = ERROR_INVALID_PARAMETER;
        return run;
    }
    bool ok_program = false, ok_line = false;
    std::wstring program = widen(args[0], &ok_program);
    std::wstring line = widen(windows_command_line(args), &ok_line);
    if (!ok_program || !ok_line) {
        run.error = ERROR_INVALID_NAME;
        return run;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The program is named apart from the command line so that nothing is searched for.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
        run.error = GetLastError();
        return run;
    }
    run.started = true;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) run.exit_code = code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

int is_wow64_process() {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time: systems without WOW64 do not have it.
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (!kernel) return 0;
    auto fn =
        reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    if (!fn || !fn(GetCurrentProcess(), &wow64)) return 0;
    return wow64 ? 1 : 0;
}

bool driver_packages_used() {
    return true;
}

} // namespace korvix::platform
