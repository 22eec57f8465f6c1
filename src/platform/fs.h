// File system seam. Paths are UTF-8; the Win32 side converts at the boundary
// and refuses a path that is not valid UTF-8 instead of guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvix::platform {

// '\\' on Windows, '/' elsewhere.
char path_separator();
bool is_separator(char c);

// Directory of the running program, with its trailing separator.
std::string program_dir();
std::string current_dir();
// True for a path that names its root (drive letter or leading separator).
bool is_absolute_path(const std::string& path);
// Length of the root a path starts with, the separators after it included:
// the leading "/" on POSIX; "C:", "C:\", "\" and "\\server\share\", also after
// "\\?\", on Windows. 0 for a relative path.
size_t path_root_length(const std::string& path);
// The folder of a file: the path up to and with its last separator; empty
// when there is none.
std::string directory_part(const std::string& path);

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
// A plain file on a disk: not a directory, a pipe, a FIFO or a device, any of
// which may never end (or never open).
bool is_regular_file(const std::string& path);
// True when both paths name one existing file, however each is spelt.
bool same_file(const std::string& a, const std::string& b);
bool is_read_only(const std::string& path);
bool clear_read_only(const std::string& path);
bool create_directory(const std::string& path);
// Creates dir and every missing folder above it, from the root down; the root
// itself is never created. False at the first folder that cannot be made (a
// file in the way, no right to write), whose path goes into failed; the ones
// made before it stay.
bool create_missing_directories(const std::string& dir, std::string* failed = nullptr);
bool remove_file(const std::string& path);
std::optional<int64_t> last_write_time(const std::string& path);

// Plain files (no directories) in dir whose names end with suffix, compared
// without regard to ASCII case as a Windows "*.ini" search does, in the order
// the platform lists them.
std::vector<std::string> list_files(const std::string& dir, const std::string& suffix);

// fopen with a UTF-8 path; nullptr when the file cannot be opened or the path
// cannot be represented on this platform.
std::FILE* open_file(const std::string& path, const char* mode);

// The whole of a file's bytes as they are; none when it cannot be opened. A
// read that fails part way keeps what came before.
std::optional<std::string> read_whole_file(const std::string& path);

// Writes n bytes at offset of a file opened for update and hands them to the
// system at once (the stream's own buffer is bypassed: use no other write on
// it). One system call where the platform has a positioned write.
bool write_at(std::FILE* file, uint64_t offset, const void* data, size_t n);

// A new, empty file open for binary writing in the folder of path, under a
// name no other entry has: made exclusively, so a link or a file already there
// is never opened. Its name goes into tempPath; nullptr when none can be made.
std::FILE* create_temp_file_beside(const std::string& path, std::string* tempPath);
// Renames from to to, replacing whatever to names: a link there is replaced
// itself, its target stays as it was.
bool rename_replacing(const std::string& from, const std::string& to);
// Writes data to a new file beside path and renames it into place, so that a
// link at path is never written through and path holds the old content or
// the whole new one. False when a step fails; the new file is then removed.
bool replace_file(const std::string& path, std::span<const uint8_t> data);

// Appends record to path with one write and flushes it to the disk, so that
// processes appending at once never interleave a line and a record is whole or
// absent. A missing file is first made holding header alone, atomically: no
// reader or writer ever sees it without its header. 0, or the system's error
// code of the step that failed.
uint32_t append_record(const std::string& path, std::span<const uint8_t> record,
                       std::span<const uint8_t> header);

} // namespace korvix::platform
