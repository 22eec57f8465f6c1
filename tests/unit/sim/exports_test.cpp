// The exported functions in-process, each over its own host path, with the
// fault plan and the trace file.
#include "exports/export_api.h"
#include "exports/sim_runtime.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>

KORVIX_HLV_DECLARE_HALHUB()

extern "C" {
#define KORVIX_SIM_TEST_DECL(ret, name, params, args) ret HLVAPI KorvixSim_##name params;
KORVIX_VODIDED_EXPORTS(KORVIX_SIM_TEST_DECL)
KORVIX_ITE_EXPORTS(KORVIX_SIM_TEST_DECL)
#undef KORVIX_SIM_TEST_DECL
}

namespace korvix::test {
namespace {

constexpr uint8_t kSlave = 0xD4;

class SimExports : public ::testing::Test {
  protected:
    void SetUp() override { start(temp_scenario(dir)); }
    void TearDown() override { sim::discard_world(); }
    void start(const sim::Scenario& s) {
        scenario = s;
        sim::reset_world(s);
    }
    HLV_HANDLE open_hub() {
        uint32_t index = scenario.hubIndex;
        return MvHub_Open2(&index);
    }
    std::vector<std::string> trace_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(dir.read("trace.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir dir;
    sim::Scenario scenario;
};

// IC status version (bytes 3, 4) as every host path sees it.
using StatusRead = std::function<bool(uint8_t* status)>;

TEST_F(SimExports, DefaultScenarioAnswersFirmwareOneOnEveryPath) {
    HLV_HANDLE hub = open_hub();
    ASSERT_NE(hub, 0u);
    uint32_t zero = 0;
    HLV_HANDLE hid = MvHid_Open(0, 0x03F0, 0x0B51, 1);
    ASSERT_NE(hid, 0u);
    ASSERT_EQ(MvSpb_Open(), 0);
    const uint8_t on = 0x01;
    struct Path {
        const char* name;
        std::function<bool()> enable;
        StatusRead status;
    } paths[] = {
        {"hub SM bus", [&] { return MvHub_SmbusVdCmdEnable2(hub, 1, kSlave) == 0; },
         [&](uint8_t* s) { return MvHub_SmbusGetICStatus2(hub, s, 20, kSlave) == 0; }},
        {"PCH SM bus", [&] { return MvHub_SmbusBlockOut(kSlave, 0x01, 0x3A27, &on, 1, 0) == 0; },
         [&](uint8_t* s) { return MvHub_SmbusBlockIn(kSlave, 0x3A, 0, s, 20, 0) == 0; }},
        {"CC", [&] { return MvHub_VDMVdCmdEnable(hub, 1) == 0; },
         [&](uint8_t* s) { return MvHub_VDMGetICStatus(hub, s, 20) == 0; }},
        {"HID", [&] { return MvHid_BlockOut(hid, kSlave, 0x01, 0x3A27, &on, 1) == 0; },
         [&](uint8_t* s) { return MvHid_BlockIn(hid, kSlave, 0x3A, 0, s, 20) == 0; }},
        {"SPB", [&] { return MvSpb_BlockOut(kSlave, 0x01, 0x3A27, &on, 1) == 0; },
         [&](uint8_t* s) { return MvSpb_BlockIn(kSlave, 0x3A, 0, s, 20) == 0; }},
        {"TARN EC", [&] { return MvHub_ECSmbusBlockOut2(kSlave, 0x01, 0x3A27, &on, 1, 10000) == 0; },
         [&](uint8_t* s) { return MvHub_ECSmbusBlockIn2(kSlave, 0x3A, 0, s, 20, 100) == 0; }},
        {"T907 EC", [&] { return MvHub_ECSmbusBlockOut7(3, kSlave, 0x01, 0x3A27, &on, 1, 100, 5, 5) == 0; },
         [&](uint8_t* s) { return MvHub_ECSmbusBlockIn7(3, kSlave, 0x3A, 0, s, 20, 100, 5, 5) == 0; }},
        {"Ylvra EC", [&] { return MvHub_ECSmbusBlockOut14(1, kSlave, 0x01, 0x3A27, &on, 1, 100) == 0; },
         [&](uint8_t* s) { return MvHub_ECSmbusBlockIn14(1, kSlave, 0x3A, 0, s, 20, 100) == 0; }},
        {"TARN EX EC", [&] { return MvHub_ECSmbusBlockOut16(kSlave, 0x01, 0x3A27, &on, 1, 10000) == 0; },
         [&](uint8_t* s) { return MvHub_ECSmbusBlockIn16(kSlave, 0x3A, 0, s, 20, 100) == 0; }},
        {"Billboard", [&] { return KorvixSim_VoDided_Open(&zero) && KorvixSim_VoDided_VdCmdEnable(1); },
         [&](uint8_t* s) { return KorvixSim_VoDided_GetICStatus(s, 20) != 0; }},
        {"hub USB", [&] { return MvHub_VdCmdEnable(hub, 1) == 0; },
         [&](uint8_t* s) { return MvHub_GetICStatus(hub, s, 20) == 0; }},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        [&] { // a row that fails goes on to the next
            ASSERT_TRUE(p.enable()) << p.name;
            uint8_t s[20] = {};
            ASSERT_TRUE(p.status(s)) << p.name;
            EXPECT_NE(s[0], 0) << p.name << ": flash firmware runs";
            EXPECT_EQ(s[3], 1) << p.name;
            EXPECT_EQ(s[4], 0) << p.name;
            EXPECT_EQ(s[9] | (s[10] << 8), 0x3A27) << p.name;
        }();
    }
}

TEST_F(SimExports, HubPathRefusesBeforeEnableAndAtAWrongSlave) {
    HLV_HANDLE hub = open_hub();
    uint8_t s[20];
    EXPECT_NE(MvHub_SmbusGetICStatus2(hub, s, 20, kSlave), 0);
    EXPECT_NE(MvHub_SmbusVdCmdEnable2(hub, 1, 0xA0), 0);
    EXPECT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, kSlave), 0);
    EXPECT_NE(MvHub_SmbusGetICStatus2(hub + 7, s, 20, kSlave), 0) << "unknown handle";
    const uint8_t block[30] = {};
    EXPECT_NE(MvHub_SmbusWriteFlash2(hub, 0, block, 30, kSlave), 0) << "more than 29 bytes";
}

TEST_F(SimExports, ResetDeviceComesBackAfterFailedOpens) {
    struct Case {
        uint32_t reconnectOpens;
        bool noReconnect;
    } cases[] = {{2, false}, {0, false}, {5, false}, {2, true}};
    for (const Case& c : cases) {
        [&] { // a row that fails goes on to the next
            sim::Scenario s = temp_scenario(dir);
            s.reconnectOpens = c.reconnectOpens;
            s.noReconnect = c.noReconnect;
            start(s);
            HLV_HANDLE hub = open_hub();
            ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, kSlave), 0);
            ASSERT_EQ(MvHub_SmbusReset2Rom2(hub, 0, kSlave), 0);
            uint8_t speed = 0;
            EXPECT_NE(MvHub_Speed(hub, &speed), 0) << "the old handle died with the device";
            MvHub_Close(hub);
            uint32_t failed = 0;
            HLV_HANDLE again = 0;
            while (failed < 20 && (again = open_hub()) == 0)
                ++failed;
            if (c.noReconnect) {
                EXPECT_EQ(again, 0u);
                return;
            }
            EXPECT_EQ(failed, c.reconnectOpens);
            ASSERT_NE(again, 0u);
            ASSERT_EQ(MvHub_SmbusVdCmdEnable2(again, 1, kSlave), 0);
            uint8_t st[20];
            ASSERT_EQ(MvHub_SmbusGetICStatus2(again, st, 20, kSlave), 0);
            EXPECT_EQ(st[0], 0) << "ROM loader after the reset";
        }();
    }
}

