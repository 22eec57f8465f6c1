// Every row of the host path table against the simulator, loaded as the tool
// loads it: open, status, enter ROM, erase, write, read back and close, with
// the row's own bridge before and after.
#include "flow/memory_and_rom_open.h"
#include "hubaccess/host_paths.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"
#include "test_support/host_numbers.h"
#include "test_support/temp_dir.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace korvix {
namespace {

// A tagged 32 KiB image whose firmware version is (host + 1).1.
std::vector<uint8_t> row_image(uint32_t host) {
    std::vector<uint8_t> image(0x8000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + host * 13 + 1);
    image[0x7F00] = 0x55;
    image[0x7F01] = 0xAA;
    image[0x7F3E] = static_cast<uint8_t>(host + 1);
    image[0x7F3D] = 1;
    return image;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HostPathRows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // ctest names the scenario in KORVIX_SIM; it is written before the first call reads it.
        const char* env = std::getenv("KORVIX_SIM");
        if (!env || std::string(env) != KORVIX_SIM_SCENARIO) return;
        s_dir = new test::TempDir;
        // The rows follow each other without the flows' waits: a chip that takes no time of its own.
        std::ofstream(KORVIX_SIM_SCENARIO) << "[Simulator]\nStateDir=" << s_dir->file("state")
                                           << "\n[Timing]\nEmbeddedEraseMs=0\nEmbeddedFirstNs=0\nResetMs=0\n";
        CHlvFun::SetLibraryDir(KORVIX_SIM_BIN_DIR "/");
    }
    static void TearDownTestSuite() {
        CHlvFun::SetLibraryDir("");
        CHlvFun::ReleaseProcessLibraries();
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_dir) GTEST_SKIP() << "run through ctest";
        platform::set_time_scale(0);
    }
    static test::TempDir* s_dir;
};

test::TempDir* HostPathRows::s_dir = nullptr;

TEST_F(HostPathRows, EveryRowUpdatesTheController) {
    for (uint32_t host = 0; host < kSmbusHostTypeCount; ++host) {
        [&] { // a row that fails goes on to the next
            const HostPath& row = host_path(host);
            SCOPED_TRACE(std::string("host ") + std::to_string(host) + " " + row.name);
            CMpFlow4 device{DeviceSettings{BUS_CLASS_SM}};
            fields(device).SmbusHostType = host;
            fields(device).m_dwFlashType = 0;
            ASSERT_TRUE(device.Hub().LoadHlvHubLib());
            ASSERT_TRUE(device.MP_EC_Init());
            if (row.handle->Opens()) {
                ASSERT_TRUE(device.MP_OpenDevice());
            }

            uint8_t ic[ic_status::kSize] = {};
            ASSERT_TRUE(device.MP_SM_Enable_VDCMD(1));
            ASSERT_TRUE(device.MP_GetICStatus(ic, ic_status::kSize));
            EXPECT_EQ(ic[ic_status::kFwHigh], host == 0 ? 1 : host) << "runs the firmware of the row before";
            uint8_t status[64] = {};
            uint32_t length = sizeof status;
            EXPECT_EQ(device.MP_SM_GetStatus(status, &length) != 0, row.statusRead.Reads());

            ASSERT_TRUE(device.MP_SM_Reset2Rom());
            ASSERT_TRUE(device.MP_GetICStatus(ic, ic_status::kSize));
            EXPECT_EQ(ic[ic_status::kFwMajor], 0) << "in its ROM loader";

            const std::vector<uint8_t> image = row_image(host);
            ASSERT_TRUE(device.MP_SM_Enable_VDCMD(3));
            ASSERT_TRUE(device.MP_SM_FlashErase());
            ASSERT_TRUE(device.MP_SM_FlashWrite(0, image.data(), static_cast<uint32_t>(image.size()), false));
            ASSERT_TRUE(device.MP_SM_Enable_VDCMD(1));
            std::vector<uint8_t> back(image.size());
            fields(device).m_bRead = true;
            ASSERT_TRUE(device.MP_SM_FlashRead(0, back.data(), static_cast<uint32_t>(back.size()), false));
            fields(device).m_bRead = false;
            EXPECT_EQ(back, image);

            ASSERT_TRUE(device.MP_SM_Reset2Flash());
            device.MP_CloseDevice();
            EXPECT_TRUE(device.MP_EC_Uninit());
            device.Hub().UnloadHlvHubLib();
            const std::vector<uint8_t> flash = file_bytes(s_dir->file("state/controller.bin"));
            ASSERT_GE(flash.size(), image.size());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()))
                << "the chip's flash holds the image";
        }();
    }
}

// A host number past the table moves nothing.
TEST(HostPathTable, UnknownHostHasNoTransfers) {
    EXPECT_TRUE(host_path(kSmbusHostTypeCount).vendorBlocks);
    EXPECT_EQ(&host_path(3), &host_paths()[3]);
}

// The tests pick host paths by these names: each must still be its row.
TEST(HostPathTable, TestHostNamesAreTheirRows) {
    namespace host = test::host;
    const std::pair<uint32_t, std::string> rows[] = {
        {host::kSmBusCable, "SM-bus cable"},
        {host::kPchSmBus, "PCH SM bus"},
        {host::kHidToI2c, "HID to I2C"},
        {host::kSpb, "SPB"},
        {host::kTarnEc, "TARN EC"},
        {host::kQskEc, "QSK EC"},
        {host::kT907Ec, "T907 EC"},
        {host::kBrenvikEc, "BRENVIK EC"},
        {host::kVldEc, "VLD EC"},
        {host::kItePchSmBus, "ITE PCH SM bus"},
        {host::kPellamEc, "Pellam EC"},
        {host::kSarvoEc, "SARVO EC"},
        {host::kGreloEc, "Grelo EC"},
        {host::kFennaEc, "Fenna EC"},
        {host::kDoruvanEc, "Doruvan EC"},
        {host::kCalvexEc, "Calvex EC"},
        {host::kYlvraEc, "Ylvra EC"},
        {host::kKethraEc, "Kethra EC"},
        {host::kTarnExEc, "TARN EX EC"},
    };
    for (const auto& [number, name] : rows)
        EXPECT_EQ(host_path(number).name, name) << number;
}

} // namespace
} // namespace korvix
