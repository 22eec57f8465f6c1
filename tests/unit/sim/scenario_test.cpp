#include "model/scenario.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace korvix::test {
namespace {

TEST(SimScenario, DefaultScenarioFindsFirmwareOneAtD4) {
    const sim::Scenario s = sim::default_scenario("/lib/");
    EXPECT_EQ(s.stateDir, "/lib/sim-state");
    EXPECT_EQ(s.controller.slave, 0xD4);
    EXPECT_EQ(s.controller.flashSize, 0x40000u);
    EXPECT_TRUE(s.controller.flashFile.empty()) << "built-in 1.0 image";
    EXPECT_TRUE(s.traceFile.empty());
    EXPECT_EQ(s.speed, 2);
    EXPECT_EQ(s.pdMode, 0);
    EXPECT_EQ(s.hubFwVersion, 0x8888);
    EXPECT_TRUE(s.failExport.empty());
    EXPECT_EQ(s.corruptRead, -1);
    EXPECT_EQ(s.corruptWrite, -1);
    EXPECT_EQ(s.failCall, 0u);
    EXPECT_EQ(s.exitAt, 0u);
    EXPECT_TRUE(s.controller2Present);
    EXPECT_EQ(s.controller2.slave, 0xD6);
    EXPECT_EQ(s.controller2.productId, s.controller.productId);
}

TEST(SimScenario, KeysOverTheDefaults) {
    TempDir dir;
    const std::string path = dir.write("s.ini", "[Simulator]\n"
                                                "StateDir=st\n"
                                                "Flash=fw.bin\n"
                                                "TraceFile=t.log\n"
                                                "SummaryFile=sum.txt\n"
                                                "BusKHz=400\n"
                                                "UsbHighKBps=0\n"
                                                "PdKbps=270\n"
                                                "StretchUs=5\n"
                                                "PollLimitMs=900\n"
                                                "[Timing]\n"
                                                "SpiEraseMs=1000\n"
                                                "SpiByteNs=12000\n"
                                                "EmbeddedEraseMs=0\n"
                                                "EmbeddedPage=0\n"
                                                "ResetMs=2500\n"
                                                "[Controller]\n"
                                                "SlaveAddr=0xA0\n"
                                                "ProductId=0x7359\n"
                                                "Status2=1\n"
                                                "Status13=0x02\n"
                                                "Status14=8\n"
                                                "FlashSize=0x20000\n"
                                                "ConnectStatus=0E 02 00\n"
                                                "[Controller2]\n"
                                                "SlaveAddr=0xA2\n"
                                                "ProductId=0x7340\n"
                                                "[Hub]\n"
                                                "PdMode=0x81\n"
                                                "FwVersion=0x1234\n"
                                                "Speed=3\n"
                                                "ReconnectMs=8000\n"
                                                "[Faults]\n"
                                                "FailExport=MvHub_Open2\n"
                                                "FailAt=3\n"
                                                "FailCount=0\n"
                                                "CorruptRead=0x7F3E\n"
                                                "CorruptWrite=0x100\n"
                                                "FailCall=77\n"
                                                "ExitAt=900\n"
                                                "NoReconnect=1\n"
                                                "StallExport=MvHub_SmbusEraseFlash2\n"
                                                "StallAt=2\n"
                                                "StallMs=4000\n");
    const sim::Scenario s = sim::load_scenario(path, "/lib/");
    EXPECT_EQ(s.stateDir, dir.file("st"));
    EXPECT_EQ(s.controller.flashFile, dir.file("fw.bin"));
    EXPECT_EQ(s.traceFile, dir.file("t.log"));
    EXPECT_EQ(s.summaryFile, dir.file("sum.txt"));
    EXPECT_EQ(s.rates.busKHz, 400u);
    EXPECT_EQ(s.rates.pdKbps, 270u);
    EXPECT_EQ(s.rates.stretchUs, 5u);
    EXPECT_EQ(s.pollLimitMs, 900u);
    EXPECT_EQ(s.timing.spi.eraseMs, 1000u);
    EXPECT_EQ(s.timing.spi.byteNs, 12000u);
    EXPECT_EQ(s.timing.spi.firstNs, sim::ChipTiming{}.spi.firstNs);
    EXPECT_EQ(s.timing.embedded.eraseMs, 0u) << "an erase may take no time";
    EXPECT_EQ(s.timing.embedded.page, 2u) << "a page of 0 bytes keeps the default";
    EXPECT_EQ(s.timing.resetMs, 2500u);
    EXPECT_EQ(s.reconnectMs, 8000u);
    EXPECT_EQ(s.rates.usbHighKBps, sim::WireRates{}.usbHighKBps) << "a rate of 0 keeps the default";
    EXPECT_EQ(s.controller.slave, 0xA0);
    EXPECT_EQ(s.controller.productId, 0x7359);
    EXPECT_EQ(s.controller.status2, 1);
    EXPECT_EQ(s.controller.status13, 2);
    EXPECT_EQ(s.controller.status14, 8);
    EXPECT_EQ(s.controller.flashSize, 0x20000u);
    EXPECT_EQ(s.controller.connect, (std::vector<uint8_t>{0x0E, 0x02, 0x00}));
    EXPECT_EQ(s.controller.status, sim::default_scenario("").controller.status)
        << "missing key keeps the default";
    EXPECT_EQ(s.pdMode, 0x81);
    EXPECT_EQ(s.hubFwVersion, 0x1234);
    EXPECT_EQ(s.speed, 3);
    EXPECT_EQ(s.hubProductId, 0x0311);
    EXPECT_EQ(s.failExport, "MvHub_Open2");
    EXPECT_EQ(s.failAt, 3u);
    EXPECT_EQ(s.failCount, 0u);
    EXPECT_EQ(s.corruptRead, 0x7F3E);
    EXPECT_EQ(s.corruptWrite, 0x100);
    EXPECT_EQ(s.failCall, 77u);
    EXPECT_EQ(s.exitAt, 900u);
    EXPECT_TRUE(s.noReconnect);
    EXPECT_EQ(s.stallExport, "MvHub_SmbusEraseFlash2");
    EXPECT_EQ(s.stallAt, 2u);
    EXPECT_EQ(s.stallMs, 4000u);
    EXPECT_EQ(s.controller2.slave, 0xA2);
    EXPECT_EQ(s.controller2.productId, 0x7340);
    EXPECT_EQ(s.controller2.status13, 0) << "the second controller keeps its own defaults";
    EXPECT_TRUE(s.controller2Present);
    const sim::Scenario none = sim::load_scenario(dir.write("n.ini", "[Controller2]\nPresent=0\n"), "/lib/");
    EXPECT_FALSE(none.controller2Present);
}

TEST(SimScenario, MissingFileGivesTheDefaults) {
    const sim::Scenario s = sim::load_scenario("/nonexistent/korvix-sim.ini", "/lib/");
    EXPECT_EQ(s.stateDir, "/lib/sim-state");
    EXPECT_EQ(s.controller.productId, sim::default_scenario("").controller.productId);
}

} // namespace
} // namespace korvix::test
