// Device objects whose hub-access table reaches a scripted chip that records
// every call, and the recorders of what the flows post and print installed.
#pragma once

#include "report/messages.h"
#include "report/show_info.h"
#include "report/console_writer.h"
#include "device/flashinfo.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"
#include "test_support/field_access.h"
#include "test_support/host_numbers.h"
#include "test_support/recorders.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvix::test {

// Answers the flash size question from a test. The answer is in KiB, so 4 leads to a read of
// 0x1000 bytes. An empty answer, the default, means the question was cancelled. Each proposed size
// is kept in proposals.
struct AnswerPrompt : FlashSizePrompt {
    std::optional<uint32_t> answer;
    std::vector<uint32_t> proposals;
    std::optional<uint32_t> Ask(uint32_t proposedKiB) override {
        proposals.push_back(proposedKiB);
        return answer;
    }
};

// The chip the tests script. It sits behind the hub-access table: every
// export the flows call on the tests' paths answers from it (fake_exports.cpp).
struct FakeChip {
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x40000, 0xFF);
    std::array<uint8_t, 20> icStatus{};
    std::array<uint8_t, 32> hubStatus{};
    bool hubStatusOk = true;
    // The hub status of the CC tool: the maker's id, the tool's product and
    // firmware, and its PD mode (byte 14).
    void AnswerAsCcTool(uint8_t pdMode = 0) {
        auto& h = hubStatus;
        h[0] = 0x3A, h[1] = 0x27, h[2] = 0x03, h[3] = 0x11, h[10] = 0x88, h[11] = 0x88, h[14] = pdMode;
    }
    // The hub's USB speed: the SM-bus cable's hub runs at super speed, the CC
    // tool and the Billboard device at full speed (set as the device is made).
    uint8_t hubSpeed = kSuperSpeed;
    static constexpr uint8_t kFullSpeed = 1, kSuperSpeed = 3;
    bool openOk = true; // the hub (at index 0), the HID bridge and the SPB driver open
    // false: the EC answers no register read, the QSK EC refuses its path.
    bool ecInitOk = true;
    bool icStatusOk = true;
    // With icStatusOk false, the reads it still answers first (over USB the
    // open itself reads the IC status).
    int icStatusAnswered = 0;
    bool eraseOk = true;
    int imageWriteFailures = 0; // image writes refused at their first chunk; -1: always
    // The writes after the image write (the tag) are refused.
    bool tagWriteFails = false;
    // The reads after a tag write are refused, or answer with their first byte flipped.
    bool tagReadFails = false;
    bool tagReadCorrupt = false;
    // The other reads (the read-back) answer with their first byte flipped.
    bool readBackCorrupt = false;
    CMpFlow::CrcAnswer crc = CMpFlow::CrcAnswer::Valid; // None: the check is refused
    // At the reset to flash it starts the firmware its flash holds: the IC
    // status then names the version at the image's version bytes (else another).
    bool versionOk = true;
    std::vector<uint8_t> statusReply, connectReply;
    bool statusOk = true;
    // PDFU
    bool fwIdOk = true, pdfuInitOk = true, pdfuValidateOk = true;
    int pdfuDataFailAt = -1;                              // index of the data call that fails
    std::vector<std::pair<uint32_t, uint32_t>> pdfuData;  // offset, length
    std::vector<std::pair<uint16_t, uint8_t>> portWrites; // EC port, value
    // What the flows write and read back: chip memory, the PHY registers of
    // the pins, an EC's registers.
    std::map<uint32_t, uint8_t> memory;
    std::map<uint16_t, uint16_t> phy;
    std::map<uint8_t, uint8_t> ecRegisters;
};

// The chip of the device made last; null when none lives.
FakeChip* active_chip();

// What reached the chip through the exports, one record a step: "open 0",
// "hubstatus", "icstatus", "vdcmd 3", "erase type 1", "write 0 0x7f00" (a run
// of chunk writes, each going on from the last), "read 0x7f00 0x100",
// "reset2flash", "port 0x66 0xe1"; the hub's own exports as "hub vdcmd 1",
// "hub write 0 0x8000". Calls on a handle the fake did not hand out reach no
// chip and are not recorded, nor are the reads of a register that only serve
// its write (ports, memory, PHY).
struct ChipRecord {
    FakeChip chip;
    std::vector<std::string> calls;
    std::vector<uint8_t> lastImageWrite; // the buffer the last image write was given
    // Whether blank units were to be left out, at each image write and at any later write.
    std::vector<bool> skipAtImageWrite;
    bool skipAtTagWrite = false;
    std::function<void()> onHubOpen; // a test's probe, run at each hub open

