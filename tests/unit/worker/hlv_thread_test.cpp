// The worker thread: commands in posting order, the device object rebuilt on
// the worker, the handlers' posts and files, a stop during a write, and quit.
#include "worker/configini.h"
#include "report/messages.h"
#include "report/show_info.h"
#include "worker/hlv_thread.h"
#include "worker/thread_flag.h"
#include "device/image.h"
#include "platform/clock.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace korvix {
namespace {

// A device whose operations are scripted: a write of blocks that polls the
// stop flag between them, as the memory loops do.
class ScriptedDevice : public CDevFlow {
  public:
    std::vector<std::string>* calls = nullptr;
    int blocks = 0;
    uint32_t slaveAtDownload = 0;
    int readResult = 1, versionResult = 1, statusResult = 1;
    uint32_t version = 0x010203;

    int DEV_Download() override {
        calls->push_back("download");
        slaveAtDownload = m_dwSlaveAddr;
        for (int i = 0; i < 1000; ++i) {
            if (IsStopRequested()) {
                PostToUI(UM_FAIL, msg::UpdateFlashDataFail);
                return 0;
            }
            ++blocks;
        }
        PostToUI(UM_SUCCESS, msg::UpdateFlashSucceed);
        return 1;
    }
    int DEV_Erase() override {
        calls->push_back("erase");
        return 1;
    }
    int DEV_Read() override {
        calls->push_back("read");
        if (readResult) m_Image2.data.assign(16, 0x5A);
        return readResult;
    }
    int DEV_ReadFWVersion() override {
        calls->push_back("version");
        m_dwFWVersion = version;
        return versionResult;
    }
    int DEV_ReadStatus() override {
        calls->push_back("status");
        m_Status = {0x11, 0x01, 0x01, 0x03};
        m_ConnectStatus[11] = 0x20;
        return statusResult;
    }
    int WriteConnectorStatusLog() override {
        calls->push_back("connector log");
        return 1;
    }
    int ParseUpData(ImageBuffer& image) override { return image.empty() ? 0 : 7; }
};

class TestEnv : public WorkerEnv {
  public:
    std::vector<std::string> calls;
    std::unique_ptr<ScriptedDevice> device;
    std::vector<std::pair<std::string, platform::BoxIcon>> boxes;
    std::optional<std::string> savePath;
    CIniFile config;
    std::string dir;
    int rebuilds = 0;

    CDevFlow* Device() override { return device.get(); }
    void RebuildDevice(uint8_t busClass) override {
        ++rebuilds;
        calls.push_back("rebuild " + std::to_string(busClass));
        device = std::make_unique<ScriptedDevice>();
        device->calls = &calls;
    }
    uint32_t DefaultImageId() override { return 0; }
    std::optional<std::vector<uint8_t>> BinaryResource(uint32_t) override { return std::nullopt; }
    void ShowBox(const std::string& text, platform::BoxIcon icon) override { boxes.emplace_back(text, icon); }
    std::optional<std::string> AskSavePath() override { return savePath; }
    CIniFile& Config() override { return config; }
    std::string ProgramDir() override { return dir; }
};

// The dialog's side: the posted messages, in order, and the stop flag.
class QueueSink : public UiSink, public CThreadFlag {
  public:
    void Post(uint32_t message, uintptr_t wparam, intptr_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.emplace_back(message, wparam);
        m_changed.notify_all();
    }
    int StopRequested() override { return static_cast<int>(GetStopFlag()); }
    // Waits for message to arrive; the messages so far.
    std::vector<std::pair<uint32_t, uintptr_t>> WaitFor(uint32_t message) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (auto& p : m_posted)
                if (p.first == message) return true;
            return false;
        });
        return m_posted;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<uint32_t, uintptr_t>> m_posted;
};

class WorkerTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
    TestEnv env;
    QueueSink sink;
    CHlvThread worker{env};

    void SetUp() override {
        env.dir = tmp.path() + "/";
        set_ui_sink(&sink);
        env.RebuildDevice(2);
        env.calls.clear();
        worker.Start();
    }
    void TearDown() override {
        worker.Quit();
        set_ui_sink(nullptr);
    }
    void Post(uint32_t message) {
        WorkerCommand c;
        c.message = message;
        worker.Post(std::move(c));
    }
    // Quit runs after everything posted before it.
    std::vector<std::pair<uint32_t, uintptr_t>> Finish() {
        worker.Quit();
        return sink.WaitFor(UM_THREAD_END);
    }
    std::string Read(const std::string& name) {
        std::ifstream in(tmp.file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(WorkerTest, CommandsRunInPostingOrderAndQuitEndsWith1042) {
    Post(UM_TOOL_DOWNLOAD);
    Post(UM_TOOL_READ_VERSION);
    Post(UM_TOOL_READ_STATUS);
    Post(UM_TOOL_ERASE);
    const auto posted = Finish();
    EXPECT_EQ(env.calls,
              (std::vector<std::string>{"download", "version", "status", "connector log", "erase"}));
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), std::make_pair(uint32_t{UM_SUCCESS}, uintptr_t{msg::UpdateFlashSucceed}));
    EXPECT_EQ(posted.back().first, uint32_t{UM_THREAD_END});
}