TEST_F(SimExports, FaultPlanFailsTheChosenCalls) {
    struct Case {
        uint32_t failAt, failCount;
        std::vector<bool> fails; // of six calls
    } cases[] = {
        {1, 1, {true, false, false, false, false, false}},
        {2, 3, {false, true, true, true, false, false}},
        {3, 0, {false, false, true, true, true, true}},
    };
    for (const Case& c : cases) {
        [&] { // a row that fails goes on to the next
            sim::Scenario s = temp_scenario(dir);
            s.failExport = "MvHub_SmbusGetICStatus2";
            s.failAt = c.failAt;
            s.failCount = c.failCount;
            start(s);
            HLV_HANDLE hub = open_hub();
            ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, kSlave), 0) << "other exports are not touched";
            for (size_t i = 0; i < c.fails.size(); ++i) {
                uint8_t st[20];
                EXPECT_EQ(MvHub_SmbusGetICStatus2(hub, st, 20, kSlave) != 0, c.fails[i]) << "call " << i + 1;
            }
        }();
    }
}

// The stalled call still does its work: only its answer comes late.
TEST_F(SimExports, AStalledCallAnswersLateAndStillWorks) {
    sim::Scenario s = temp_scenario(dir);
    s.stallExport = "MvHub_SmbusReset2Rom2";
    s.stallMs = 300;
    start(s);
    HLV_HANDLE hub = open_hub();
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, kSlave), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(MvHub_SmbusReset2Rom2(hub, 0, kSlave), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
    std::lock_guard<std::recursive_mutex> lock(sim::world_mutex());
    EXPECT_FALSE(sim::world().Controller().Running());
}

