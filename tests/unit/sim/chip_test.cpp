// The PD controller model on its own: the vendor protocol as the SM bus
// carries it, the tag-block rule of the reset to flash, and persistence.
#include "model/chip.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvix::test {
namespace {

using sim::Chip;
namespace cmd = sim::cmd;

// The chip starts with an image already running and with vendor commands disabled, so a test has
// to enable a mode first. The last argument is the place where
// CorruptReadFlipsTheLowestBitOnEveryRead passes a flash address; -1 names no byte of the flash.
std::unique_ptr<Chip> memory_chip(sim::ChipSettings s = sim::default_scenario("").controller) {
    return std::make_unique<Chip>("controller", s, "", -1);
}

// Sends one block write and returns the status byte the chip then reports.
uint8_t send(Chip& c, uint8_t command, const std::vector<uint8_t>& bytes) {
    // A refused command shows up in the status byte fetched afterwards, so tests compare the
    // result of send and do not look at the write itself.
    c.SmBlockWrite(command, bytes.data(), bytes.size());
    return c.SmReceiveByte();
}

// The mode travels where other packets carry their length. The tests use mode 3 before writing or
// erasing and mode 1 before a reset.
uint8_t enable(Chip& c, uint8_t mode) {
    return send(c, cmd::Enable, packet(0x3A27, mode, {0x01, 0x00, 0x00}));
}

// Candidate blocks start at the image size minus a multiple of 256. For 0x8010 bytes these are
// 0x7F10, 0x7E10 and so on down to 0x10, so a signature at 0x7F00 is not found. With 255 bytes no
// whole block fits, with 256 the only candidate is offset 0.
TEST(SimFindImageTag, FollowsTheImageEnd) {
    struct Case {
        size_t size;
        std::vector<size_t> tags;
        std::optional<size_t> want;
    } cases[] = {
        {255, {0}, std::nullopt},   {256, {0}, 0},
        {0x8010, {0x7F10}, 0x7F10}, {0x8010, {0x7F00}, std::nullopt}, // not on a block counted from the end
        {0x8010, {0x10}, 0x10},     {0x1000, {0x100, 0xE00}, 0xE00},  // the one nearer the end
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(c.size, 0x00);
        for (size_t t : c.tags)
            image[t] = 0x55, image[t + 1] = 0xAA;
        EXPECT_EQ(sim::find_image_tag(image.data(), image.size()), c.want) << c.size;
    }
    // The signature counts in either byte order: AA 55 at 512 - 256 = 256 is found just like 55
    // AA.
    std::vector<uint8_t> swapped(512, 0);
    swapped[256] = 0xAA, swapped[257] = 0x55;
    EXPECT_EQ(sim::find_image_tag(swapped.data(), swapped.size()), 256u);
}

// The last row uses the same command byte as enable but another address, 0x0104 instead of 0x3A27,
// so the command byte alone must not unlock anything.
TEST(SimChip, RefusesVendorCommandsBeforeEnable) {
    struct Case {
        const char* what;
        uint8_t command;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"IC status", cmd::IcStatus, packet(0, 20)},
        {"read", cmd::Read0, packet(0, 16)},
        {"write", cmd::Write0, packet(0, 2, {1, 2})},
        {"erase", cmd::Erase, packet(0x3A27, 1, {1})},
        {"reset to ROM", cmd::ResetToRom, packet(0x3A27, 1, {1})},
        {"reset to flash", cmd::ResetToFlash, packet(0x3A27, 1, {1})},
        {"CRC", cmd::CrcCheck, packet(0, 1)},
        {"memory write", cmd::WriteMemory, packet(0xDF36, 4, {0x80, 0, 0, 0})},
        {"memory read", cmd::ReadMemory, packet(0xDF36, 4)},
        {"select flash", cmd::Enable, packet(0x0104, 1, {0})},
    };
    for (const Case& c : cases) {
        // A new chip for each row keeps the state and the error text of one command from deciding
        // the result of the next.
        auto chip = memory_chip();
        EXPECT_EQ(send(*chip, c.command, c.bytes), sim::kStatusError) << c.what;
        // The status byte is the same for other refusals, so the error text is checked to prove
        // that the missing enable was the cause.
        EXPECT_NE(chip->LastError().find("before vendor commands were enabled"), std::string::npos) << c.what;
    }
    // Counterpart to the loop: the IC status packet refused above succeeds once mode 1 is enabled,
    // so the packet itself was not at fault.
    auto chip = memory_chip();
    EXPECT_EQ(enable(*chip, 1), sim::kStatusDone);
    EXPECT_EQ(send(*chip, cmd::IcStatus, packet(0, 20)), sim::kStatusDone);
}

