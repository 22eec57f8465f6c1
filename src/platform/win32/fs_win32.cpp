#include "platform/fs.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <cwchar>
#include <string>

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
bool separator_at(const std::string& path, size_t i) {
    return i < path.size() && is_separator(path[i]);
}
bool drive_at(const std::string& path, size_t i) {
    if (i + 1 >= path.size() || path[i + 1] != ':') return false;
    const char c = path[i];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Past one name and the separators after it.
size_t past_name(const std::string& path, size_t i) {
    while (i < path.size() && !is_separator(path[i]))
        ++i;
    while (separator_at(path, i))
        ++i;
    return i;
}
} // namespace

// A share's server and share names are no folders that can be made.
size_t path_root_length(const std::string& path) {
    size_t i = 0;
    if (separator_at(path, 0) && separator_at(path, 1)) {
        const bool prefixed = path.size() > 3 && (path[2] == '?' || path[2] == '.') && separator_at(path, 3);
        if (!prefixed) return past_name(path, past_name(path, 2));
        i = 4;
        if (path.size() > i + 3 && _strnicmp(path.c_str() + i, "UNC", 3) == 0 && separator_at(path, i + 3))
            return past_name(path, past_name(path, i + 4));
        // A volume or device name stands where the drive would.
        if (!drive_at(path, i)) return past_name(path, i);
    }
    if (drive_at(path, i)) i += 2;
    while (separator_at(path, i))
        ++i;
    return i;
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

bool write_at(std::FILE* file, uint64_t offset, const void* data, size_t n) {
    if (_fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0) return false;
    const bool ok = std::fwrite(data, 1, n, file) == n;
    return std::fflush(file) == 0 && ok;
}

std::FILE* create_temp_file_beside(const std::string& path, std::string* tempPath) {
    const DWORD pid = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = path + "." + std::to_string(pid) + "." + std::to_string(attempt) + ".tmp";
        bool ok;
        std::wstring w = widen(name, &ok);
        if (!ok || w.empty()) return nullptr;
        // CREATE_NEW fails on any entry of that name, a link included.
        HANDLE h =
            CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(w.c_str());
            return nullptr;
        }
        std::FILE* f = _fdopen(fd, "wb");
        if (!f) {
            _close(fd);
            DeleteFileW(w.c_str());
            return nullptr;
        }
        *tempPath = name;
        return f;
    }
    return nullptr;
}

bool rename_replacing(const std::string& from, const std::string& to) {
    bool okFrom, okTo;
    std::wstring wFrom = widen(from, &okFrom);
    std::wstring wTo = widen(to, &okTo);
    // Replaces the entry at to, a symbolic link itself rather than its target.
    return okFrom && okTo && MoveFileExW(wFrom.c_str(), wTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace korvix::platform

namespace korvix::platform {
namespace {

HANDLE open_for_append(const std::wstring& path) {
    // Append access: every write lands at the end, whoever else appends. Read
    // access only so that the handle may take the lock below.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Appenders also take turns on one byte far past any content (readers are
// never blocked): not every file system makes an append one step - Wine's
// finds the end and then writes, and two such can land on the same place.
class AppendTurn {
  public:
    explicit AppendTurn(HANDLE file) : m_file(file) {
        m_overlapped.OffsetHigh = 0x7FFFFFFF;
        m_bHeld = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &m_overlapped) != 0;
    }
    ~AppendTurn() {
        if (m_bHeld) UnlockFileEx(m_file, 0, 1, 0, &m_overlapped);
    }
    AppendTurn(const AppendTurn&) = delete;
    AppendTurn& operator=(const AppendTurn&) = delete;

  private:
    HANDLE m_file;
    OVERLAPPED m_overlapped{};
    bool m_bHeld = false;
};

// Makes path holding header alone: written beside it, then moved into place
// without replacing, which fails when another process got there first.
DWORD create_with_header(const std::string& path, const std::wstring& wPath,
                         std::span<const uint8_t> header) {
    std::string temp;
    std::FILE* f = create_temp_file_beside(path, &temp);
    if (!f) return GetLastError() ? GetLastError() : ERROR_CANNOT_MAKE;
    const bool written = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    const bool closed = std::fclose(f) == 0;
    const std::wstring wTemp = widen(temp);
    DWORD error = written && closed ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS && !MoveFileExW(wTemp.c_str(), wPath.c_str(), 0)) {
        error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) error = ERROR_SUCCESS;
    }
    DeleteFileW(wTemp.c_str());
    return error;
}

} // namespace

uint32_t append_record(const std::string& path, std::span<const uint8_t> record,
                       std::span<const uint8_t> header) {
    bool ok = false;
    const std::wstring wPath = widen(path, &ok);
    if (!ok) return ERROR_INVALID_NAME;
    HANDLE file = open_for_append(wPath);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        if (const DWORD error = create_with_header(path, wPath, header)) return error;
        file = open_for_append(wPath);
    }
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    {
        AppendTurn turn(file);
        DWORD written = 0;
        if (!WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr))
            error = GetLastError();
        else if (written != record.size())
            error = ERROR_WRITE_FAULT;
        else if (!FlushFileBuffers(file))
            error = GetLastError();
    }
    CloseHandle(file);
    return error;
}

} // namespace korvix::platform
