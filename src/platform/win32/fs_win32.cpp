#include "platform/fs.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <cwchar>

namespace korvix::platform {

char path_separator() {
    return '\\';
}
bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::string program_dir() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return ".\\";
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return narrow(buf.substr(0, buf.rfind(L'\\') + 1));
}

std::string current_dir() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring buf(n, L'\0');
    n = GetCurrentDirectoryW(n, buf.data());
    buf.resize(n);
    return narrow(buf);
}

bool is_absolute_path(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && is_separator(path[0]));
}

namespace {
DWORD attributes(const std::string& path) {
    bool ok;
    std::wstring w = widen(path, &ok);
    if (!ok || w.empty()) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(w.c_str());
}
} // namespace

bool path_exists(const std::string& path) {
    return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string& path) {
    DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
// A handle that reads nothing: enough for the file type and identity, and it
// opens directories too. Devices and pipes never block on this.
HANDLE open_for_query(const std::string& path) {
    bool ok;
    std::wstring w = widen(path, &ok);
    if (!ok || w.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
} // namespace

bool is_regular_file(const std::string& path) {
    DWORD a = attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    // Names such as CON or a named pipe pass the attribute test.
    HANDLE h = open_for_query(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return disk;
}

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    auto info = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& out) {
        HANDLE h = open_for_query(path);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool got = GetFileInformationByHandle(h, &out) != 0;
        CloseHandle(h);
        return got;
    };
    return info(a, ia) && info(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool is_read_only(const std::string& path) {
    DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool clear_read_only(const std::string& path) {
    DWORD a = attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    return SetFileAttributesW(widen(path).c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
}

bool create_directory(const std::string& path) {
    bool ok;
    std::wstring w = widen(path, &ok);
    return ok && CreateDirectoryW(w.c_str(), nullptr) != 0;
}

bool remove_file(const std::string& path) {
    bool ok;
    std::wstring w = widen(path, &ok);
    return ok && DeleteFileW(w.c_str()) != 0;
}

std::optional<int64_t> last_write_time(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    bool ok;
    std::wstring w = widen(path, &ok);
    if (!ok || !GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    ULARGE_INTEGER t;
    t.LowPart = data.ftLastWriteTime.dwLowDateTime;
    t.HighPart = data.ftLastWriteTime.dwHighDateTime;
    return static_cast<int64_t>(t.QuadPart);
}

std::vector<std::string> list_files(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    std::string base = dir;
    if (!base.empty() && !is_separator(base.back())) base += '\\';
    bool ok;
    std::wstring pattern = widen(base + "*" + suffix, &ok);
    if (!ok) return names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back(narrow(name));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    bool ok;
    std::wstring w = widen(path, &ok);
    if (!ok || w.empty()) return nullptr;
    return _wfopen(w.c_str(), widen(mode).c_str());
}

} // namespace korvix::platform
