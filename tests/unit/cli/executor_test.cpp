#include "cli/cli_plan.h"
#include "cli/parsearg.h"

#include "report/messages.h"
#include "unit/cli/fakes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace korvix {
namespace {

// One line per plan, in the words of the bus type table.
std::string describe(const CliPlan& p) {
    static const char* const kClass[] = {"USB", "PCIE", "SM", "CC"};
    const BusSelection& b = p.choice.bus;
    std::string s = b.busClass < 4 ? kClass[b.busClass] : "?";
    char buf[48];
    auto add = [&](const char* format, const std::optional<uint32_t>& v) {
        if (!v) return;
        std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(*v));
        s += buf;
    };
    add(" host=%u", b.smbusHostType);
    add(" dl=%u", p.choice.dlMode);
    add(" slave=0x%X", b.slaveAddr);
    add(" flash=%u", b.flashType);
    add(" pch=%u", b.pchBridge);
    add(" bridge=0x%X", b.bridgeAddr);
    add(" ec=%u", b.ecVariant);
    add(" bb1=%u", b.billboard1);
    add(" bb2=%u", b.billboard2);
    add(" ite=%u", b.iteDelay);
    return s;
}

struct BusCase {
    int bus;
    bool x_slave;     // " -X " takes a slave address word
    const char* ipvr; // settings of I, P, R, V
    const char* x;
};

// Slave text "0x50" and flash type 0 (not the default 1), so every setting that is made shows.
const BusCase kBusCases[] = {
    {0, true, "SM host=0 dl=0 slave=0x50", "SM host=0 dl=0 slave=0x50 flash=0"},
    {1, false, "USB dl=0", "USB dl=0 flash=0"},
    {2, false, "CC dl=0", "CC dl=0 flash=0"},
    {3, true, "SM host=1 dl=0 slave=0x50 pch=0", "SM host=1 dl=0 slave=0x50 flash=0 pch=0"},
    {4, true, "SM host=3 dl=0 slave=0x50 pch=0", "SM host=3 dl=0 slave=0x50 flash=0 pch=1"},
    {5, true, "SM host=4 dl=0 slave=0x50", "SM host=4 dl=0 slave=0x50 flash=0"},
    {6, false, "USB dl=0 bb1=1", "USB dl=0 flash=0 bb1=1"},
    {7, true, "SM host=5 dl=0 slave=0x50", "SM host=5 dl=0 slave=0x50 flash=0"},
    {8, true, "SM host=6 dl=0 slave=0x50 ec=3", "SM host=6 dl=0 slave=0x50 flash=0 ec=3"},
    {9, false, "USB dl=0 slave=0xAC bb2=1", "USB dl=0 slave=0xAC flash=0 bb2=1"},
    {10, true, "SM host=7 dl=0 slave=0x50", "SM host=7 dl=0 slave=0x50 flash=0"},
    {11, true, "SM host=8 dl=0 slave=0x50", "SM host=8 dl=0 slave=0x50 flash=0"},
    {12, true, "SM host=6 dl=0 slave=0x50 ec=0", "SM host=6 dl=0 slave=0x50 flash=0 ec=0"},
    {13, true, "SM host=9 dl=0 slave=0x50", "SM host=9 dl=0 slave=0x50 flash=0"},
    {14, true, "SM host=2 dl=0 slave=0x50", "SM host=2 dl=0 slave=0x50 flash=0"},
    {15, true, "SM host=10 dl=0 slave=0x50 ec=0", "SM host=10 dl=0 slave=0x50 flash=0 ec=0"},
    {16, true, "SM host=11 dl=0 slave=0x50 ec=0", "SM host=11 dl=0 slave=0x50 flash=0 ec=0"},
    {17, true, "SM host=12 dl=0 slave=0x50 flash=0", "SM host=12 dl=0 slave=0x50 flash=0"},
    {18, true, "SM host=13 dl=0 slave=0x50 flash=0 ec=2", "SM host=13 dl=0 slave=0x50 flash=0 ec=2"},
    {19, true, "SM host=14 dl=0 slave=0x50 flash=0", "SM host=14 dl=0 slave=0x50 flash=0"},
    {20, true, "SM host=15 dl=0 slave=0x50 flash=0", "SM host=15 dl=0 slave=0x50 flash=0"},
    {21, true, "SM host=1 dl=0 slave=0x50 flash=0 pch=1", "SM host=1 dl=0 slave=0x50 flash=0 pch=1"},
    {22, true, "SM host=3 dl=0 slave=0x50 flash=0 pch=1 bridge=0xFDAE0508",
     "SM host=3 dl=0 slave=0x50 flash=0 pch=1 bridge=0xFDAE0508"},
    {23, true, "SM host=3 dl=0 slave=0x50 flash=0 pch=1 bridge=0xFDAF0538",
     "SM host=3 dl=0 slave=0x50 flash=0 pch=1 bridge=0xFDAF0538"},
    {24, true, "SM host=16 dl=0 slave=0x50 flash=0 ec=1", "SM host=16 dl=0 slave=0x50 flash=0 ec=1"},
    {25, true, "SM host=17 dl=0 slave=0x50", "SM host=17 dl=0 slave=0x50 flash=0"},
    {26, true, "SM host=18 dl=0 slave=0x50 flash=0", "SM host=18 dl=0 slave=0x50 flash=0"},
    {27, false, "CC dl=0 flash=0 bb2=1", "CC dl=0 flash=0 bb2=1"},
    // Above 27: an SM-bus device with nothing set.
    {28, false, "SM", "SM"},
    {255, false, "SM", "SM"},
};