TEST_F(SimExports, FailedCallLeavesTheModelAlone) {
    sim::Scenario s = temp_scenario(dir);
    s.failExport = "MvHub_SmbusReset2Rom2";
    start(s);
    HLV_HANDLE hub = open_hub();
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, kSlave), 0);
    EXPECT_NE(MvHub_SmbusReset2Rom2(hub, 0, kSlave), 0);
    std::lock_guard<std::recursive_mutex> lock(sim::world_mutex());
    EXPECT_TRUE(sim::world().Controller().Running());
}

TEST_F(SimExports, FaultCodesFollowEachLibrary) {
    sim::Scenario s = temp_scenario(dir);
    for (const char* name : {"MvHub_Open2", "VoDided_Open", "ITI2C_WMIInit"}) {
        s.failExport = name;
        start(s);
        uint32_t index = 0;
        const std::string n = name;
        if (n == "MvHub_Open2") {
            EXPECT_EQ(MvHub_Open2(&index), 0u);
        } else if (n == "VoDided_Open") {
            EXPECT_EQ(KorvixSim_VoDided_Open(&index), 0);
        } else {
            EXPECT_NE(KorvixSim_ITI2C_WMIInit(), 0);
        }
    }
}

TEST_F(SimExports, TraceLinesNameEveryArgument) {
    sim::Scenario s = temp_scenario(dir);
    s.traceFile = dir.file("trace.txt");
    start(s);
    uint32_t index = 0;
    HLV_HANDLE hub = MvHub_Open2(&index);
    uint8_t st[20];
    MvHub_SmbusGetICStatus2(hub, st, 20, kSlave);
    MvHub_SmbusVdCmdEnable2(hub, 1, kSlave);
    const uint8_t req[3] = {0x00, 0x12, 0x00};
    uint8_t reply[64];
    uint32_t length = sizeof reply;
    MvHub_ECSmbusBlockIn7_2(3, kSlave, 0x0E, req, 3, reply, &length, 100, 0x10, 0x20);
    MvHub_SmbusWriteFlash2(hub, 0x1FF00, st, 0, kSlave);
    MvHub_SmbusBlockOut(kSlave, 0x01, 0x3A27, nullptr, 0, 0);
    const uint8_t block[8] = {0x0A};
    KorvixSim_ITI2C_WriteBlock(0x641, 8, block);
    KorvixSim_VoDided_Close();
    sim::discard_world();

    char handle[32];
    std::snprintf(handle, sizeof handle, "0x%llx", static_cast<unsigned long long>(hub));
    const std::string h = handle;
    const std::vector<std::string> want = {
        "MvHub_Open2([4 bytes]) = " + h,
        "MvHub_SmbusGetICStatus2(" + h + ", [20 bytes], 0x14, 0xd4) = 0x1",
        "MvHub_SmbusVdCmdEnable2(" + h + ", 0x1, 0xd4) = 0x0",
        "MvHub_ECSmbusBlockIn7_2(0x3, 0xd4, 0xe, [3 bytes], 0x3, [18 bytes], [4 bytes], 0x64, 0x10, 0x20) = "
        "0x0",
        "MvHub_SmbusWriteFlash2(" + h + ", 0x1ff00, [0 bytes], 0x0, 0xd4) = 0x1",
        "MvHub_SmbusBlockOut(0xd4, 0x1, 0x3a27, null, 0x0, 0x0) = 0x0",
        "ITI2C_WriteBlock(0x641, 0x8, [8 bytes]) = 0x1",
        "VoDided_Close() = 0x1",
    };
    std::vector<std::string> lines = trace_lines();
    // The model's end closes the trace with the run's virtual clock.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("# clock wire_us=", 0), 0u) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, want);
}

TEST_F(SimExports, StatusQueriesFitTheCallersBuffer) {
    ASSERT_EQ(MvSpb_Open(), 0);
    const uint8_t req[4] = {0x03, 0x00, 0x00, 0x0F};
    uint8_t reply[64];
    uint32_t length = sizeof reply;
    ASSERT_EQ(MvSpb_BlockIn2(kSlave, 0x09, req, 4, reply, &length), 0);
    EXPECT_EQ(length, scenario.controller.connect.size());
    uint32_t small = 4;
    EXPECT_NE(MvSpb_BlockIn2(kSlave, 0x09, req, 4, reply, &small), 0);
}