TEST_F(WorkerTest, TheDeviceIsRebuiltAndConfiguredOnTheWorkerBeforeTheHandler) {
    WorkerCommand c;
    c.message = UM_TOOL_DOWNLOAD;
    c.rebuildBusClass = 3;
    c.choice = DeviceChoice{.bus = {.slaveAddr = 0xD6}};
    worker.Post(std::move(c));
    Finish();
    EXPECT_EQ(env.calls, (std::vector<std::string>{"rebuild 3", "download"}));
    // The rebuilt device had the choice when the handler ran.
    EXPECT_EQ(env.device->slaveAtDownload, 0xD6u);
}

// The write ends at its next block, and its failure is the operator's cancel.
TEST_F(WorkerTest, AStopRequestEndsTheWriteAtTheNextBlock) {
    sink.SetStopFlag(1);
    Post(UM_TOOL_DOWNLOAD);
    const auto posted = Finish();
    EXPECT_EQ(env.device->blocks, 0);
    EXPECT_EQ(posted.front(), std::make_pair(uint32_t{UM_FAIL}, uintptr_t{msg::CancelledByOperator}));
    EXPECT_EQ(g_dwErrorCode.load(), msg::CancelledByOperator);
}

TEST_F(WorkerTest, LoadingAFilePostsItsParseResultAndChecksum) {
    std::ofstream(tmp.file("fw.bin"), std::ios::binary) << std::string("\x01\x02\x03", 3);
    WorkerCommand c;
    c.message = UM_TOOL_LOAD_FILE;
    c.file = tmp.file("fw.bin");
    worker.Post(std::move(c));
    Post(UM_TOOL_LOAD_FILE); // reloads the same file
    WorkerCommand missing;
    missing.message = UM_TOOL_LOAD_FILE;
    missing.file = tmp.file("none.bin");
    worker.Post(std::move(missing));
    const auto posted = Finish();
    ASSERT_GE(posted.size(), 3u);
    EXPECT_EQ(posted[0], std::make_pair(uint32_t{UM_FILE_LOADED}, uintptr_t{7}));
    EXPECT_EQ(posted[1], std::make_pair(uint32_t{UM_FILE_LOADED}, uintptr_t{7}));
    EXPECT_EQ(posted[2], std::make_pair(uint32_t{UM_FAIL}, uintptr_t{msg::LoadFileDataFail}));
    // A failed load leaves nothing that a download may take for the file.
    EXPECT_EQ(worker.LastLoaded().file, "");
}

TEST_F(WorkerTest, ADownloadRunsOnlyOnTheFileItNamesAsLastLoaded) {
    std::ofstream(tmp.file("fw.bin"), std::ios::binary) << std::string("\x01\x02\x03", 3);
    auto command = [](uint32_t message, const std::string& file) {
        WorkerCommand c;
        c.message = message;
        c.file = file;
        return c;
    };
    worker.Post(command(UM_TOOL_LOAD_FILE, tmp.file("fw.bin")));
    worker.Post(command(UM_TOOL_DOWNLOAD, tmp.file("fw.bin")));
    // The dialog shows another file than the buffer holds: nothing is written.
    worker.Post(command(UM_TOOL_DOWNLOAD, tmp.file("other.bin")));
    worker.Post(command(UM_TOOL_LOAD_FILE, tmp.file("gone.bin")));
    worker.Post(command(UM_TOOL_DOWNLOAD, tmp.file("gone.bin")));
    const auto posted = Finish();
    EXPECT_EQ(env.calls, std::vector<std::string>{"download"});
    ASSERT_GE(posted.size(), 5u);
    EXPECT_EQ(posted[1], std::make_pair(uint32_t{UM_SUCCESS}, uintptr_t{msg::UpdateFlashSucceed}));
    EXPECT_EQ(posted[2], std::make_pair(uint32_t{UM_FAIL}, uintptr_t{msg::LoadFileDataFail}));
    EXPECT_EQ(posted[3], std::make_pair(uint32_t{UM_FAIL}, uintptr_t{msg::LoadFileDataFail}));
    // The download after a failed load says nothing more: one box, not two.
    EXPECT_NE(posted[4].first, uint32_t{UM_FAIL});
}

TEST_F(WorkerTest, DroppedCommandsNeverRun) {
    // The first command holds the worker while the others queue behind it.
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    WorkerCommand hold;
    hold.message = UM_TOOL_CALL;
    hold.call = [&started, released](CDevFlow*) {
        started.set_value();
        released.wait();
    };
    worker.Post(std::move(hold));
    Post(UM_TOOL_DOWNLOAD);
    Post(UM_TOOL_ERASE);
    started.get_future().wait();
    worker.DropQueued();
    release.set_value();
    Finish();
    EXPECT_TRUE(env.calls.empty());
}

struct VersionCase {
    int writeFile;
    int result;
    uint32_t version;
    const char* file; // null: no file
    const char* box;  // null: no box
};

