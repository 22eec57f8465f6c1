#include "device/image.h"

#include "report/logger.h"
#include "platform/fs.h"
#include "settings/ictypeini.h"
#include "hubaccess/ic_status.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

namespace korvix {

int load_image(ImageBuffer& image, const std::string& path) {
    // Only a plain file ends: a FIFO or a device would hold the tool for ever.
    if (path.empty() || !platform::is_regular_file(path)) return 0;
    // The old image goes before the new one is read: two may not fit at once.
    load_image_bytes(image, path, {});
    image.data.shrink_to_fit();

    std::FILE* f = platform::open_file(path, "rb");
    if (!f) return 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size <= 0) {
        std::fclose(f);
        return 0;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return 0;
    }
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) return 0;
    return load_image_bytes(image, path, std::move(bytes));
}

int load_image_bytes(ImageBuffer& image, const std::string& file, std::vector<uint8_t> bytes) {
    image.file = file;
    image.data = std::move(bytes);
    image.tag.reset();
    return image.data.empty() ? 0 : 1;
}

std::optional<size_t> FindImageTag(const uint8_t* data, size_t size, uint32_t preOffset) {
    if (!data || size < kTagBlockSize) return std::nullopt;
    // Blocks are counted back from the end; the first match is the last block.
    for (size_t p = size; p >= kTagBlockSize;) {
        p -= kTagBlockSize;
        if (tag_mark_at(data + p) || reversed_tag_mark_at(data + p)) {
            if (preOffset > p) {
                debug_trace("FindImageTag: PreOffset %#x before image start (block %#x)\n", preOffset,
                            static_cast<unsigned>(p));
                return std::nullopt;
            }
            return p - preOffset;
        }
    }
    return std::nullopt;
}

uint32_t image_tag_pre_offset(const CIcTypeIni* ini) {
    if (!ini || !ini->HasIcSettingFiles()) return 0;
    uint8_t pre = 0;
    ini->GetPreOffset(&pre);
    return pre;
}

std::optional<size_t> find_image_tag(const ImageBuffer& image, const CIcTypeIni* ini) {
    if (image.empty()) return std::nullopt;
    return FindImageTag(image.data.data(), image.size(), image_tag_pre_offset(ini));
}

uint32_t image_checksum(const ImageBuffer& image) {
    uint32_t sum = 0;
    for (uint8_t b : image.data)
        sum += b;
    return sum;
}

std::string image_version_text(const ImageBuffer& image) {
    if (image.size() <= kImageVersionHigh) return {};
    const uint16_t v = image_fw_version(image.data);
    return ic_status::fw_version_text(v);
}

void SavedTag::Reset() {
    area.fill(0);
    area[0] = 0xFF;
    offset = 0;
    twoBytes = false;
    taken = false;
}

bool SavedTag::Present() const {
    size_t pos = AreaPos();
    return pos + 1 < area.size() && tag_mark_at(area.data() + pos);
}

std::vector<TagPiece> tag_block_write_order(size_t sigPos, size_t unit) {
    std::vector<TagPiece> pieces;
    if (sigPos >= kTagBlockSize || unit == 0) return {{0, kTagBlockSize}};
    const size_t sigEnd = std::min(kTagBlockSize, sigPos + std::max<size_t>(unit, 2));
    if (sigEnd < kTagBlockSize) pieces.push_back({sigEnd, kTagBlockSize - sigEnd});
    if (sigPos > 0) pieces.push_back({0, sigPos});
    pieces.push_back({sigPos, sigEnd - sigPos});
    return pieces;
}

void SaveTag(std::span<uint8_t> image, size_t offset, bool twoBytes, SavedTag& saved) {
    saved.offset = offset;
    saved.twoBytes = twoBytes;
    if (twoBytes) {
        if (offset + 2 > image.size()) return;
        std::copy_n(image.begin() + static_cast<ptrdiff_t>(offset), 2, saved.area.begin());
        image[offset] = 0xFF;
        image[offset + 1] = 0xFF;
    } else {
        size_t block = offset - offset % kTagBlockSize;
        if (block + kTagBlockSize > image.size()) return;
        auto first = image.begin() + static_cast<ptrdiff_t>(block);
        std::copy_n(first, kTagBlockSize, saved.area.begin());
        std::fill_n(first, kTagBlockSize, uint8_t{0xFF});
    }
    saved.taken = true;
}

void RestoreTag(std::span<uint8_t> image, const SavedTag& saved) {
    if (!saved.taken) return;
    if (saved.twoBytes) {
        std::copy_n(saved.area.begin(), 2, image.begin() + static_cast<ptrdiff_t>(saved.offset));
    } else {
        size_t block = saved.offset - saved.offset % kTagBlockSize;
        std::copy_n(saved.area.begin(), kTagBlockSize, image.begin() + static_cast<ptrdiff_t>(block));
    }
}

bool write_whole_file(const std::string& path, std::span<const uint8_t> data) {
    std::FILE* f = platform::open_file(path, "wb");
    if (!f) return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool write_file_creating_dirs(const std::string& path, std::span<const uint8_t> data) {
    // A folder that cannot be made fails the write that follows.
    (void)platform::create_missing_directories(platform::directory_part(path));
    return platform::replace_file(path, data);
}

void write_compare_files(const std::string& dir, std::span<const uint8_t> sent, std::span<const uint8_t> read,
                         const std::string& imageFile) {
    auto write = [&](const char* name, std::span<const uint8_t> data) {
        const std::string path = dir + name;
        // The image being flashed may carry either name: it stays as the user made it.
        if (!imageFile.empty() && platform::same_file(path, imageFile)) {
            debug_trace("Compare file %s is the firmware image, not written\n", path.c_str());
            return;
        }
        // A new file renamed into place: a link of either name is replaced,
        // never written through to whatever it points at.
        if (!platform::replace_file(path, data)) debug_trace("Compare file %s not written\n", path.c_str());
    };
    write("ori.bin", sent);
    write("cmp.bin", read);
}

} // namespace korvix