    size_t Count(const std::string& prefix) const;
    // Position of the first call at or after from that starts with prefix; npos when none.
    size_t Find(const std::string& prefix, size_t from = 0) const;

    // What the exports keep between calls (fake_exports.cpp).
    struct Transfer {
        size_t record = SIZE_MAX; // the record it is
        const char* name = "";
        bool write = false;
        uint32_t begin = 0, end = 0;
        uint32_t chunk = 0; // the last chunk's address
        bool image = false; // a write: the image write
        bool tag = false;   // a read: the tag's
        bool refused = false;
    };
    struct EcPorts {
        uint16_t commandPort = 0, dataPort = 0;
        uint8_t command = 0, reg = 0;
        int stage = 0; // 1: the register is next; 2: a write's value; 3: a read's answer
    };
    struct Wire {
        bool hubOpen = false;
        bool lastRefused = false;
        bool imageNext = true;   // the next write is an image write
        bool tagWritten = false; // a write followed it: reads read the tag
        Transfer transfer;
        EcPorts ec;
    } wire;
};

// Binds the exports to the fake chip of record for device.
void bind_fake_exports(CMpFlow& device, ChipRecord& record);
void unbind_fake_exports(const ChipRecord& record);

// A device object whose exports reach the scripted chip.
template <class Base> class Scripted : public Base, public ChipRecord {
  public:
    explicit Scripted(const DeviceSettings& settings) : Base(settings) {
        if (settings.busClass != BUS_CLASS_SM) chip.hubSpeed = FakeChip::kFullSpeed;
        bind_fake_exports(*this, *this);
    }
    ~Scripted() override { unbind_fake_exports(*this); }
};

// The USB leaf: the hub family, opened through the flow layer's ROM open.
using ScriptedUsb = Scripted<CFlashInfo_USB>;

// A ROM open that fails without posting why: the IC settings check a product
// id the scripted chip does not answer (it answers 0); a box says so.
inline void refuse_product_id(CMpFlow& device) {
    fields(device).m_dwCheckIcPid = 1;
    fields(device).m_dwIcPid = kProduct7340;
}

// The process-wide state every flow test starts from.
class FlowTest : public ::testing::Test {
  protected:
    // A fixture that overrides this calls it first, because Settings needs the ini object made
    // here. Tests with several rows call SetUp again for each row. The error code is shared by the
    // whole process, so it must be zeroed or an earlier test's id would show up.
    void SetUp() override {
        platform::set_time_scale(0);
        posts.posted.clear();
        console.writes.clear();
        set_ui_sink(&posts);
        set_console_output(&console);
        g_dwErrorCode = 0;
        ini = std::make_unique<CIcTypeIni>(dir.path());
    }
    void TearDown() override {
        // The sinks are process-wide but the recorders are members of the fixture. Left installed,
        // they would dangle once the test object is gone.
        set_console_output(nullptr);
        set_ui_sink(nullptr);
    }
    // What a device of the test is built with: the bus class and the test's IC settings.
    DeviceSettings Settings(uint8_t busClass) const { return {busClass, ini.get()}; }
    // The download reads its settings when it runs, so a value set after the device was built
    // still takes effect.
    void Setting(const char* section, const char* name, int32_t value) {
        ini->WriteInt(section, name, value);
    }

    // An image of size bytes with a counting pattern and, when tagAt is set,
    // a tag block there.
    static std::vector<uint8_t> Image(size_t size, std::optional<size_t> tagAt) {
        std::vector<uint8_t> image(size);
        for (size_t i = 0; i < size; ++i)
            image[i] = static_cast<uint8_t>(i * 7 + 3);
        // Walks the 256-byte blocks counted back from the end of the image. For 5000 bytes p
        // starts at 136 and ends at 4744, the last 256 bytes.
        for (size_t p = size % 256; p + 256 <= size; p += 256)
            image[p] = 0x11; // no accidental tags
        // Has to come after the loop, which would overwrite the first signature byte with 0x11.
        // tagAt + 1 must lie inside the image.
        if (tagAt) {
            image[*tagAt] = 0x55;
            image[*tagAt + 1] = 0xAA;
        }
        return image;
    }

    TempDir dir;
    PostRecorder posts;
    ConsoleRecorder console{true};
    BoxRecorder boxes;
    std::unique_ptr<CIcTypeIni> ini;
};

} // namespace korvix::test