// The ITE mailbox as the tool drives it: write block, receive byte, read block.
class IteHost {
  public:
    void write(uint32_t reg, std::vector<uint8_t> bytes) {
        ASSERT_EQ(KorvixSim_ITI2C_WriteBlock(reg, static_cast<uint32_t>(bytes.size()), bytes.data()), 0);
    }
    bool transfer(std::vector<uint8_t> block) {
        block.resize(block.size() < 8 ? 8 : 64, 0);
        write(0x641, block);
        write(0x640, {0x10});
        return KorvixSim_ITI2C_ReadB(0x642) == 0xFA;
    }
    uint8_t receive_byte(uint8_t slave) {
        write(0x646, {0x01});
        write(0x640, {0x10, 0x05, 0x00, slave});
        EXPECT_EQ(KorvixSim_ITI2C_ReadB(0x642), 0xFA);
        return KorvixSim_ITI2C_ReadB(0x647);
    }
    bool block_out(uint8_t slave, uint8_t command, uint16_t value, std::vector<uint8_t> data) {
        std::vector<uint8_t> b = {0x0A,
                                  0x00,
                                  slave,
                                  command,
                                  static_cast<uint8_t>(data.size() + 3),
                                  0x01,
                                  static_cast<uint8_t>(value),
                                  static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(data.size())};
        b.insert(b.end(), data.begin(), data.end());
        return transfer(b) && receive_byte(slave) == 0x01;
    }
    bool block_in(uint8_t slave, uint8_t command, uint16_t value, uint8_t* out, uint8_t n) {
        if (!transfer({0x0A, 0x00, slave, command, 3, 0x01, static_cast<uint8_t>(value),
                       static_cast<uint8_t>(value >> 8), n}))
            return false;
        if (receive_byte(slave) != 0x01) return false;
        if (!transfer({0x0B, 0x00, slave, 0x80, n, 0x01, 0, 0})) return false;
        uint32_t slots[32];
        if (KorvixSim_ITI2C_Read32Byte(slots, 0x647) != 0) return false;
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(slots[i]);
        return true;
    }
};

TEST_F(SimExports, IteMailboxCarriesTheVendorProtocol) {
    IteHost ite;
    uint8_t one = 1;
    EXPECT_NE(KorvixSim_ITI2C_WriteBlock(0x641, 1, &one), 0) << "before ITI2C_WMIInit";
    ASSERT_EQ(KorvixSim_ITI2C_WMIInit(), 0);
    uint8_t status[20] = {};
    EXPECT_FALSE(ite.block_in(kSlave, 0x3A, 0, status, 20)) << "not enabled yet";
    ASSERT_TRUE(ite.block_out(kSlave, 0x01, 0x3A27, {0x01}));
    ASSERT_TRUE(ite.block_in(kSlave, 0x3A, 0, status, 20));
    EXPECT_EQ(status[3], 1);
    EXPECT_EQ(status[11] | (status[12] << 8), scenario.controller.productId);
    EXPECT_FALSE(ite.transfer({0x0A, 0x00, 0xA0, 0x01, 3, 0x01, 0x27, 0x3A, 1})) << "nobody at 0xA0";
}

TEST_F(SimExports, EcRegistersAnswerTheAcpiHandshake) {
    auto wait = [](uint16_t c, uint8_t bit, bool set) {
        for (int i = 0; i < 10; ++i) {
            uint8_t s = 0;
            MvHub_ReadPortUCHAR(c, &s);
            if (((s & bit) != 0) == set) return true;
        }
        return false;
    };
    auto read_reg = [&](uint16_t c, uint16_t d, uint8_t r) {
        EXPECT_TRUE(wait(c, 2, false));
        MvHub_WritePortUCHAR(c, 0x80);
        MvHub_WritePortUCHAR(d, r);
        EXPECT_TRUE(wait(c, 1, true));
        uint8_t v = 0;
        MvHub_ReadPortUCHAR(d, &v);
        return v;
    };
    auto write_reg = [&](uint16_t c, uint16_t d, uint8_t r, uint8_t v) {
        MvHub_WritePortUCHAR(c, 0x81);
        MvHub_WritePortUCHAR(d, r);
        MvHub_WritePortUCHAR(d, v);
    };
    write_reg(0x6E, 0x6A, 0x5F, read_reg(0x6E, 0x6A, 0x5F) | 0x04);
    write_reg(0x6C, 0x68, 0xCE, read_reg(0x6C, 0x68, 0xCE) | 0x80);
    EXPECT_EQ(read_reg(0x6E, 0x6A, 0x5F), 0x04);
    EXPECT_EQ(read_reg(0x6C, 0x68, 0xCE), 0x80);
    std::lock_guard<std::recursive_mutex> lock(sim::world_mutex());
    EXPECT_EQ(sim::world().EcRegister(0x6E, 0x5F), 0x04);
    EXPECT_EQ(sim::world().PortWrites().front(), std::make_pair(uint16_t(0x6E), uint8_t(0x80)));
}

