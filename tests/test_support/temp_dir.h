// A fresh folder per test, removed with everything in it afterwards, with
// helpers to write and read files as raw bytes.
#pragma once

#include "platform/fs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace korvix::test {

inline std::string utf8(const std::filesystem::path& p) {
    const auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

inline std::filesystem::path from_utf8(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

class TempDir {
  public:
    TempDir() {
        // Unique across the test processes that CTest may run at once.
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
            m_path = base / ("korvix-" + std::to_string(stamp) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(rd()));
            if (std::filesystem::create_directory(m_path)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return utf8(m_path); }
    // The folder with its trailing separator.
    std::string dir() const { return path() + platform::path_separator(); }
    std::string file(const std::string& name) const { return dir() + name; }

    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(m_path / from_utf8(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << name;
        return file(name);
    }

    std::string read(const std::string& name) const {
        std::ifstream in(m_path / from_utf8(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path m_path;
};

// What a text-mode write gives on this platform.
inline std::string text_file(const std::string& lf) {
    if (platform::path_separator() != '\\') return lf;
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace korvix::test
