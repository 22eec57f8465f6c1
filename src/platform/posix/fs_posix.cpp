#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace korvix::platform {

char path_separator() {
    return '/';
}
bool is_separator(char c) {
    return c == '/';
}

std::string program_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string current_dir() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return ".";
    return buf;
}

bool is_absolute_path(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

size_t path_root_length(const std::string& path) {
    size_t i = 0;
    while (i < path.size() && path[i] == '/')
        ++i;
    return i;
}

bool path_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The owner's write bit plays the part of the read-only attribute.
bool is_read_only(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

bool clear_read_only(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return chmod(path.c_str(), st.st_mode | S_IWUSR) == 0;
}

bool create_directory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

bool remove_file(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

std::optional<int64_t> last_write_time(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtime);
}

std::vector<std::string> list_files(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    std::string base = dir;
    if (!base.empty() && base.back() != '/') base += '/';
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name.size() < suffix.size() ||
            strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) != 0)
            continue;
        if (is_directory(base + name)) continue;
        names.push_back(name);
    }
    closedir(d);
    return names;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool write_at(std::FILE* file, uint64_t offset, const void* data, size_t n) {
    const int fd = fileno(file);
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t done = pwrite(fd, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        offset += static_cast<uint64_t>(done);
        n -= static_cast<size_t>(done);
    }
    return true;
}

std::FILE* create_temp_file_beside(const std::string& path, std::string* tempPath) {
    std::string name = path + ".XXXXXX";
    // mkstemp creates with O_EXCL: nothing that is already there is opened.
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    // mkstemp gives the owner alone; the file it replaces was readable by all.
    (void)fchmod(fd, 0644);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    *tempPath = name;
    return f;
}

bool rename_replacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace korvix::platform

namespace korvix::platform {
namespace {

// Makes path holding header alone: written beside it, then linked into place,
// which fails when another process got there first (then theirs stands).
int create_with_header(const std::string& path, std::span<const uint8_t> header) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return errno;
    (void)fchmod(fd, 0644);
    int error = 0;
    if (write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        error = errno ? errno : EIO;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) error = errno;
    unlink(temp.c_str());
    return error;
}

} // namespace

uint32_t append_record(const std::string& path, std::span<const uint8_t> record,
                       std::span<const uint8_t> header) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (const int error = create_with_header(path, header)) return static_cast<uint32_t>(error);
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return static_cast<uint32_t>(errno);
    int error = 0;
    const ssize_t written = write(fd, record.data(), record.size());
    if (written != static_cast<ssize_t>(record.size()))
        error = written < 0 ? errno : EIO;
    else if (fdatasync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (close(fd) != 0 && !error) error = errno;
    return static_cast<uint32_t>(error);
}

} // namespace korvix::platform