TEST_F(SimExports, PdfuProgramsAValidatedImage) {
    sim::Scenario s = temp_scenario(dir);
    s.pdMode = 0x81;
    start(s);
    HLV_HANDLE hub = open_hub();
    const auto image = make_image(5000, 5000 - 256, 2, 1);
    const uint8_t init[8] = {};
    ASSERT_EQ(MvHub_PD3GetFWID(hub), 0);
    ASSERT_EQ(MvHub_PD3PDFUInit(hub, init, 8), 0);
    EXPECT_NE(MvHub_PD3PDFUData(hub, 4096, image.data() + 4096, 904), 0) << "out of order";
    ASSERT_EQ(MvHub_PD3PDFUData(hub, 0, image.data(), 4096), 0);
    ASSERT_EQ(MvHub_PD3PDFUData(hub, 4096, image.data() + 4096, 904), 0);
    ASSERT_EQ(MvHub_PD3PDFUValidate(hub), 0);
    std::lock_guard<std::recursive_mutex> lock(sim::world_mutex());
    EXPECT_TRUE(sim::world().Controller().Running());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), sim::world().Controller().Flash().begin()));
}

// The PD update programs through the flash write path: CorruptWrite reaches it.
// The controller checks what it stored against the checksum of what it
// received: a wrong byte anywhere fails the validation, its tag is cleared and
// the chip stays in its ROM loader; without a fault it runs the image.
TEST_F(SimExports, PdfuDataIsProgrammedAsFlashWritesAreAndValidated) {
    const uint32_t tagAt = 5000 - 256;
    struct Case {
        int64_t corrupt; // -1: none
        bool validated;
    } cases[] = {{-1, true}, {100, false}, {4096 + 10, false}, {tagAt + 1, false}, {tagAt + 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corrupt);
        [&] { // a row that fails goes on to the next
            sim::Scenario s = temp_scenario(dir);
            s.pdMode = 0x81;
            s.corruptWrite = c.corrupt;
            start(s);
            HLV_HANDLE hub = open_hub();
            const auto image = make_image(5000, tagAt, 2, 1);
            const uint8_t init[8] = {};
            ASSERT_EQ(MvHub_PD3GetFWID(hub), 0);
            ASSERT_EQ(MvHub_PD3PDFUInit(hub, init, 8), 0);
            ASSERT_EQ(MvHub_PD3PDFUData(hub, 0, image.data(), 4096), 0);
            ASSERT_EQ(MvHub_PD3PDFUData(hub, 4096, image.data() + 4096, 904), 0);
            EXPECT_EQ(MvHub_PD3PDFUValidate(hub) == 0, c.validated);
            std::lock_guard<std::recursive_mutex> lock(sim::world_mutex());
            const auto& flash = sim::world().Controller().Flash();
            EXPECT_EQ(sim::world().Controller().Running(), c.validated);
            if (c.validated) {
                EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
                return;
            }
            // Never a signature the chip could start from after a power cycle.
            EXPECT_FALSE(flash[tagAt] == 0x55 && flash[tagAt + 1] == 0xAA);
        }();
    }
}

TEST_F(SimExports, PdfuNeedsThePd3Mode) {
    HLV_HANDLE hub = open_hub();
    EXPECT_NE(MvHub_PD3GetFWID(hub), 0);
}

// One host path as the update flow drives it.
struct UpdatePath {
    const char* name;
    std::function<bool(uint8_t mode)> enable;
    std::function<bool()> reset_to_rom; // the device may drop off; the path reopens it
    std::function<bool()> erase;
    std::function<bool(uint32_t address, const uint8_t* data, uint32_t n)> write; // one unit
    std::function<bool(uint32_t address, uint8_t* data, uint32_t n)> read;        // one unit
    std::function<bool()> reset_to_flash;
    std::function<bool(uint8_t* status)> status;
};

uint8_t bank_write(uint32_t a) {
    return a < 0x10000 ? 0x04 : a < 0x20000 ? 0x06 : a < 0x30000 ? 0x13 : 0x14;
}
uint8_t bank_read(uint32_t a) {
    return a < 0x10000 ? 0x24 : a < 0x20000 ? 0x26 : a < 0x30000 ? 0x33 : 0x34;
}

