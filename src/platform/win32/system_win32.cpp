#include "platform/system.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace korvix::platform {
namespace {

HKEY root_key(RegRoot root) {
    return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The system's text for an error code, with its number.
std::string error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string shown = n && text ? narrow(std::wstring(text, n)) : std::string("unknown error");
    if (text) LocalFree(text);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r' || shown.back() == ' '))
        shown.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, " (error %lu)", static_cast<unsigned long>(code));
    return shown + number;
}

void set_why(std::string* why, DWORD code) {
    if (why) *why = error_text(code);
}

} // namespace

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wName = widen(name);
    const DWORD n = GetEnvironmentVariableW(wName.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wName.c_str(), value.data(), n);
    if (got == 0 || got >= n) return std::nullopt;
    value.resize(got);
    return narrow(value);
}

std::string system_error_text(uint32_t code) {
    return error_text(static_cast<DWORD>(code));
}

bool reg_set_string(RegRoot root, const std::string& key, const std::string& name, const std::string& value,
                    std::string* why) {
    HKEY k = nullptr;
    LONG r = RegCreateKeyExW(root_key(root), widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                             nullptr);
    if (r != ERROR_SUCCESS) {
        set_why(why, static_cast<DWORD>(r));
        return false;
    }
    const std::wstring v = widen(value);
    r = RegSetValueExW(k, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    if (r != ERROR_SUCCESS) set_why(why, static_cast<DWORD>(r));
    return r == ERROR_SUCCESS;
}

std::optional<std::string> reg_get_string(RegRoot root, const std::string& key, const std::string& name) {
    const std::wstring wkey = widen(key), wname = widen(name);
    DWORD bytes = 0;
    if (RegGetValueW(root_key(root), wkey.c_str(), wname.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegGetValueW(root_key(root), wkey.c_str(), wname.c_str(), RRF_RT_REG_SZ, nullptr, buf.data(),
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    return narrow(buf);
}

bool reg_set_dword(RegRoot root, const std::string& key, const std::string& name, uint32_t value) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root_key(root), widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD v = value;
    const LONG r =
        RegSetValueExW(k, widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

std::optional<uint32_t> reg_get_dword(RegRoot root, const std::string& key, const std::string& name) {
    DWORD v = 0, bytes = sizeof v;
    if (RegGetValueW(root_key(root), widen(key).c_str(), widen(name).c_str(), RRF_RT_REG_DWORD, nullptr, &v,
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return v;
}

bool reg_delete_value(RegRoot root, const std::string& key, const std::string& name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root_key(root), widen(key).c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS)
        return false;
    const LONG r = RegDeleteValueW(k, widen(name).c_str());
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

bool enable_shutdown_privilege(std::string* why) {
    if (restart_log()) return true;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        set_why(why, GetLastError());
        return false;
    }
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    BOOL ok = LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &tp.Privileges[0].Luid);
    if (ok) ok = AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    // AdjustTokenPrivileges succeeds without the privilege; this tells.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (ok && error == ERROR_SUCCESS) return true;
    set_why(why, error == ERROR_SUCCESS ? ERROR_NOT_ALL_ASSIGNED : error);
    return false;
}

bool restart_machine(std::string* why) {
    if (restart_log()) return record_restart(why);
    if (!enable_shutdown_privilege(why)) return false;
    if (ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED))
        return true;
    set_why(why, GetLastError());
    return false;
}

std::string computer_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return narrow(std::wstring(name, size));
}

std::string program_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::vector<uint8_t>> binary_resource(uint32_t id) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"BINARY");
    if (!res) return std::nullopt;
    HGLOBAL loaded = LoadResource(nullptr, res);
    const DWORD size = SizeofResource(nullptr, res);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

} // namespace korvix::platform
