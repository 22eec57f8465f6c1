/*
 * Covers an image from file to flash-ready buffer. Loading fills ImageBuffer::data and clears the
 * old tag, FindImageTag looks for the two tag bytes in 256-byte blocks counted from the end, and
 * SaveTag moves them into a SavedTag, leaving 0xFF until RestoreTag puts them back. RestoreTag
 * depends on an earlier SaveTag and does nothing without one. The remaining tests cover the
 * checksum, the version bytes, the device's own buffers and file output.
 */
#include "device/image.h"
#include "scripted_device.h"

#include "settings/ic_keys.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvix {
namespace {

using test::TempDir;

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps the bytes as they are, and the temporary stream closes at the end of the
    // statement, so the file is complete before a test loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoadImage, ReadsTheWholeFileAndClearsTheTag) {
    TempDir dir;
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    write_bytes(dir.file("fw.bin"), bytes);
    ImageBuffer image;
    // A stale tag from an earlier image, which must not survive the load.
    image.tag = 7;
    ASSERT_EQ(load_image(image, dir.file("fw.bin")), 1);
    EXPECT_EQ(image.data, bytes);
    EXPECT_FALSE(image.tag);
    EXPECT_EQ(image.file, dir.file("fw.bin"));
}

TEST(LoadImage, MissingFileOrEmptyPathLeavesTheBufferAlone) {
    TempDir dir;
    ImageBuffer image;
    image.data = {9, 9};
    // Offset 0 is a valid tag position, so this also catches code that confuses it with no tag.
    image.tag = 0;
    image.file = "old.bin";
    // An empty path, a missing file and a directory all fail before the buffer is touched.
    for (const std::string& path : {std::string(), dir.file("missing.bin"), dir.path()}) {
        EXPECT_EQ(load_image(image, path), 0) << path;
        EXPECT_EQ(image.data, (std::vector<uint8_t>{9, 9}));
        EXPECT_EQ(image.tag, std::optional<size_t>(0));
        EXPECT_EQ(image.file, "old.bin");
    }
}

#ifndef _WIN32
// A FIFO never ends, and opening one waits for a writer: refused at once.
TEST(LoadImage, RefusesAFifoWithoutWaitingForIt) {
    TempDir dir;
    const std::string fifo = dir.file("fw.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ImageBuffer image;
    image.data = {9, 9};
    // Loading on another thread lets the test time out. The future's destructor waits for that
    // thread, so a blocked open has to be released before the test can return.
    auto loaded = std::async(std::launch::async, [&] { return load_image(image, fifo); });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go on so that the test can end.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // Opening the write end lets the reader's open finish, and closing it gives the reader end
        // of file, so the wait below ends.
        if (fd >= 0) close(fd);
        loaded.wait();
        FAIL() << "load_image waited on a FIFO";
    }
    EXPECT_EQ(loaded.get(), 0);
    EXPECT_EQ(image.data, (std::vector<uint8_t>{9, 9}));
}
#endif

TEST(LoadImage, EmptyFileFails) {
    TempDir dir;
    write_bytes(dir.file("empty.bin"), {});
    ImageBuffer image;
    image.data = {1};
    // An empty file fails like a missing one, but it does replace the buffer: the old byte is
    // gone.
    EXPECT_EQ(load_image(image, dir.file("empty.bin")), 0);
    EXPECT_TRUE(image.empty());
}

// The fuzz target hands the bytes over in memory: the file reader must take
// them the same way.
TEST(LoadImage, FileAndMemoryAgree) {
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0x55}, std::vector<uint8_t>(257, 0xAA)}) {
        TempDir dir;
        write_bytes(dir.file("fw.bin"), bytes);
        ImageBuffer file, memory;
        // Both buffers start with the same stale contents, so a reader that clears less than the
        // other shows up.
        file.data = memory.data = {9, 9};
        file.tag = memory.tag = 0;
        EXPECT_EQ(load_image(file, dir.file("fw.bin")), load_image_bytes(memory, dir.file("fw.bin"), bytes));
        EXPECT_EQ(file.data, memory.data);
        EXPECT_EQ(file.file, memory.file);
        EXPECT_EQ(file.tag, memory.tag);
    }
}

// One row of the search table: zero bytes of the given size, with a byte pair written at each
// offset in marks. Each offset must be at least one below size, because the pair is written
// without a bounds check.
struct TagCase {
    const char* name;
    size_t size;
    std::vector<std::pair<size_t, std::pair<uint8_t, uint8_t>>> marks;
    uint32_t preOffset;
    std::optional<size_t> expected;
};

class FindImageTagTable : public ::testing::TestWithParam<TagCase> {};

