// The portable part of the file system seam, built on the per-platform calls.
#include "platform/fs.h"

namespace korvix::platform {

std::optional<std::string> read_whole_file(const std::string& path) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

std::string directory_part(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && !is_separator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

bool create_missing_directories(const std::string& dir, std::string* failed) {
    // Each end of a folder name after the root: a separator, or the end of dir.
    for (size_t end = path_root_length(dir) + 1; end <= dir.size(); ++end) {
        if (end < dir.size() && !is_separator(dir[end])) continue;
        if (is_separator(dir[end - 1])) continue; // doubled separators
        const std::string part = dir.substr(0, end);
        if (is_directory(part)) continue;
        // One made by someone else in the meantime is as good.
        if (create_directory(part) || is_directory(part)) continue;
        if (failed) *failed = part;
        return false;
    }
    return true;
}

bool replace_file(const std::string& path, std::span<const uint8_t> data) {
    std::string temp;
    std::FILE* f = create_temp_file_beside(path, &temp);
    if (!f) return false;
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) == 0 && written && rename_replacing(temp, path)) return true;
    (void)remove_file(temp); // what is left of the new file; the old one stays
    return false;
}

} // namespace korvix::platform