TEST(Executor, PlanPerBusType) {
    for (const BusCase& c : kBusCases) {
        const uint8_t bus = static_cast<uint8_t>(c.bus);
        EXPECT_EQ(bus_type_needs_slave_addr(bus), c.x_slave) << "bus " << c.bus;
        for (char command : {'I', 'P', 'R', 'V', 'X'}) {
            std::optional<CliPlan> plan = make_cli_plan(command, bus, 0, "0x50", 0, "F.BIN");
            if (!plan) {
                ADD_FAILURE() << "no plan for bus " << c.bus << " -" << command;
                continue;
            }
            EXPECT_EQ(describe(*plan), command == 'X' ? c.x : c.ipvr) << "bus " << c.bus << " -" << command;
            EXPECT_EQ(plan->command, command);
            EXPECT_EQ(plan->project_type, 1);
            EXPECT_EQ(plan->path, "F.BIN");
        }
    }
}

TEST(Executor, FixedCommandsIgnoreTheBusType) {
    struct {
        char command;
        const char* plan;
    } cases[] = {
        {'S', "SM host=0 slave=0xD4"},
        {'C', "CC"},
        {'U', "USB"},
        {'E', "SM host=7 slave=0xD4"},
    };
    for (const auto& c : cases) {
        std::optional<CliPlan> plan = make_cli_plan(c.command, 9, 0, "0xd4", 7, "p");
        if (!plan) {
            ADD_FAILURE() << "no plan for -" << c.command;
            continue;
        }
        EXPECT_EQ(describe(*plan), c.plan) << c.command;
    }
}

TEST(Executor, HelpAndUnknownCodesHaveNoPlan) {
    for (uint8_t command : {uint8_t('H'), uint8_t(0xFF), uint8_t('Z'), uint8_t(0)})
        EXPECT_FALSE(make_cli_plan(command, 0, 1, "0xD4", 0, "")) << int(command);
}

TEST(Executor, SlaveConversion) {
    struct {
        const char* text;
        uint32_t slave;
    } cases[] = {{"0xD4", 0xD4}, {"0XD4", 0xD4}, {"212", 212}, {"", 0}, {"0X", 0}, {"D4", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(make_cli_plan('V', 0, 1, c.text, 0, "")->choice.bus.slaveAddr, c.slave) << c.text;
}

class ExcuteArgTest : public ::testing::Test {
  protected:
    void SetUp() override { g_dwErrorCode = 0; }
    CParseArg Parsed(const std::string& line) {
        CliSystem system;
        system.is_file = [](const std::string&) { return true; };
        CParseArg parser(system);
        EXPECT_EQ(parser.Parse_Arg(line), 1) << line;
        return parser;
    }
    test::ConsoleRecorder console{true};
    test::FakeDevice device;
};

TEST_F(ExcuteArgTest, RunsTheParsedCommandOnTheDevice) {
    CParseArg parser = Parsed("-v -t 0 0xD4");
    device.result = msg::DetectDeviceFail;
    EXPECT_EQ(parser.Excute_Arg(device), 0);
    ASSERT_EQ(device.plans.size(), 1u);
    EXPECT_EQ(device.plans[0].command, 'V');
    EXPECT_EQ(describe(device.plans[0]), "SM host=0 dl=0 slave=0xD4");
    EXPECT_EQ(g_dwErrorCode.load(), msg::DetectDeviceFail);
    EXPECT_TRUE(console.writes.empty());
}

TEST_F(ExcuteArgTest, VeaReadsTheVersionOnBusTypeZero) {
    CParseArg parser = Parsed("-vea 0xd4");
    parser.Excute_Arg(device);
    ASSERT_EQ(device.plans.size(), 1u);
    EXPECT_EQ(describe(device.plans[0]), "SM host=0 dl=0 slave=0xD4");
}

TEST_F(ExcuteArgTest, DownloadCarriesThePathAsTyped) {
    CParseArg parser = Parsed("-x -f 0 -t 1 fw.bin");
    parser.Excute_Arg(device);
    ASSERT_EQ(device.plans.size(), 1u);
    EXPECT_EQ(device.plans[0].path, "FW.BIN");
    EXPECT_EQ(describe(device.plans[0]), "USB dl=0 flash=0");
}

TEST_F(ExcuteArgTest, HelpPrintsTheUsageAndLeavesTheExitCode) {
    CParseArg parser = Parsed("-?");
    g_dwErrorCode = 7;
    EXPECT_EQ(parser.Excute_Arg(device), 0);
    EXPECT_TRUE(device.plans.empty());
    EXPECT_TRUE(test::is_usage(console.writes, 0));
    EXPECT_EQ(g_dwErrorCode.load(), 7u);
}

TEST_F(ExcuteArgTest, VersionRequestRunsAndPrintsNothingMore) {
    CParseArg parser = Parsed("--version");
    EXPECT_EQ(parser.Excute_Arg(device), 0);
    EXPECT_TRUE(device.plans.empty());
    EXPECT_TRUE(console.writes.empty()); // the banner before the parse is the answer
    EXPECT_EQ(g_dwErrorCode.load(), 0u);
}

} // namespace
} // namespace korvix
