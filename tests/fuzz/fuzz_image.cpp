// The firmware image: load any file, search its tag with any pre-offset, take
// the tag out and put it back. Invariants: the buffer holds the file's bytes;
// the tag found is the last matching block counted back from the end, moved
// back by the pre-offset; a tag taken out and put back leaves the image as it
// was; the checksum is the byte sum.
#include "device/image.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace korvix;

namespace {

bool is_tag(const std::vector<uint8_t>& d, size_t p) {
    return (d[p] == 0x55 && d[p + 1] == 0xAA) || (d[p] == 0xAA && d[p + 1] == 0x55);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t preOffset = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = fuzz::scratch_dir() + "image.bin";
    fuzz::write_file(path, bytes);

    ImageBuffer image;
    const int loaded = load_image(image, path);
    if (bytes.empty()) {
        if (loaded) fuzz::fail("an empty file loaded");
        return 0;
    }
    if (!loaded || image.data != std::vector<uint8_t>(bytes.begin(), bytes.end())) fuzz::fail("load");
    const std::vector<uint8_t>& d = image.data;

    uint32_t sum = 0;
    for (uint8_t b : d)
        sum += b;
    if (image_checksum(image) != sum) fuzz::fail("checksum");

    // The reference search: blocks counted back from the end.
    std::optional<size_t> block;
    for (size_t p = d.size(); p >= kTagBlockSize && !block;) {
        p -= kTagBlockSize;
        if (is_tag(d, p)) block = p;
    }
    const std::optional<size_t> tag = FindImageTag(d.data(), d.size(), preOffset);
    const std::optional<size_t> expected =
        block && *block >= preOffset ? std::optional<size_t>(*block - preOffset) : std::nullopt;
    if (tag != expected) fuzz::fail("FindImageTag");
    if (find_image_tag(image, nullptr) != FindImageTag(d.data(), d.size(), 0)) fuzz::fail("find_image_tag");

    if (tag) {
        for (bool twoBytes : {false, true}) {
            std::vector<uint8_t> copy = d;
            SavedTag saved;
            SaveTag(copy, *tag, twoBytes, saved);
            if (saved.taken) {
                if (twoBytes && (copy[*tag] != 0xFF || copy[*tag + 1] != 0xFF)) fuzz::fail("tag not blanked");
                if (!twoBytes && is_tag(copy, *tag - *tag % kTagBlockSize)) fuzz::fail("block not blanked");
            }
            RestoreTag(copy, saved);
            RestoreTag(copy, saved);
            if (copy != d) fuzz::fail("tag put back differs");
        }
    }
    return 0;
}
