// Device objects whose flow steps play a scripted chip and record every call,
// and the recorders of what the flows post and print installed.
#pragma once

#include "report/messages.h"
#include "report/show_info.h"
#include "report/console_writer.h"
#include "device/flashinfo.h"
#include "test_support/field_access.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"
#include "test_support/host_numbers.h"
#include "test_support/recorders.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace korvix::test {

struct AnswerPrompt : FlashSizePrompt {
    std::optional<uint32_t> answer;
    std::vector<uint32_t> proposals;
    std::optional<uint32_t> Ask(uint32_t proposedKiB) override {
        proposals.push_back(proposedKiB);
        return answer;
    }
};

// The chip behind the steps.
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
    bool openOk = true;
    bool ecInitOk = true;
    bool icStatusOk = true;
    bool eraseOk = true;
    int imageWriteFailures = 0; // -1: always
    bool tagWriteFails = false;
    bool tagReadFails = false;
    bool tagReadCorrupt = false;
    bool readBackCorrupt = false;
    CMpFlow::CrcAnswer crc = CMpFlow::CrcAnswer::Valid;
    bool versionOk = true;
    std::vector<uint8_t> statusReply, connectReply;
    bool statusOk = true;
    // PDFU
    bool fwIdOk = true, pdfuInitOk = true, pdfuValidateOk = true;
    int pdfuDataFailAt = -1;                              // index of the data call that fails
    std::vector<std::pair<uint32_t, uint32_t>> pdfuData;  // offset, length
    std::vector<std::pair<uint16_t, uint8_t>> portWrites; // EC port, value
    std::vector<std::string>* calls = nullptr;            // where the exports record their calls
};

// Steps that reach the hub library itself go through the export table.
FakeChip*& active_chip();
void bind_fake_exports(CHlvFun& device);