// Each row enables the mode it names before sending, so these refusals do not come from a missing
// enable. The write past the end starts at 0x30000 + 0xFFF0 and would stop at 0x40004, four bytes
// beyond 0x40000. The first row adds 3 header bytes to 30 data bytes and so exceeds 32. The
// mismatched length row announces 5 bytes but carries 2.
TEST(SimChip, RefusesWhatNoCorrectFlowSends) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint8_t command;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"block longer than 32 bytes", 3, cmd::Write0, packet(0, 30, std::vector<uint8_t>(30, 1))},
        {"write longer than 29 bytes", 3, cmd::Write0, std::vector<uint8_t>{0, 0, 29}},
        {"read longer than 31 bytes", 1, cmd::Read0, packet(0, 32)},
        {"write past the flash end", 3, cmd::Write3, packet(0xFFF0, 20, std::vector<uint8_t>(20, 1))},
        {"length byte unlike the data", 3, cmd::Write0, packet(0, 5, {1, 2})},
        {"unknown command", 1, 0x77, packet(0x3A27, 0)},
        {"write outside flash write mode", 1, cmd::Write0, packet(0, 2, {1, 2})},
        {"erase outside flash write mode", 1, cmd::Erase, packet(0x3A27, 1, {1})},
        {"IC status longer than 20 bytes", 1, cmd::IcStatus, packet(0, 21)},
        {"CRC of an unknown bank", 1, cmd::CrcCheck, packet(0x0200, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ASSERT_EQ returns from the enclosing function, which here is only the lambda.
        [&] { // a row that fails goes on to the next
            auto chip = memory_chip();
            ASSERT_EQ(enable(*chip, c.mode), sim::kStatusDone);
            EXPECT_EQ(send(*chip, c.command, c.bytes), sim::kStatusError) << c.what;
        }();
    }
}

// The packet holds just 16 address bits and the command supplies the 64 KiB bank: 0x2AB00 is sent
// as 0xAB00 with Write2. Comparing with Flash() at the full address catches a write and a read
// that agree with each other but use the wrong bank.
TEST(SimChip, BankWritesReadBackThroughTheBankCommands) {
    auto chip = memory_chip();
    ASSERT_EQ(enable(*chip, 3), sim::kStatusDone);
    // One erase serves all four rows, as their address ranges do not overlap.
    ASSERT_EQ(send(*chip, cmd::Erase, packet(0x3A27, 1, {1})), sim::kStatusDone);
    struct Case {
        uint32_t address;
        uint8_t write, read;
    } cases[] = {{0x0100, cmd::Write0, cmd::Read0},
                 {0x1FF00, cmd::Write1, cmd::Read1},
                 {0x2AB00, cmd::Write2, cmd::Read2},
                 {0x30000, cmd::Write3, cmd::Read3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bank address 0x" << std::hex << c.address);
        [&] { // a row that fails goes on to the next
            // 29 data bytes plus the 3 header bytes fill a block of 32.
            std::vector<uint8_t> data(29);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<uint8_t>(c.address + i * 3);
            ASSERT_EQ(send(*chip, c.write, packet(static_cast<uint16_t>(c.address), 29, data)),
                      sim::kStatusDone);
            // Reading takes two steps: this command prepares the answer, and the block read below
            // collects it.
            ASSERT_EQ(send(*chip, c.read, packet(static_cast<uint16_t>(c.address), 29)), sim::kStatusDone);
            std::vector<uint8_t> back(29);
            ASSERT_TRUE(chip->SmBlockRead(cmd::BlockRead, back.data(), back.size()));
            EXPECT_EQ(back, data) << std::hex << c.address;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), chip->Flash().begin() + c.address)) << c.address;
        }();
    }
    // The answer is read once.
    uint8_t again[4];
    EXPECT_FALSE(chip->SmBlockRead(cmd::BlockRead, again, sizeof again));
}

