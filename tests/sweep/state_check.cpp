// What a simulated chip holds after a run, judged from its state folder alone
// (the flash file and its programmed areas), by rules written here again
// rather than taken from the tool or the simulator:
//
//   state_check STATE_DIR CHIP OLD_IMAGE NEW_IMAGE
//
// prints two words: what the chip runs now (as the state file records it) and
// what it would run after a power cycle (the most recently programmed area
// that holds a tag block, or the ROM loader): "rom", "old", "new" or
// "partial" (an image behind a valid tag that is neither file; an image that
// runs with its own tag cleared is still that image). Exit code 0
// unless a word is "partial" (1) or the state cannot be read (2).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Area {
    uint64_t begin = 0, end = 0, seq = 0;
};

bool read_bytes(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool is_signature(const std::vector<uint8_t>& f, uint64_t p) {
    return (f[p] == 0x55 && f[p + 1] == 0xAA) || (f[p] == 0xAA && f[p + 1] == 0x55);
}

// A tag block: 256-byte blocks counted back from the end of the area.
bool has_tag(const std::vector<uint8_t>& flash, const Area& a) {
    for (uint64_t p = a.end; p >= a.begin + 256; p -= 256)
        if (is_signature(flash, p - 256)) return true;
    return false;
}

// The flash at base holds image, but for its tag signature, which may read
// 0x00 0x00 when cleared: a running chip whose tag was cleared (the other bank
// of a dual-bank chip, after the new bank was checked) still runs the image it
// started; it just will not start it again.
bool same_at(const std::vector<uint8_t>& flash, uint64_t base, const std::vector<uint8_t>& image) {
    if (image.empty() || base + image.size() > flash.size()) return false;
    uint64_t sig = image.size();
    for (uint64_t p = image.size(); p >= 256; p -= 256)
        if (is_signature(image, p - 256)) {
            sig = p - 256;
            break;
        }
    for (uint64_t i = 0; i < image.size(); ++i) {
        const uint8_t got = flash[base + i];
        if (got == image[i]) continue;
        if ((i == sig || i == sig + 1) && got == 0x00) continue;
        return false;
    }
    return true;
}

std::string judge(const std::vector<uint8_t>& flash, bool runs, uint64_t base,
                  const std::vector<uint8_t>& oldImage, const std::vector<uint8_t>& newImage) {
    if (!runs) return "rom";
    if (same_at(flash, base, newImage)) return "new";
    if (same_at(flash, base, oldImage)) return "old";
    return "partial";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: state_check STATE_DIR CHIP OLD_IMAGE NEW_IMAGE\n");
        return 2;
    }
    const std::string dir = argv[1], chip = argv[2];
    std::vector<uint8_t> flash, oldImage, newImage, stateText;
    if (!read_bytes(dir + "/" + chip + ".bin", flash) ||
        !read_bytes(dir + "/" + chip + ".state", stateText) || !read_bytes(argv[3], oldImage) ||
        !read_bytes(argv[4], newImage)) {
        std::fprintf(stderr, "state_check: cannot read the state of %s in %s\n", chip.c_str(), dir.c_str());
        return 2;
    }

    bool running = false;
    uint64_t base = 0;
    std::vector<Area> areas;
    std::istringstream lines(std::string(stateText.begin(), stateText.end()));
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "running") running = std::strtoul(value.c_str(), nullptr, 0) != 0;
        if (key == "base") base = std::strtoull(value.c_str(), nullptr, 0);
        if (key == "segment") {
            Area a;
            char* end = nullptr;
            a.begin = std::strtoull(value.c_str(), &end, 0);
            if (*end == ',') a.end = std::strtoull(end + 1, &end, 0);
            if (*end == ',') a.seq = std::strtoull(end + 1, &end, 0);
            a.end = std::min<uint64_t>(a.end, flash.size());
            if (a.begin < a.end) areas.push_back(a);
        }
    }

    std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) { return a.seq > b.seq; });
    bool boots = false;
    uint64_t bootBase = 0;
    for (const Area& a : areas) {
        if (has_tag(flash, a)) {
            boots = true;
            bootBase = a.begin;
            break;
        }
    }

    const std::string now = judge(flash, running, base, oldImage, newImage);
    const std::string after = judge(flash, boots, bootBase, oldImage, newImage);
    std::printf("%s %s\n", now.c_str(), after.c_str());
    return now == "partial" || after == "partial" ? 1 : 0;
}