template <class Base> class Scripted : public Base {
  public:
    FakeChip chip;
    std::vector<std::string> calls;
    std::vector<uint8_t> lastImageWrite; // bytes of the last whole-image write
    // Whether blank units were to be left out, at each whole-image write and
    // at any tag write.
    std::vector<bool> skipAtImageWrite;
    bool skipAtTagWrite = false;

    explicit Scripted(const DeviceSettings& settings) : Base(settings) {
        active_chip() = &chip;
        chip.calls = &calls;
        bind_fake_exports(this->Hub());
    }
    ~Scripted() override {
        if (active_chip() == &chip) active_chip() = nullptr;
    }

    void Call(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[128];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        calls.emplace_back(text);
    }
    size_t Count(const std::string& prefix) const {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.compare(0, prefix.size(), prefix) == 0;
        }));
    }
    // Position of the first call at or after from that starts with prefix; npos when none.
    size_t Find(const std::string& prefix, size_t from = 0) const {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].compare(0, prefix.size(), prefix) == 0) return i;
        return std::string::npos;
    }

    int MP_CloseDevice() override {
        Call("close");
        return Base::MP_CloseDevice();
    }
    int MP_OpenDevice() override {
        Call("open");
        return chip.openOk;
    }
    int MP_GetICStatus(uint8_t* buffer, uint32_t length) override {
        Call("icstatus");
        std::memcpy(buffer, chip.icStatus.data(), std::min<size_t>(length, chip.icStatus.size()));
        return chip.icStatusOk;
    }
    int MP_GetEECSPullUpEn() override { return 1; }
    int MP_EE_CS_PullUp() override {
        Call("pullup");
        return 1;
    }
    int MP_SM_Enable_VDCMD(uint8_t mode) override {
        Call("vdcmd %d", mode);
        return 1;
    }
    int MP_SM_Reset2Rom() override {
        Call("reset2rom");
        return 1;
    }
    int MP_SetDLSlaveAddr(uint8_t mode, uint8_t address) override {
        Call("dlslave %d %#x", mode, address);
        return 1;
    }
    int MP_SetDLMode(uint8_t mode, uint8_t address) override {
        Call("dlmode %d %#x", mode, address);
        return 1;
    }
    int MP_SM_SelectFlash() override {
        Call("select");
        return 1;
    }
    int MP_SM_FlashErase() override {
        Call("erase type %u", this->m_dwFlashType);
        if (chip.eraseOk) std::fill(chip.flash.begin(), chip.flash.end(), uint8_t{0xFF});
        return chip.eraseOk;
    }
    int MP_SM_FlashWrite(uint32_t address, const uint8_t* data, uint32_t length, bool progress) override {
        Call("write %#x %#x", address, length);
        if (progress) {
            skipAtImageWrite.push_back(this->m_bSkipBlankUnits);
            lastImageWrite.assign(data, data + length);
            if (chip.imageWriteFailures != 0) {
                if (chip.imageWriteFailures > 0) --chip.imageWriteFailures;
                return 0;
            }
        } else {
            skipAtTagWrite |= this->m_bSkipBlankUnits;
            if (chip.tagWriteFails) return 0;
        }
        std::copy_n(data, length, chip.flash.begin() + address);
        return 1;
    }
    // Single units: the tag block goes out in pieces.
    int MP_SM_FlashWriteUnit(uint32_t address, const uint8_t* data, uint32_t length) override {
        Call("write %#x %#x", address, length);
        skipAtTagWrite |= this->m_bSkipBlankUnits;
        if (chip.tagWriteFails) return 0;
        std::copy_n(data, length, chip.flash.begin() + address);
        return 1;
    }
    int MP_SM_FlashRead(uint32_t address, uint8_t* buffer, uint32_t length, bool progress) override {
        Call("read %#x %#x", address, length);
        if (!progress && chip.tagReadFails) return 0;
        std::copy_n(chip.flash.begin() + address, length, buffer);
        if (progress && chip.readBackCorrupt) buffer[length / 2] ^= 1;
        if (!progress && chip.tagReadCorrupt) buffer[length - 1] ^= 1;
        return 1;
    }
    // Whole-flash reads grow their buffer as a real read does, chunk by chunk.
    int MP_SM_FlashReadGrowing(uint32_t address, GrowingBuffer& out, uint32_t length,
                               bool progress) override {
        Call("read %#x %#x", address, length);
        if (!progress && chip.tagReadFails) return 0;
        if (!CopyGrowing(address, out, length)) return 0;
        if (progress && chip.readBackCorrupt) out.At(length / 2, 1)[0] ^= 1;
        return 1;
    }
    int MP_SM_Reset2Flash() override {
        Call("reset2flash");
        return 1;
    }
    int MP_SM_CheckVersion() override {
        Call("checkversion");
        return chip.versionOk;
    }
    CMpFlow::CrcAnswer MP_CheckCodeCRCValid(uint8_t kind, uint32_t address, uint32_t length,
                                            uint8_t) override {
        Call("crc %d %#x %#x", kind, address, length);
        return chip.crc;
    }
    int MP_EraseFlashTag(uint32_t address, uint32_t length) override {
        Call("erasetag %#x %u", address, length);
        return 1;
    }
    int MP_SM_SetResetAddr(uint8_t flags, uint32_t first, uint32_t second) override {
        Call("resetaddr %d %#x %#x", flags, first, second);
        return 1;
    }
    int MP_SetGpio(uint8_t pin, uint8_t level) override {
        Call("gpio %d %d", pin, level);
        return 1;
    }
    int MP_SM_GetStatus(uint8_t* buffer, uint32_t* pLength) override {
        Call("getstatus");
        return Reply(chip.statusReply, buffer, pLength);
    }
    int MP_SM_GetConnectStatus(uint8_t* buffer, uint32_t* pLength) override {
        Call("getconnect");
        return Reply(chip.connectReply, buffer, pLength);
    }
    int MP_EC_Init() override {
        Call("ecinit");
        return chip.ecInitOk;
    }
    int MP_EC_Uninit() override {
        Call("ecuninit");
        return 1;
    }
    // Hub family.
    int MP_EraseFlash() override {
        Call("hub erase");
        if (chip.eraseOk) std::fill(chip.flash.begin(), chip.flash.end(), uint8_t{0xFF});
        return chip.eraseOk;
    }
    int MP_UpdateFlash(uint32_t address, const uint8_t* data, uint32_t length) override {
        Call("hub write %#x %#x", address, length);
        skipAtImageWrite.push_back(this->m_bSkipBlankUnits);
        lastImageWrite.assign(data, data + length);
        if (chip.imageWriteFailures != 0) {
            if (chip.imageWriteFailures > 0) --chip.imageWriteFailures;
            return 0;
        }
        std::copy_n(data, length, chip.flash.begin() + address);
        return 1;
    }
    int MP_UpdateFlashEx(uint32_t address, const uint8_t* data, uint32_t length) override {
        Call("hub tag %#x %#x", address, length);
        skipAtTagWrite |= this->m_bSkipBlankUnits;
        if (chip.tagWriteFails) return 0;
        std::copy_n(data, length, chip.flash.begin() + address);
        return 1;
    }
    int MP_ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length) override {
        Call("hub read %#x %#x", address, length);
        std::copy_n(chip.flash.begin() + address, length, buffer);
        if (chip.readBackCorrupt) buffer[length / 2] ^= 1;
        return 1;
    }
    int MP_ReadFlashGrowing(uint32_t address, GrowingBuffer& out, uint32_t length) override {
        Call("hub read %#x %#x", address, length);
        if (!CopyGrowing(address, out, length)) return 0;
        if (chip.readBackCorrupt) out.At(length / 2, 1)[0] ^= 1;
        return 1;
    }
    int MP_ResetDev(uint32_t type) override {
        Call("resetdev %#x", type);
        return 1;
    }
    uint8_t GetHlvHubCount() override { return 1; }
    int MP_OpenRomDevice() override { return Base::MP_OpenRomDevice(); }

  private:
    // Past the end of the scripted flash the chip answers erased bytes.
    bool CopyGrowing(uint32_t address, GrowingBuffer& out, uint32_t length) {
        for (uint32_t done = 0; done < length;) {
            const uint32_t n = std::min<uint32_t>(0x1000, length - done);
            uint8_t* at = out.At(done, n);
            if (!at) return false;
            for (uint32_t i = 0; i < n; ++i) {
                const size_t from = size_t{address} + done + i;
                at[i] = from < chip.flash.size() ? chip.flash[from] : 0xFF;
            }
            done += n;
        }
        return true;
    }
    int Reply(const std::vector<uint8_t>& reply, uint8_t* buffer, uint32_t* pLength) {
        // Only the SPB driver and the T907 EC carry the status commands.
        const uint32_t hostType = fields(*this).SmbusHostType;
        if (hostType != host::kSpb && hostType != host::kT907Ec) return 0;
        if (!chip.statusOk || reply.size() > *pLength) return 0;
        std::copy(reply.begin(), reply.end(), buffer);
        *pLength = static_cast<uint32_t>(reply.size());
        return 1;
    }
};

