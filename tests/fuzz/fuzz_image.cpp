// The firmware image: take any bytes as the file's content, search its tag
// with any pre-offset, take the tag out and put it back, and order a tag block
// for writing. Invariants: the buffer holds the bytes and claims no more; the
// tag found is the last matching block counted back from the end, moved back
// by the pre-offset, and lies inside the image; a tag taken out and put back
// leaves the image as it was; the checksum is the byte sum; the write order
// covers the block once and ends with the signature.
#include "device/image.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace korvix;

namespace {

bool is_tag(const std::vector<uint8_t>& d, size_t p) {
    return (d[p] == 0x55 && d[p + 1] == 0xAA) || (d[p] == 0xAA && d[p + 1] == 0x55);
}

void check_write_order(size_t sigPos, size_t unit) {
    const std::vector<TagPiece> pieces = tag_block_write_order(sigPos, unit);
    std::vector<int> written(kTagBlockSize, 0);
    for (const TagPiece& p : pieces) {
        if (p.length == 0 || p.begin + p.length > kTagBlockSize)
            fuzz::fail("write order piece outside the block");
        for (size_t i = p.begin; i < p.begin + p.length; ++i)
            ++written[i];
    }
    for (int n : written)
        if (n != 1) fuzz::fail("write order does not cover the block once");
    if (sigPos < kTagBlockSize && unit != 0) {
        const TagPiece& last = pieces.back();
        // A signature at the block's last byte ends in the next block.
        if (last.begin != sigPos || last.length < std::min<size_t>(2, kTagBlockSize - sigPos))
            fuzz::fail("signature not written last");
    }
}

} // namespace

// Input: the pre-offset byte, then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t preOffset = data[0];
    const std::vector<uint8_t> bytes(data + 1, data + size);

    ImageBuffer image;
    image.tag = 7; // a stale tag from an earlier image
    const int loaded = load_image_bytes(image, "fw.bin", bytes);
    if (image.file != "fw.bin" || image.tag) fuzz::fail("file name or stale tag");
    if (bytes.empty()) {
        if (loaded) fuzz::fail("an empty file loaded");
        return 0;
    }
    if (!loaded || image.data != bytes || image.size() != bytes.size()) fuzz::fail("load");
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
    if (tag && *tag + 2 > d.size()) fuzz::fail("tag beyond the image");
    if (find_image_tag(image, nullptr) != FindImageTag(d.data(), d.size(), 0)) fuzz::fail("find_image_tag");

    if (tag) {
        for (bool twoBytes : {false, true}) {
            std::vector<uint8_t> copy = d;
            SavedTag saved;
            {
                SaveTag(copy, *tag, twoBytes, saved);
                ScopedTagRestore restore(copy, saved);
                if (saved.taken) {
                    if (twoBytes && (copy[*tag] != 0xFF || copy[*tag + 1] != 0xFF))
                        fuzz::fail("tag not blanked");
                    if (!twoBytes && is_tag(copy, *tag - *tag % kTagBlockSize))
                        fuzz::fail("block not blanked");
                    // The area of a whole block cannot hold a signature that starts at its last byte.
                    const bool inArea = twoBytes || *tag % kTagBlockSize + 1 < kTagBlockSize;
                    if (inArea && saved.Present() != (d[*tag] == 0x55 && d[*tag + 1] == 0xAA))
                        fuzz::fail("saved tag form");
                } else if (copy != d) {
                    fuzz::fail("untaken tag changed the image");
                }
            }
            RestoreTag(copy, saved);
            if (copy != d) fuzz::fail("tag put back differs");
        }
    }

    // Where the signature sits and the flash's write unit, from the image's first bytes.
    const size_t sigPos = d[0] | (d.size() > 1 ? size_t{d[1]} << 8 : 0);
    const size_t unit = d.size() > 2 ? d[2] : 0;
    check_write_order(sigPos % (kTagBlockSize + 2), unit);
    return 0;
}