TEST_F(SimExports, UpdateSequenceRunsTheNewFirmwareOnEveryKindOfPath) {
    HLV_HANDLE hub = 0;
    auto reopen = [&] {
        MvHub_Close(hub);
        for (int i = 0; i < 20; ++i)
            if ((hub = open_hub()) != 0) return true;
        return false;
    };
    const UpdatePath paths[] = {
        {"hub SM bus", [&](uint8_t m) { return MvHub_SmbusVdCmdEnable2(hub, m, kSlave) == 0; },
         [&] { return MvHub_SmbusReset2Rom2(hub, 0, kSlave) == 0 && reopen(); },
         [&] { return MvHub_SmbusEraseFlash2(hub, 1, 25000, kSlave) == 0; },
         [&](uint32_t a, const uint8_t* d, uint32_t n) {
             for (uint32_t i = 0; i < n; i += 29)
                 if (MvHub_SmbusWriteFlash2(hub, a + i, d + i, std::min<uint32_t>(29, n - i), kSlave) != 0)
                     return false;
             return true;
         },
         [&](uint32_t a, uint8_t* d, uint32_t n) {
             for (uint32_t i = 0; i < n; i += 31)
                 if (MvHub_SmbusReadFlash2(hub, a + i, d + i, std::min<uint32_t>(31, n - i), kSlave) != 0)
                     return false;
             return true;
         },
         [&] { return MvHub_SmbusReset2Flash2(hub, kSlave) == 0; },
         [&](uint8_t* s) { return MvHub_SmbusGetICStatus2(hub, s, 20, kSlave) == 0; }},
        {"PCH SM bus",
         [&](uint8_t m) {
             const uint8_t d[3] = {1, 0, 0};
             return MvHub_SmbusBlockOut(kSlave, 0x01, 0x3A27, d, m, 0) == 0;
         },
         [&] {
             const uint8_t on = 1;
             return MvHub_SmbusBlockOut(kSlave, 0x02, 0x3A27, &on, 1, 8000) == 0;
         },
         [&] {
             const uint8_t type = 1;
             return MvHub_SmbusBlockOut(kSlave, 0x03, 0x3A27, &type, 1, 0) == 0;
         },
         [&](uint32_t a, const uint8_t* d, uint32_t n) {
             const uint8_t c = bank_write(a);
             for (uint32_t i = 0; i < n; i += 29)
                 if (MvHub_SmbusBlockOut(kSlave, c, static_cast<uint16_t>(a + i), d + i,
                                         std::min<uint32_t>(29, n - i), 0) != 0)
                     return false;
             return true;
         },
         [&](uint32_t a, uint8_t* d, uint32_t n) {
             const uint8_t c = bank_read(a);
             for (uint32_t i = 0; i < n; i += 31)
                 if (MvHub_SmbusBlockIn(kSlave, c, static_cast<uint16_t>(a + i), d + i,
                                        std::min<uint32_t>(31, n - i), 0) != 0)
                     return false;
             return true;
         },
         [&] {
             const uint8_t on = 1;
             return MvHub_SmbusBlockOut(kSlave, 0x05, 0x3A27, &on, 1, 8000) == 0;
         },
         [&](uint8_t* s) { return MvHub_SmbusBlockIn(kSlave, 0x3A, 0, s, 20, 0) == 0; }},
        {"CC", [&](uint8_t m) { return MvHub_VDMVdCmdEnable(hub, m) == 0; },
         [&] { return MvHub_VDMReset2Rom(hub, 0) == 0 && reopen(); },
         [&] { return MvHub_VDMEraseFlash2(hub, 25000, 1) == 0; },
         [&](uint32_t a, const uint8_t* d, uint32_t n) { return MvHub_VDMWriteFlash(hub, a, d, n) == 0; },
         [&](uint32_t a, uint8_t* d, uint32_t n) { return MvHub_VDMReadFlash(hub, a, d, n) == 0; },
         [&] { return MvHub_VDMReset2Flash(hub) == 0; },
         [&](uint8_t* s) { return MvHub_VDMGetICStatus(hub, s, 20) == 0; }},
    };
    const auto image = make_image(0x8000, 0x7F00, 2, 3);
    for (const UpdatePath& p : paths) {
        SCOPED_TRACE(p.name);
        [&] { // a row that fails goes on to the next
            sim::Scenario fresh = temp_scenario(dir);
            fresh.stateDir = dir.file(std::string("state-") + std::to_string(&p - paths));
            start(fresh);
            hub = open_hub();
            ASSERT_TRUE(p.enable(1)) << p.name;
            ASSERT_TRUE(p.reset_to_rom()) << p.name;
            ASSERT_TRUE(p.enable(1)) << p.name;
            uint8_t s[20];
            ASSERT_TRUE(p.status(s)) << p.name;
            ASSERT_EQ(s[0], 0) << p.name << ": ROM loader";
            ASSERT_TRUE(p.enable(3)) << p.name;
            ASSERT_TRUE(p.erase()) << p.name;
            auto blanked = image;
            std::fill_n(blanked.begin() + 0x7F00, 256, 0xFF);
            for (uint32_t u = 0; u < image.size(); u += 256)
                ASSERT_TRUE(p.write(u, blanked.data() + u, 256)) << p.name;
            ASSERT_TRUE(p.enable(1)) << p.name;
            std::vector<uint8_t> back(image.size());
            for (uint32_t u = 0; u < image.size(); u += 256)
                ASSERT_TRUE(p.read(u, back.data() + u, 256)) << p.name;
            ASSERT_EQ(back, blanked) << p.name;
            ASSERT_TRUE(p.enable(3)) << p.name;
            ASSERT_TRUE(p.write(0x7F00, image.data() + 0x7F00, 256)) << p.name;
            ASSERT_TRUE(p.enable(1)) << p.name;
            ASSERT_TRUE(p.reset_to_flash()) << p.name;
            ASSERT_TRUE(p.enable(1)) << p.name;
            ASSERT_TRUE(p.status(s)) << p.name;
            EXPECT_NE(s[0], 0) << p.name;
            EXPECT_EQ((s[3] << 8) | s[4], 0x0203) << p.name;
        }();
    }
}