TEST(SimChip, EraseBlanksTheFlashAndStopsTheFirmware) {
    auto chip = memory_chip();
    ASSERT_TRUE(chip->Running());
    ASSERT_TRUE(chip->Enable(3));
    ASSERT_TRUE(chip->Erase(1));
    EXPECT_TRUE(std::all_of(chip->Flash().begin(), chip->Flash().end(), [](uint8_t b) { return b == 0xFF; }));
    ASSERT_TRUE(chip->Enable(1));
    // The result only says that the command was accepted. It is true even with a blank flash, so
    // Running has to be asked separately.
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_FALSE(chip->Running());
}

// Calls Write directly with full flash addresses, in pieces of at most 29 bytes; 0x8000 bytes take
// 1129 full pieces and a last one of 27. The chip must already be in mode 3, and nothing is erased
// here. A failed assertion leaves only this helper, so the calling test carries on.
void program(Chip& chip, uint32_t at, const std::vector<uint8_t>& image) {
    for (size_t done = 0; done < image.size(); done += 29) {
        const size_t n = std::min<size_t>(29, image.size() - done);
        ASSERT_TRUE(chip.Write(static_cast<uint32_t>(at + done), image.data() + done, n));
    }
}

// make_image takes the size, the tag offset and the two version numbers, so 2 and 7 become 0x0207.
// In the row without a tag the offset 0x9000 lies beyond the 0x8000 bytes.
TEST(SimChip, ResetToFlashRunsOnlyATaggedImage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool runs;
        uint16_t version;
    } cases[] = {
        {"tagged", make_image(0x8000, 0x7F00, 2, 7), true, 0x0207},
        {"tag counted from an odd end", make_image(0x8010, 0x7F10, 3, 1), true, 0x0301},
        {"no tag", make_image(0x8000, 0x9000, 2, 7), false, 0},
        {"tag off the end-aligned blocks", make_image(0x8010, 0x7F00, 2, 7), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [&] { // a row that fails goes on to the next
            auto chip = memory_chip();
            ASSERT_TRUE(chip->Enable(1));
            ASSERT_TRUE(chip->ResetToRom(0));
            ASSERT_TRUE(chip->Enable(3));
            // Removes the image the chip started with, whose own tag could otherwise let it run in
            // the rows that expect nothing to start.
            ASSERT_TRUE(chip->Erase(1));
            program(*chip, 0, c.image);
            ASSERT_TRUE(chip->Enable(1));
            ASSERT_TRUE(chip->ResetToFlash());
            EXPECT_EQ(chip->Running(), c.runs) << c.what;
            // Vendor commands are enabled again after the reset before the status is asked for.
            ASSERT_TRUE(chip->Enable(1));
            uint8_t status[20];
            ASSERT_TRUE(chip->IcStatus(status, sizeof status));
            // The first status byte is nonzero while an image runs. Bytes 3 and 4 hold the
            // version, high part first: 2 and 7 give 0x0207, and a chip that runs nothing reports
            // 0.
            EXPECT_EQ(status[0] != 0, c.runs) << c.what;
            EXPECT_EQ((status[3] << 8) | status[4], c.version) << c.what;
        }();
    }
}