// The USB leaf opens through the flow layer's ROM open; the tests script it.
class ScriptedUsb : public Scripted<CFlashInfo_USB> {
  public:
    using Scripted::Scripted;
    bool romOpenOk = true;
    int MP_OpenRomDevice() override {
        Call("romopen");
        return romOpenOk;
    }
};

// The process-wide state every flow test starts from.
class FlowTest : public ::testing::Test {
  protected:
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
        set_console_output(nullptr);
        set_ui_sink(nullptr);
    }
    // What a device of the test is built with: the bus class and the test's IC settings.
    DeviceSettings Settings(uint8_t busClass) const { return {busClass, ini.get()}; }
    void Setting(const char* section, const char* name, int32_t value) {
        ini->WriteInt(section, name, value);
    }

    // An image of size bytes with a counting pattern and, when tagAt is set,
    // a tag block there.
    static std::vector<uint8_t> Image(size_t size, std::optional<size_t> tagAt) {
        std::vector<uint8_t> image(size);
        for (size_t i = 0; i < size; ++i)
            image[i] = static_cast<uint8_t>(i * 7 + 3);
        for (size_t p = size % 256; p + 256 <= size; p += 256)
            image[p] = 0x11; // no accidental tags
        if (tagAt) {
            image[*tagAt] = 0x55;
            image[*tagAt + 1] = 0xAA;
        }
        return image;
    }

    TempDir dir;
    PostRecorder posts;
    ConsoleRecorder console{true};
    std::unique_ptr<CIcTypeIni> ini;
};

} // namespace korvix::test