TEST_F(SimExports, DownloadSlaveAddressRoutesTheHubCommandsToTheController) {
    HLV_HANDLE hub = open_hub();
    ASSERT_EQ(MvHub_VdCmdEnable(hub, 1), 0);
    ASSERT_EQ(MvHub_SetDLSlaveAddr(hub, 1, kSlave), 0);
    ASSERT_EQ(MvHub_VdCmdEnable(hub, 3), 0);
    ASSERT_EQ(MvHub_EraseFlash2(hub, 1, 25000), 0);
    std::lock_guard<std::recursive_mutex> lock(sim::world_mutex());
    EXPECT_EQ(sim::world().Controller().Flash()[0x7F00], 0xFF) << "the controller was erased";
    EXPECT_EQ(sim::world().UsbChip().Flash()[0x7F00], 0x55) << "the hub's own flash was not";
}

TEST_F(SimExports, TwoControllersShareTheBusEachAtItsAddress) {
    auto image = make_image(0x8000, 0x7F00, 3, 4);
    HLV_HANDLE hub = open_hub();
    // Update only the second one over the hub's SM-bus cable.
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 3, 0xD6), 0);
    ASSERT_EQ(MvHub_SmbusEraseFlash2(hub, 1, 25000, 0xD6), 0);
    for (uint32_t a = 0; a < image.size(); a += 29)
        ASSERT_EQ(MvHub_SmbusWriteFlash2(hub, a, image.data() + a,
                                         std::min<uint32_t>(29, static_cast<uint32_t>(image.size()) - a),
                                         0xD6),
                  0);
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, 0xD6), 0);
    ASSERT_EQ(MvHub_SmbusReset2Flash2(hub, 0xD6), 0);
    uint8_t s1[20], s2[20];
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, 0xD4), 0);
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, 0xD6), 0);
    ASSERT_EQ(MvHub_SmbusGetICStatus2(hub, s1, 20, 0xD4), 0);
    ASSERT_EQ(MvHub_SmbusGetICStatus2(hub, s2, 20, 0xD6), 0);
    EXPECT_EQ((s1[3] << 8) | s1[4], 0x0100) << "the first one kept its firmware";
    EXPECT_EQ((s2[3] << 8) | s2[4], 0x0304);
    // A plain SM-bus host reads each answer from the chip it addressed.
    const uint8_t on = 1;
    ASSERT_EQ(MvHub_SmbusBlockOut(0xD6, 0x01, 0x3A27, &on, 1, 0), 0);
    uint8_t viaPch[20];
    ASSERT_EQ(MvHub_SmbusBlockIn(0xD6, 0x3A, 0, viaPch, 20, 0), 0);
    EXPECT_EQ(viaPch[3], 3);
    ASSERT_EQ(MvHub_SmbusBlockIn(0xD4, 0x3A, 0, viaPch, 20, 0), 0);
    EXPECT_EQ(viaPch[3], 1);
    EXPECT_NE(MvHub_SmbusGetICStatus2(hub, s2, 20, 0xD8), 0) << "nobody at 0xD8";
    EXPECT_NE(dir.read("state/controller2.bin").size(), 0u);

    // The second controller's state is its own across processes.
    sim::reset_world(scenario);
    hub = open_hub();
    ASSERT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, 0xD6), 0);
    ASSERT_EQ(MvHub_SmbusGetICStatus2(hub, s2, 20, 0xD6), 0);
    EXPECT_EQ(s2[3], 3);

    sim::Scenario single = temp_scenario(dir);
    single.controller2Present = false;
    start(single);
    hub = open_hub();
    EXPECT_NE(MvHub_SmbusVdCmdEnable2(hub, 1, 0xD6), 0) << "no second controller";
}