TEST(SimChip, TagWrittenLastMakesTheImageBootable) {
    auto chip = memory_chip();
    auto image = make_image(0x8000, 0x7F00, 4, 2);
    auto blanked = image;
    // Blanks the whole tag block, 0x7F00 to 0x7FFF, which then stays erased until the second pass.
    std::fill_n(blanked.begin() + 0x7F00, 256, 0xFF);
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToRom(0));
    ASSERT_TRUE(chip->Enable(3));
    ASSERT_TRUE(chip->Erase(1));
    program(*chip, 0, blanked);
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_FALSE(chip->Running()) << "the tag is still blank";

    ASSERT_TRUE(chip->Enable(3));
    // Needs no new erase, because the first pass left this block at 0xFF. Erasing here would also
    // wipe the body programmed before.
    program(*chip, 0x7F00, std::vector<uint8_t>(image.begin() + 0x7F00, image.begin() + 0x8000));
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_TRUE(chip->Running());
    EXPECT_EQ(chip->RunningVersion(), 0x0402);
}

TEST(SimChip, LatestTaggedAreaRunsAndStrayWritesDoNotCount) {
    auto chip = memory_chip(); // runs the default 1.0 image at 0
    ASSERT_TRUE(chip->Enable(3));
    // Goes in without an erase, so the default image at 0 keeps its tag and both areas could boot.
    // The new one is later and also higher in the flash.
    program(*chip, 0x10000, make_image(0x8000, 0x7F00, 5, 0));
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_EQ(chip->RunningBase(), 0x10000u);
    EXPECT_EQ(chip->RunningVersion(), 0x0500);

    // Zeroing the other bank's tag position leaves the tagged image running.
    ASSERT_TRUE(chip->Enable(3));
    // This write is newer and higher than the image at 0x10000, but two zero bytes are no
    // signature, so the reset must pass over it.
    const uint8_t zeros[2] = {0, 0};
    ASSERT_TRUE(chip->Write(0x27EF0, zeros, 2));
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_EQ(chip->RunningBase(), 0x10000u);
}

// The return value says whether the range was accepted, and reply carries the finding: 2 for bank
// 0 with the default image, 1 for the bank at 0x20000, where no tagged image was put. A range
// starting at 0x10000 is refused, as it is not the start of a bank.
TEST(SimChip, CrcCheckReportsATaggedBank) {
    auto chip = memory_chip();
    ASSERT_TRUE(chip->Enable(1));
    uint8_t reply = 0;
    ASSERT_TRUE(chip->CheckCrc(0, 0x20000, reply));
    EXPECT_EQ(reply, 2);
    ASSERT_TRUE(chip->CheckCrc(0x20000, 0x20000, reply));
    EXPECT_EQ(reply, 1);
    EXPECT_FALSE(chip->CheckCrc(0x10000, 0x20000, reply));
}

TEST(SimChip, CorruptReadFlipsTheLowestBitOnEveryRead) {
    auto chip = std::make_unique<Chip>("controller", sim::default_scenario("").controller, "", 0x7F3E);
    ASSERT_TRUE(chip->Enable(1));
    // Two rounds show that the fault is neither used up by the first read nor toggled by the
    // second.
    for (int i = 0; i < 2; ++i) {
        uint8_t b[31];
        // Reading starts at 0x7F30, so the faulty address 0x7F3E is index 0x0E, where 1 with its
        // lowest bit flipped is 0. Index 0x0D checks that the neighbour stays unchanged.
        ASSERT_TRUE(chip->Read(0x7F30, b, sizeof b));
        EXPECT_EQ(b[0x0E], 0x00) << "version byte 1 read as 0";
        EXPECT_EQ(b[0x0D], chip->Flash()[0x7F3D]);
    }
    EXPECT_EQ(chip->Flash()[0x7F3E], 1) << "the flash itself is intact";
}

