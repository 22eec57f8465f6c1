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

} // namespace

bool reg_set_string(RegRoot root, const std::string& key, const std::string& name, const std::string& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root_key(root), widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring v = widen(value);
    const LONG r = RegSetValueExW(k, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                  static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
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

bool restart_machine() {
    if (const char* log = std::getenv("KORVIX_RESTART_LOG"); log && *log) {
        std::FILE* f = std::fopen(log, "a");
        if (!f) return false;
        std::fputs("restart\n", f);
        std::fclose(f);
        return true;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    BOOL ok = LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &tp.Privileges[0].Luid);
    if (ok) ok = AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    // AdjustTokenPrivileges succeeds without the privilege; this tells.
    const bool enabled = ok && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    if (!enabled) return false;
    return ExitWindowsEx(EWX_REBOOT | EWX_FORCE,
                         SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED) != 0;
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