class VersionTable : public WorkerTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTable, WritesTheFileOrShowsTheBox) {
    const VersionCase& c = GetParam();
    env.config.WriteInt(kConfigSection, "Write FW version", c.writeFile);
    env.device->versionResult = c.result;
    env.device->version = c.version;
    Post(UM_TOOL_READ_VERSION);
    Finish();
    if (c.file)
        EXPECT_EQ(Read("version.txt"), c.file);
    else
        EXPECT_FALSE(std::ifstream(tmp.file("version.txt")).good());
    if (c.box) {
        ASSERT_EQ(env.boxes.size(), 1u);
        EXPECT_EQ(env.boxes[0].first, c.box);
    } else {
        EXPECT_TRUE(env.boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Worker, VersionTable,
                         ::testing::Values(VersionCase{1, 1, 0x010203, "2.3", nullptr},
                                           VersionCase{1, 1, 0x000000, "ROM code", nullptr},
                                           VersionCase{1, 0, 0, "Unknown", nullptr},
                                           VersionCase{0, 1, 0x010203, nullptr,
                                                       "Current FwVersion is (2.3)!"},
                                           VersionCase{0, 1, 0, nullptr, "Current FwVersion is ROM code"},
                                           VersionCase{0, 0, 0, nullptr, "Current FwVersion is Unknown!"}));

TEST_F(WorkerTest, VersionReadOnAPlatformBusAnswers1054) {
    env.config.WriteInt(kConfigSection, "Write FW version", 1);
    WorkerCommand c;
    c.message = UM_TOOL_READ_VERSION;
    c.busType = 22;
    worker.Post(std::move(c));
    const auto posted = Finish();
    EXPECT_EQ(posted.front().first, uint32_t{UM_VERSION_DONE});
}

TEST_F(WorkerTest, StatusReadShowsTheBytesAndThePlugDirection) {
    Post(UM_TOOL_READ_STATUS);
    Finish();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].first,
              "Status is 0x11 0x1 0x1 0x3 00 00 00 00 00 \nPlug Direction is Obverse or Reverse? \n"
              "Plug Direction is Reverse");
}

TEST_F(WorkerTest, AFailedStatusReadSaysUnknown) {
    env.device->statusResult = 0;
    Post(UM_TOOL_READ_STATUS);
    Finish();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].first, "Current Status is Unknown!");
    EXPECT_EQ(env.boxes[0].second, platform::BoxIcon::Error);
}

TEST_F(WorkerTest, AReadAsksWhereToSaveAndWritesTheData) {
    env.savePath = tmp.file("flash.bin");
    Post(UM_TOOL_READ);
    const auto posted = Finish();
    EXPECT_EQ(posted.front(), std::make_pair(uint32_t{UM_READ_DONE}, uintptr_t{7}));
    EXPECT_EQ(Read("flash.bin"), std::string(16, '\x5A'));
}

TEST_F(WorkerTest, AFailedReadSavesNothing) {
    env.savePath = tmp.file("flash.bin");
    env.device->readResult = 0;
    Post(UM_TOOL_READ);
    Finish();
    EXPECT_FALSE(std::ifstream(tmp.file("flash.bin")).good());
}

TEST_F(WorkerTest, CallStepsAnswerWithTheirNumber) {
    WorkerCommand c;
    c.message = UM_TOOL_CALL;
    c.step = 5;
    c.call = [this](CDevFlow* d) { env.calls.push_back(d ? "call" : "call without device"); };
    worker.Post(std::move(c));
    const auto posted = Finish();
    EXPECT_EQ(env.calls, std::vector<std::string>{"call"});
    EXPECT_EQ(posted.front(), std::make_pair(uint32_t{UM_STEP_DONE}, uintptr_t{5}));
}

std::atomic<uint64_t> g_heardUs{0};
void hear(uint64_t us) {
    g_heardUs += us;
}

// The chip's time goes on while the worker waits for the next command: the
// wait told at the next one, so that a chip restarting after the last update
// is ready when the operator starts another.
TEST_F(WorkerTest, TheTimeBetweenCommandsIsToldToTheClock) {
    platform::set_time_scale(0);
    platform::set_wait_listener(hear);
    std::promise<void> first;
    std::promise<uint64_t> second;
    auto call = [this](std::function<void()> run) {
        WorkerCommand c;
        c.message = UM_TOOL_CALL;
        c.call = [run](CDevFlow*) { run(); };
        worker.Post(std::move(c));
    };
    call([&] { first.set_value(); });
    first.get_future().wait();
    // The worker marks the end of a command after its handler returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_heardUs = 0;
    platform::idle_ms(4000); // the operator, or a dialog timer
    call([&] { second.set_value(g_heardUs.load()); });
    const uint64_t heard = second.get_future().get();
    Finish();
    platform::set_wait_listener(nullptr);
    platform::set_time_scale(1);
    EXPECT_GE(heard, 4000000u);
    EXPECT_LT(heard, 5000000u);
}

} // namespace
} // namespace korvix