TEST(SimChip, BanksKeepTheirOwnImages) {
    // A 128 KiB image in bank 0, then an update into bank 0x20000 without an
    // erase: the new bank runs, though the two areas touch.
    sim::ChipSettings settings = sim::default_scenario("").controller;
    // Without an initial flash file the chip does not depend on one from the scenario; the erase
    // below then sets the starting content.
    settings.flashFile.clear();
    auto chip = memory_chip(settings);
    ASSERT_TRUE(chip->Enable(3));
    ASSERT_TRUE(chip->Erase(1));
    program(*chip, 0, make_image(0x20000, 0x1FF00, 1, 7));
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    ASSERT_EQ(chip->RunningVersion(), 0x0107);

    auto next = make_image(0x20000, 0x1FF00, 2, 8);
    auto blanked = next;
    std::fill_n(blanked.begin() + 0x1FF00, 256, 0xFF);
    ASSERT_TRUE(chip->Enable(3));
    // The upper bank is still blank from the erase above, so the update goes in without disturbing
    // bank 0, which remains bootable as the fallback.
    program(*chip, 0x20000, blanked);
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_EQ(chip->RunningBase(), 0u) << "the new bank has no tag yet";
    EXPECT_EQ(chip->RunningVersion(), 0x0107);

    ASSERT_TRUE(chip->Enable(3));
    // The tag block is at 0x20000 + 0x1FF00 = 0x3FF00. Writing it last is what moves the next
    // reset from bank 0 to the new bank.
    program(*chip, 0x3FF00, std::vector<uint8_t>(next.begin() + 0x1FF00, next.end()));
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_EQ(chip->RunningBase(), 0x20000u);
    EXPECT_EQ(chip->RunningVersion(), 0x0208);
    // Segment ends are exclusive, so the two areas meet at 0x20000 and are still kept as two.
    ASSERT_EQ(chip->Segments().size(), 2u);
    EXPECT_EQ(chip->Segments()[0].end, 0x20000u);
    EXPECT_EQ(chip->Segments()[1].begin, 0x20000u);

    // One write across the boundary programs an area in each bank.
    ASSERT_TRUE(chip->Enable(3));
    ASSERT_TRUE(chip->Erase(1));
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Four of the eight bytes fall on each side: 0x1FFFC to 0x1FFFF and 0x20000 to 0x20003. The
    // erase before it dropped the earlier areas, so only these two are listed.
    ASSERT_TRUE(chip->Write(0x1FFFC, bytes, sizeof bytes));
    ASSERT_EQ(chip->Segments().size(), 2u);
    EXPECT_EQ(chip->Segments()[0].begin, 0x1FFFCu);
    EXPECT_EQ(chip->Segments()[0].end, 0x20000u);
    EXPECT_EQ(chip->Segments()[1].end, 0x20004u);
}

TEST(SimChip, CorruptWriteStoresTheByteWrong) {
    // The last argument is the flash address whose write goes wrong, here the second byte of the
    // signature. Unlike the read fault, it changes what the flash holds.
    auto chip = std::make_unique<Chip>("controller", sim::default_scenario("").controller, "", -1, 0x7F01);
    ASSERT_TRUE(chip->Enable(3));
    ASSERT_TRUE(chip->Erase(1));
    auto image = make_image(0x8000, 0x7F00, 3, 0);
    auto blanked = image;
    std::fill_n(blanked.begin() + 0x7F00, 256, 0xFF);
    program(*chip, 0, blanked);
    EXPECT_EQ(chip->Flash()[0x7F01], 0xFF) << "writing 0xFF programs nothing, so nothing goes wrong";
    program(*chip, 0x7F00, std::vector<uint8_t>(image.begin() + 0x7F00, image.end()));
    EXPECT_EQ(chip->Flash()[0x7F01], 0xAB) << "0xAA stored with its lowest bit flipped";
    EXPECT_EQ(chip->Flash()[0x7F00], 0x55);
    uint8_t b[2];
    ASSERT_TRUE(chip->Read(0x7F00, b, 2));
    EXPECT_EQ(b[1], 0xAB) << "and read back as stored";
    ASSERT_TRUE(chip->Enable(1));
    ASSERT_TRUE(chip->ResetToFlash());
    EXPECT_FALSE(chip->Running()) << "the broken signature is no tag";
}

