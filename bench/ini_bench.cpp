// The INI reader's cost against the size of the file: config.ini files of
// N short keys (one section), for N doubling up to 300,000. For each N it
// times Load, a lookup of every key by name (section by index, as the IC
// setting readers do), one by section name, and Save; it prints the time per
// key, which stays flat when the reader is linear. The ratio of the time per
// key at the largest N to that at the smallest is the figure to quote.
#include "settings/inifile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using korvix::CIniFile;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct Row {
    size_t keys;
    double loadMs, lookupMs, lookupByNameMs, saveMs;
};

Row measure(const fs::path& dir, size_t keys) {
    const fs::path path = dir / ("config-" + std::to_string(keys) + ".ini");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "[Korvix Config]\n";
        for (size_t i = 0; i < keys; ++i)
            out << "k" << i << "=" << i << "\n";
    }
    Row row{keys, 0, 0, 0, 0};
    CIniFile ini(path.string());
    auto t = clock_type::now();
    if (!ini.Load()) {
        std::fprintf(stderr, "ini_bench: %s did not load\n", path.string().c_str());
        std::exit(1);
    }
    row.loadMs = ms_since(t);

    const int section = ini.SectionIndex("korvix config");
    t = clock_type::now();
    size_t found = 0;
    for (size_t i = 0; i < keys; ++i)
        found += ini.ReadInt(section, "K" + std::to_string(i), -1) == static_cast<int32_t>(i);
    row.lookupMs = ms_since(t);

    t = clock_type::now();
    for (size_t i = 0; i < keys; ++i)
        found += ini.ReadString("Korvix Config", "k" + std::to_string(i), "").size() > 0;
    row.lookupByNameMs = ms_since(t);
    if (found != 2 * keys) {
        std::fprintf(stderr, "ini_bench: %zu of %zu lookups found their key\n", found, 2 * keys);
        std::exit(1);
    }

    ini.SetPath((dir / ("saved-" + std::to_string(keys) + ".ini")).string());
    t = clock_type::now();
    if (!ini.Save()) {
        std::fprintf(stderr, "ini_bench: save failed\n");
        std::exit(1);
    }
    row.saveMs = ms_since(t);
    return row;
}

} // namespace

int main(int argc, char** argv) {
    size_t largest = 300000;
    if (argc > 1) largest = std::strtoul(argv[1], nullptr, 10);
    if (largest < 8) {
        std::fprintf(stderr, "usage: korvix_ini_bench [LARGEST_KEY_COUNT]   (default 300000)\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("korvix-ini-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    std::vector<size_t> sizes;
    for (size_t n = largest; n >= largest / 8; n /= 2)
        sizes.insert(sizes.begin(), n);

    std::printf("%8s %10s %10s %12s %10s %14s\n", "keys", "load ms", "lookup ms", "by name ms", "save ms",
                "total ns/key");
    std::vector<Row> rows;
    for (size_t n : sizes) {
        Row r = measure(dir, n);
        rows.push_back(r);
        const double total = r.loadMs + r.lookupMs + r.lookupByNameMs + r.saveMs;
        std::printf("%8zu %10.1f %10.1f %12.1f %10.1f %14.0f\n", r.keys, r.loadMs, r.lookupMs,
                    r.lookupByNameMs, r.saveMs, total * 1e6 / static_cast<double>(r.keys));
    }
    auto per_key = [](const Row& r) {
        return (r.loadMs + r.lookupMs + r.lookupByNameMs + r.saveMs) / static_cast<double>(r.keys);
    };
    const double ratio = per_key(rows.back()) / per_key(rows.front());
    std::printf("time per key at %zu keys / at %zu keys: %.2f (1 is linear; a quadratic reader gives %zu)\n",
                rows.back().keys, rows.front().keys, ratio, rows.back().keys / rows.front().keys);
    fs::remove_all(dir);
    return 0;
}