// Candidates start at size - 256 and step back by 256. For 0x8010 bytes they are 0x7F10, 0x7E10
// and so on down to 0x10, so a mark at 0x7F00 isn't seen. The candidate nearest the end wins, in
// either byte order, and preOffset is subtracted from its position.
TEST_P(FindImageTagTable, FindsTheLastEndAlignedBlock) {
    const TagCase& c = GetParam();
    std::vector<uint8_t> data(c.size, 0x00);
    for (auto& [pos, bytes] : c.marks) {
        data[pos] = bytes.first;
        data[pos + 1] = bytes.second;
    }
    EXPECT_EQ(FindImageTag(data.data(), data.size(), c.preOffset), c.expected);
}

// 0xD00 - 16 gives 0xCF0, and 0x100 - 0x100 gives a valid 0. A preOffset of 0x20 on a mark at 0x10
// would go below zero and yields no tag. In PreOffsetToTheStart the size is a multiple of 256, so
// 0x10 is no block start and nothing is found whatever the preOffset.
INSTANTIATE_TEST_SUITE_P(
    Image, FindImageTagTable,
    ::testing::Values(
        TagCase{"TooShort", 255, {{0, {0x55, 0xAA}}}, 0, std::nullopt},
        TagCase{"OwnTagBlock", 256, {{0, {0x55, 0xAA}}}, 0, 0},
        TagCase{"ReversedForm", 0x1000, {{0xE00, {0xAA, 0x55}}}, 0, 0xE00},
        TagCase{"BlocksAlignToTheEnd", 0x8010, {{0x7F10, {0x55, 0xAA}}}, 0, 0x7F10},
        TagCase{"StartAlignedBlockIsNotACandidate", 0x8010, {{0x7F00, {0x55, 0xAA}}}, 0, std::nullopt},
        TagCase{"NearestTheStartIsSizeMod256", 0x210, {{0x10, {0x55, 0xAA}}}, 0, 0x10},
        TagCase{"LastOfTwoWins", 0x1000, {{0x200, {0x55, 0xAA}}, {0xD00, {0x55, 0xAA}}}, 0, 0xD00},
        TagCase{"PreOffsetMovesBack", 0x1000, {{0xD00, {0x55, 0xAA}}}, 16, 0xCF0},
        TagCase{"PreOffsetToTheStart", 0x1000, {{0x10, {0x55, 0xAA}}}, 0x10, std::nullopt},
        TagCase{"PreOffsetBeforeTheImage", 0x110, {{0x10, {0x55, 0xAA}}}, 0x20, std::nullopt},
        TagCase{"PreOffsetExactlyToZero", 0x200, {{0x100, {0x55, 0xAA}}}, 0x100, 0},
        TagCase{"NoTag", 0x1000, {}, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

TEST(FindImageTag, PreOffsetAppliesOnlyWithAnIcSettingFile) {
    TempDir dir;
    ImageBuffer image;
    image.data.assign(0x1000, 0);
    image.data[0xD00] = 0x55;
    image.data[0xD01] = 0xAA;

    CIcTypeIni ini(dir.path() + "/");
    ini.WriteInt(ic_keys::kVendorSection, ic_keys::kPreOffset, 16);
    // The stored 16 is ignored both without an ini and while no setting file has been scanned.
    EXPECT_EQ(find_image_tag(image, nullptr), std::optional<size_t>(0xD00));
    EXPECT_EQ(find_image_tag(image, &ini), std::optional<size_t>(0xD00));

    std::ofstream(dir.file("CHIP.ini")) << "[Korvix Config]\nProject Type=FLASH\n";
    // The scan has to follow the write of CHIP.ini; from then on the same entry counts and 0xD00
    // becomes 0xCF0.
    ini.ScanIniFiles();
    ASSERT_TRUE(ini.HasIcSettingFiles());
    EXPECT_EQ(find_image_tag(image, &ini), std::optional<size_t>(0xCF0));
}

TEST(ImageChecksum, SumsUnsignedBytesWithWrapAround) {
    ImageBuffer image;
    EXPECT_EQ(image_checksum(image), 0u);
    image.data = {0xFF, 0x01, 0x80};
    // 0xFF + 0x01 + 0x80 is 0x180; summed as signed chars, the bytes would give -128.
    EXPECT_EQ(image_checksum(image), 0x180u);
    image.data.assign(0x1010102, 0xFF); // more than 2^32 / 255 bytes
    // The product is 0x1000000FE, worked out in 64 bits and cut to 0xFE, which is what a wrapping
    // 32-bit sum must reach.
    EXPECT_EQ(image_checksum(image), static_cast<uint32_t>(uint64_t{0x1010102} * 0xFF));
}

TEST(SaveTag, WholeBlockIsTakenOutAndPutBack) {
    std::vector<uint8_t> image(0x8010);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i);
    image[0x7F10] = 0x55;
    image[0x7F11] = 0xAA;
    const std::vector<uint8_t> original = image;

    SavedTag saved;
    EXPECT_FALSE(saved.Present());
    // False takes the whole block: 0x7F10 rounds down to 0x7F00, and the tag's place inside the
    // saved area is 0x10. The bytes just before and after the block must stay.
    SaveTag(image, 0x7F10, false, saved);
    // The block that holds the offset, rounded down to 256.
    for (size_t i = 0x7F00; i < 0x8000; ++i)
        ASSERT_EQ(image[i], 0xFF) << i;
    EXPECT_EQ(image[0x7EFF], original[0x7EFF]);
    EXPECT_EQ(image[0x8000], original[0x8000]);
    EXPECT_EQ(saved.AreaPos(), 0x10u);
    EXPECT_TRUE(saved.Present());

    RestoreTag(image, saved);
    // A second restore must change nothing, so callers may restore on more than one path.
    RestoreTag(image, saved);
    EXPECT_EQ(image, original);
}

TEST(SaveTag, TwoBytesOnly) {
    std::vector<uint8_t> image(0x1000, 0x22);
    image[0xF00] = 0x55;
    image[0xF01] = 0xAA;
    const std::vector<uint8_t> original = image;
    SavedTag saved;
    // True takes just the two bytes. They go to the start of the saved area, whose third byte
    // stays 0 instead of picking up the image's 0x22.
    SaveTag(image, 0xF00, true, saved);
    EXPECT_EQ(image[0xF00], 0xFF);
    EXPECT_EQ(image[0xF01], 0xFF);
    EXPECT_EQ(image[0xF02], 0x22);
    EXPECT_EQ(saved.area[0], 0x55);
    EXPECT_EQ(saved.area[1], 0xAA);
    EXPECT_EQ(saved.area[2], 0x00);
    EXPECT_TRUE(saved.Present());
    RestoreTag(image, saved);
    EXPECT_EQ(image, original);
}

TEST(SaveTag, AnUntakenTagRestoresNothing) {
    std::vector<uint8_t> image(0x100, 0x33);
    SavedTag saved;
    // With nothing saved, writing the area back would overwrite the image with zeros.
    RestoreTag(image, saved);
    EXPECT_EQ(image, std::vector<uint8_t>(0x100, 0x33));
}

TEST(FwVersionFromImage, ReadsTheVersionBytesOnlyWhenTheImageHoldsThem) {
    struct Case {
        size_t size;
        uint32_t expected;
    };
    // The high byte is at 0x7F3E and the low one at 0x7F3D, so 0x7F3F bytes is the smallest image
    // with a version, here 0x0102.
    for (Case c : {Case{0, 0}, Case{0x7F3E, 0}, Case{0x7F3F, 0x0102}, Case{0x10000, 0x0102}}) {
        CFlashInfo_SM device;
        fields(device).m_Image.data.assign(c.size, 0);
        if (c.size > 0x7F3E) {
            fields(device).m_Image.data[0x7F3D] = 0x02;
            fields(device).m_Image.data[0x7F3E] = 0x01;
        } else if (c.size > 0x7F3D) {
            // This image ends between the two bytes; the expected 0 shows that half a version
            // isn't returned.
            fields(device).m_Image.data[0x7F3D] = 0x02;
        }
        EXPECT_EQ(device.MP_GetFWVersionFromFWBin(), c.expected) << c.size;
    }
}

TEST(ParseUpData, OnlyTheDeviceBuffersAreParsed) {
    CFlashInfo_SM device;
    fields(device).m_Image.data.assign(0x200, 0);
    fields(device).m_Image.data[0x100] = 0x55;
    fields(device).m_Image.data[0x101] = 0xAA;
    EXPECT_EQ(device.ParseUpData(fields(device).m_Image), 1);
    EXPECT_EQ(fields(device).m_Image.tag, std::optional<size_t>(0x100));
    fields(device).m_Image2.data.assign(0x200, 0);
    // The buffer has no tag, so the call returns 0 and must also drop this stale value.
    fields(device).m_Image2.tag = 4;
    EXPECT_EQ(device.ParseUpData(fields(device).m_Image2), 0);
    EXPECT_FALSE(fields(device).m_Image2.tag);
    // The copy holds the same bytes and a findable tag, yet it is refused: the device accepts its
    // own buffer objects, not equal contents.
    ImageBuffer other = fields(device).m_Image;
    other.tag.reset();
    EXPECT_EQ(device.ParseUpData(other), 0);
    EXPECT_FALSE(other.tag);
}

TEST(WriteFileCreatingDirs, CreatesEveryMissingDirectory) {
    TempDir dir;
    std::string path = dir.file("a") + "/b/c/read.bin";
    ASSERT_TRUE(write_file_creating_dirs(path, std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{1, 2, 3}));
    // A shorter second write must leave one byte, not 4, 2, 3, so the old file is replaced rather
    // than overwritten in place.
    ASSERT_TRUE(write_file_creating_dirs(path, std::vector<uint8_t>{4}));
    EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{4}));
}

} // namespace
} // namespace korvix