// No mode is enabled here, so these queries work without one. The final call pairs the status
// command with the connect request and must be refused, which shows that the request bytes are
// checked along with the command.
TEST(SimChip, StatusQueriesAnswerOnlyTheirRequests) {
    auto chip = memory_chip();
    std::vector<uint8_t> reply;
    const uint8_t status[] = {0x00, 0x12, 0x00};
    const uint8_t connect[] = {0x03, 0x00, 0x00, 0x0F};
    EXPECT_TRUE(chip->Query(cmd::Status, status, sizeof status, reply));
    EXPECT_EQ(reply, chip->Settings().status);
    EXPECT_TRUE(chip->Query(cmd::ConnectStatus, connect, sizeof connect, reply));
    EXPECT_EQ(reply, chip->Settings().connect);
    EXPECT_FALSE(chip->Query(cmd::Status, connect, sizeof connect, reply));
}

TEST(SimChip, DownloadModeAddsTheRomAddress) {
    auto chip = memory_chip();
    EXPECT_FALSE(chip->Answers(0xA0));
    EXPECT_EQ(send(*chip, cmd::DownloadMode, packet(0xA001, 0)), sim::kStatusDone) << "needs no enable";
    // 0xA0 was not answered before the command. 0xD4 must answer as well afterwards, so the new
    // address does not replace it.
    EXPECT_TRUE(chip->Answers(0xA0));
    EXPECT_TRUE(chip->Answers(0xD4));
}

// GoogleTest builds a new fixture object for each test, so every test has its own folder and its
// own copy of the settings. Chips given the same name and the same state() share their files,
// which is how a restart is simulated.
class SimChipState : public ::testing::Test {
  protected:
    TempDir dir;
    sim::ChipSettings settings = sim::default_scenario("").controller;
    std::string state() const { return dir.file("state"); }
};

TEST_F(SimChipState, FlashAndRunStateSurviveARestart) {
    auto image = make_image(0x9000, 0x8F00, 9, 3);
    {
        Chip chip("controller", settings, state(), -1);
        ASSERT_TRUE(chip.Enable(1));
        ASSERT_TRUE(chip.ResetToRom(0));
        ASSERT_TRUE(chip.Enable(3));
        ASSERT_TRUE(chip.Erase(1));
        program(chip, 0, image);
        ASSERT_TRUE(chip.Enable(1));
        ASSERT_TRUE(chip.ResetToFlash());
    }
    // The first chip is destroyed at the end of the block above, so this one gets its flash and
    // run state from the folder.
    Chip again("controller", settings, state(), -1);
    EXPECT_TRUE(again.Running());
    EXPECT_EQ(again.RunningVersion(), 0x0903);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), again.Flash().begin()));
    // The file holds the whole flash, not just the 0x9000 bytes programmed.
    EXPECT_EQ(dir.read("state/controller.bin").size(), settings.flashSize);
}

TEST_F(SimChipState, RomStateSurvivesARestart) {
    {
        Chip chip("controller", settings, state(), -1);
        ASSERT_TRUE(chip.Enable(1));
        ASSERT_TRUE(chip.ResetToRom(0));
    }
    Chip again("controller", settings, state(), -1);
    // The flash was not erased, so the run state must have been stored on its own and not worked
    // out from the image.
    EXPECT_FALSE(again.Running());
    EXPECT_EQ(again.EnableMode(), 0) << "vendor commands start disabled in every process";
}

TEST_F(SimChipState, InitialFlashFileOnlyWhenTheStateFolderHasNone) {
    auto image = make_image(0x8000, 0x7F00, 6, 6);
    settings.flashFile = dir.write("initial.bin", std::string(image.begin(), image.end()));
    {
        Chip chip("controller", settings, state(), -1);
        EXPECT_EQ(chip.RunningVersion(), 0x0606);
        ASSERT_TRUE(chip.Enable(3));
        ASSERT_TRUE(chip.Erase(1));
    }
    // Gets the same settings, including the initial file, yet must show the erased flash stored by
    // the first chip.
    Chip again("controller", settings, state(), -1);
    EXPECT_EQ(again.Flash()[0], 0xFF) << "the erased state wins over the initial file";
}