TEST_F(SimExports, CmosBytesAndPortWritesOutliveTheProcess) {
    ASSERT_EQ(MvHub_WritePortUCHAR(0x72, 0xFB), 0);
    ASSERT_EQ(MvHub_WritePortUCHAR(0x73, 0x5A), 0);
    ASSERT_EQ(MvHub_WritePortUCHAR(0x72, 0xF5), 0);
    ASSERT_EQ(MvHub_WritePortUCHAR(0x73, 0x01), 0);
    EXPECT_EQ(dir.read("state/ports.log"), "0x72 0xfb\n0x73 0x5a\n0x72 0xf5\n0x73 0x01\n");
    sim::reset_world(scenario); // the next process
    uint8_t v = 0;
    ASSERT_EQ(MvHub_WritePortUCHAR(0x72, 0xFB), 0);
    ASSERT_EQ(MvHub_ReadPortUCHAR(0x73, &v), 0);
    EXPECT_EQ(v, 0x5A);
    ASSERT_EQ(MvHub_WritePortUCHAR(0x72, 0xF5), 0);
    ASSERT_EQ(MvHub_ReadPortUCHAR(0x73, &v), 0);
    EXPECT_EQ(v, 0x01);
    ASSERT_EQ(MvHub_WritePortUCHAR(0x72, 0x10), 0);
    ASSERT_EQ(MvHub_ReadPortUCHAR(0x73, &v), 0);
    EXPECT_EQ(v, 0x00) << "unwritten registers read 0";
    EXPECT_EQ(dir.read("state/ports.log").substr(0, 10), "0x72 0xfb\n") << "appended, not rewritten";
    const std::string log = dir.read("state/ports.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 7);
}

TEST_F(SimExports, FailCallCountsEveryExport) {
    sim::Scenario s = temp_scenario(dir);
    s.failCall = 3;
    s.failCount = 2;
    start(s);
    HLV_HANDLE hub = open_hub();                           // 1
    EXPECT_EQ(MvHub_SmbusVdCmdEnable2(hub, 1, kSlave), 0); // 2
    uint8_t st[20];
    EXPECT_NE(MvHub_SmbusGetICStatus2(hub, st, 20, kSlave), 0); // 3
    EXPECT_NE(MvHub_SmbusVdCmdEnable2(hub, 1, kSlave), 0);      // 4
    EXPECT_EQ(MvHub_SmbusGetICStatus2(hub, st, 20, kSlave), 0); // 5
}

TEST_F(SimExports, ExitAtEndsTheProcessWithTheFlashAsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows death test reruns the test in a folder of its own";
#endif
    sim::Scenario s = temp_scenario(dir);
    s.exitAt = 4;
    start(s);
    const uint8_t bytes[2] = {0x12, 0x34};
    EXPECT_EXIT(
        {
            HLV_HANDLE hub = open_hub();
            MvHub_SmbusVdCmdEnable2(hub, 3, kSlave);
            MvHub_SmbusWriteFlash2(hub, 0x30000, bytes, 2, kSlave);
            MvHub_SmbusWriteFlash2(hub, 0x30002, bytes, 2, kSlave); // never runs
            std::exit(0);
        },
        ::testing::ExitedWithCode(137), "");
    const std::string flash = dir.read("state/controller.bin");
    ASSERT_EQ(flash.size(), 0x40000u);
    EXPECT_EQ(static_cast<uint8_t>(flash[0x30001]), 0x34);
    EXPECT_EQ(static_cast<uint8_t>(flash[0x30002]), 0xFF);
    EXPECT_NE(dir.read("state/controller.state").find("segment=0x30000,0x30002,"), std::string::npos);
}

} // namespace
} // namespace korvix::test

namespace korvix::test {
namespace {

TEST_F(SimExports, EcPortSwitchRestartsTheUsbDeviceFromItsFlash) {
    uint32_t index = 0;
    ASSERT_NE(KorvixSim_VoDided_Open(&index), 0);
    ASSERT_NE(KorvixSim_VoDided_VdCmdEnable(1), 0);
    ASSERT_NE(KorvixSim_VoDided_FwReset(0), 0);
    KorvixSim_VoDided_Close();
    int opened = 0;
    for (int i = 0; i < 20 && !opened; ++i)
        opened = KorvixSim_VoDided_Open(&index);
    ASSERT_NE(opened, 0);

    // Programmed in the ROM loader; nothing restarts the device afterwards.
    const std::vector<uint8_t> image = make_image(0x8000, 0x7F00, 4, 2);
    ASSERT_NE(KorvixSim_VoDided_VdCmdEnable(3), 0);
    ASSERT_NE(KorvixSim_VoDided_EraseFlash(0, 25000), 0);
    for (uint32_t at = 0; at < image.size(); at += 4096)
        ASSERT_NE(KorvixSim_VoDided_WriteFlash(at, image.data() + at, 4096), 0);
    ASSERT_NE(KorvixSim_VoDided_VdCmdEnable(1), 0);
    uint8_t status[20] = {};
    ASSERT_NE(KorvixSim_VoDided_GetICStatus(status, sizeof status), 0);
    EXPECT_EQ(status[0], 0) << "still in the ROM loader";

    const uint8_t portSwitch[10] = {0x19, 0x00, 0x0F, 0x00, 0x27, 0x3A, 0x00, 0x01, 0x00, 0x00};
    ASSERT_EQ(MvHub_ECSmbusBlockWrite3(0xAC, 0x08, portSwitch, sizeof portSwitch, 100), 0);
    ASSERT_NE(KorvixSim_VoDided_VdCmdEnable(1), 0);
    ASSERT_NE(KorvixSim_VoDided_GetICStatus(status, sizeof status), 0);
    EXPECT_NE(status[0], 0);
    EXPECT_EQ(status[3], 4);
    EXPECT_EQ(status[4], 2);
}

} // namespace
} // namespace korvix::test