TEST_F(SimChipState, AreasReachTheStateFileWithEveryWrite) {
    // The process dies while this chip lives: the next one, started on the
    // same folder, sees every area written, so a tag written before the cut boots.
    auto image = make_image(0x8000, 0x7F00, 7, 1);
    // Held by pointer and not released before the second chip starts, so nothing the second one
    // reads can depend on the destructor of the first.
    auto lost = std::make_unique<Chip>("controller", settings, state(), -1);
    ASSERT_TRUE(lost->Enable(1));
    ASSERT_TRUE(lost->ResetToRom(0));
    ASSERT_TRUE(lost->Enable(3));
    ASSERT_TRUE(lost->Erase(1));
    program(*lost, 0, image);
    const std::string stateText = dir.read("state/controller.state");
    // The entry lists the begin and the exclusive end of the area, so the 1130 separate writes
    // have been joined into one.
    EXPECT_NE(stateText.find("segment=0x0,0x8000,"), std::string::npos) << stateText;
    Chip again("controller", settings, state(), -1);
    EXPECT_FALSE(again.Running()) << "still in the ROM loader until a reset";
    ASSERT_TRUE(again.Enable(1));
    ASSERT_TRUE(again.ResetToFlash());
    EXPECT_EQ(again.RunningVersion(), 0x0701);
}

// The tool leaves out the units of 0xFF after the erase of the whole flash:
// the erased bytes between the areas are the image's own, even when the tag
// block comes from the next process on the same folder. Without an erase
// since the first image, an area apart stays an image of its own.
TEST_F(SimChipState, BlankUnitsLeftOutAfterAnEraseStayPartOfTheImage) {
    auto image = make_image(0x8000, 0x7F00, 4, 2);
    // Makes 0x5000 to 0x7EFF blank, the stretch that neither of the two passes below writes.
    std::fill(image.begin() + 0x5000, image.begin() + 0x7F00, 0xFF);
    {
        Chip chip("controller", settings, state(), -1);
        ASSERT_TRUE(chip.Enable(3));
        ASSERT_TRUE(chip.Erase(0));
        program(chip, 0, std::vector<uint8_t>(image.begin(), image.begin() + 0x5000));
    }
    Chip again("controller", settings, state(), -1);
    ASSERT_TRUE(again.Enable(3));
    program(again, 0x7F00, std::vector<uint8_t>(image.begin() + 0x7F00, image.end()));
    // The area reaches across the gap to 0x8000. That places the tag at 0x8000 - 0x100 = 0x7F00,
    // on a block counted from the end, with the image base still at 0.
    ASSERT_EQ(again.Segments().size(), 1u);
    EXPECT_EQ(again.Segments()[0].end, 0x8000u);
    ASSERT_TRUE(again.Enable(1));
    ASSERT_TRUE(again.ResetToFlash());
    EXPECT_EQ(again.RunningBase(), 0u);
    EXPECT_EQ(again.RunningVersion(), 0x0402);

    // The default image without an erase: a write further up is an area apart.
    Chip fresh("controller2", settings, state(), -1);
    // The other chip name gives this one its own files in the same folder, so the erase above does
    // not count for it.
    ASSERT_TRUE(fresh.Enable(3));
    program(fresh, 0x9000, std::vector<uint8_t>(0x100, 0x12));
    EXPECT_EQ(fresh.Segments().size(), 2u);
}

TEST_F(SimChipState, WritesReachTheFileBeforeTheChipIsGone) {
    Chip chip("controller", settings, state(), -1);
    ASSERT_TRUE(chip.Enable(3));
    const uint8_t data[3] = {0xDE, 0xAD, 0x42};
    ASSERT_TRUE(chip.Write(0x20000, data, 3));
    // Read while the chip still exists, so the bytes must have been stored by Write itself.
    const std::string file = dir.read("state/controller.bin");
    ASSERT_EQ(file.size(), settings.flashSize);
    EXPECT_EQ(static_cast<uint8_t>(file[0x20002]), 0x42);
}

} // namespace
} // namespace korvix::test
