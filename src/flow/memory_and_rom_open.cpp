// Memory operations on the hub flash, and the ROM device open of the USB
// device classes.
#include "flow/memory_and_rom_open.h"
#include "flow/transport.h"

#include "report/logger.h"
#include "report/messages.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"

#include <algorithm>

namespace korvix {
namespace {

constexpr uint32_t kAttempts = 3;
constexpr uint32_t kRetryPauseMs = 128;
constexpr uint32_t kPullUpChunk = 256;
constexpr uint32_t kDefaultBlockSize = ic_keys::default_of<ic_keys::UserKey::FlashBlockSize>;

} // namespace

uint32_t CMpFlow2::FlashChunkSize() const {
    if (m_dwEECSPullupEn) return kPullUpChunk;
    const uint32_t size = IcKey<Key::FlashBlockSize>();
    // A zero block size would never advance.
    return size ? size : kDefaultBlockSize;
}

CMpFlow2::TryResult CMpFlow2::TryThreeTimes(const std::function<int()>& transfer) {
    for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        if (IsStopRequested()) return TryResult::Failed;
        if (m_dwEECSPullupEn && !MP_EE_CS_PullUp()) {
            debug_trace("MP_EE_CS_PullUp failed\n");
            return TryResult::PullUpFailed;
        }
        const int result = transfer();
        platform::sleep_ms(kRetryPauseMs);
        if (result == 1) return TryResult::Done;
    }
    return TryResult::Failed;
}

int CMpFlow2::TransferChunks(uint32_t length, UnitSpan span,
                             const std::function<int(uint32_t offset, uint32_t length)>& chunk,
                             const uint8_t* blankSource) {
    const uint32_t size = FlashChunkSize();
    uint32_t skipped = 0;
    for (uint32_t done = 0; done < length;) {
        if (IsStopRequested()) return 0;
        const uint32_t n = std::min(size, length - done);
        const bool blank = blankSource && all_erased(blankSource + done, n);
        if (blank)
            ++skipped;
        else if (!chunk(done, n))
            return 0;
        done += n;
        ShowFlashProgress(span, done, length, !blank);
    }
    if (skipped) debug_trace("%u blank chunks of 0xFF not sent: the erased flash holds them\n", skipped);
    return 1;
}

int CMpFlow2::MP_EraseFlash() {
    MP_GetEECSPullUpEn();
    const uint32_t timeout = IcKey<Key::EraseTimeout>();
    const TryResult result =
        TryThreeTimes([&] { return m_hub.HH_EraseFlash(static_cast<uint8_t>(m_dwFlashType), timeout); });
    if (result == TryResult::PullUpFailed) m_hub.HH_VdCmdEnable(1);
    return result == TryResult::Done;
}

int CMpFlow2::MP_ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (!buffer) return 0;
    return TransferChunks(length, UnitSpan::ReadBack, [&](uint32_t offset, uint32_t n) {
        return MP_ReadFlashEx(address + offset, buffer + offset, n);
    });
}

int CMpFlow2::MP_ReadFlashGrowing(uint32_t address, GrowingBuffer& out, uint32_t length) {
    return TransferChunks(length, UnitSpan::ReadBack, [&](uint32_t offset, uint32_t n) {
        uint8_t* at = out.At(offset, n);
        return at ? MP_ReadFlashEx(address + offset, at, n) : 0;
    });
}

int CMpFlow2::MP_UpdateFlash(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!data) return 0;
    MP_GetEECSPullUpEn();
    return TransferChunks(
        length, UnitSpan::Write,
        [&](uint32_t offset, uint32_t n) { return MP_UpdateFlashEx(address + offset, data + offset, n); },
        m_bSkipBlankUnits ? data : nullptr);
}

int CMpFlow2::MP_ReadFlashEx(uint32_t address, uint8_t* buffer, uint32_t length) {
    MP_GetEECSPullUpEn();
    return TryThreeTimes([&] { return m_hub.HH_ReadFlash(address, buffer, length); }) == TryResult::Done;
}

int CMpFlow2::MP_WriteFlashEx(uint32_t address, const uint8_t* data, uint32_t length) {
    MP_GetEECSPullUpEn();
    return TryThreeTimes([&] { return m_hub.HH_WriteFlash(address, data, length); }) == TryResult::Done;
}

int CMpFlow2::MP_UpdateFlashEx(uint32_t address, const uint8_t* data, uint32_t length) {
    return MP_WriteFlashEx(address, data, length);
}

int CMpFlow4::EnterRomIfRunning(LogScope& scope, int& result) {
    uint8_t s[ic_status::kSize] = {};
    const int read = MP_GetICStatus(s, 16);
    scope.Log("byStatus: %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x\n", s[0], s[1], s[2], s[3], s[4],
              s[5], s[6], s[7]);
    // A read stays in the flash code; a chip in its ROM loader is there already.
    if (m_bRead || (read && ic_status::in_rom_loader(s))) return 1;
    result = MP_Reset2Rom();
    if (result) return 1;
    m_Failure.Post(msg::ResetDeviceFail);
    scope.Log("Reset To Rom FAILED\n");
    return 0;
}

int CMpFlow4::ChangeClockForWrite(LogScope& scope, int& result) {
    if (!Link().ChipIsUsbDevice() || m_bRead) return 1;
    const uint32_t enable = IcKey<Key::ChangeMcuClkEnable>(m_dwChangeMCUClkEnable);
    const uint32_t value = IcKey<Key::ChangeMcuClkValue>(m_dwChangeMCUClkValue);
    if (!enable) return 1;
    result = m_hub.HH_ChangeMCUClk(static_cast<uint8_t>(value));
    if (result) return 1;
    m_Failure.Post(msg::ChangeMcuClockFail);
    scope.Log("Change MCU Clock FAILED\n");
    return 0;
}

// Prepare the EC, open, check the IC, enter ROM, change the MCU clock.
int CMpFlow4::MP_OpenRomDevice() {
    static const char kName[] = "CMpFlow4::MP_OpenRomDevice";
    LogScope scope(LOG_DEVICE, kName);
    scope.Log("=> %s\n", kName);
    auto done = [&](int result) {
        scope.Log("<= %s, return %d\n", kName, result);
        return result;
    };

    // A read stays in the flash code.
    if (!m_bRead) PostPhase(Phase::EnterRom);
    if (m_hub.Billboard1()) MP_T907ECPrepare();

    scope.Log("Open Device first\n");
    // The result is that of the last step that ran: an open that failed
    // while retries remain still goes on to the reset.
    int result = MP_OpenDevice();
    if (!result && m_iRetryCnt == 0) {
        scope.Log("Open Device FAILED\n");
        m_Failure.PostAlways(msg::DetectDeviceFail);
        return done(result);
    }
    PostMark(ProgressMark::HostOpen);

    if (m_dwCheckIcPid && !CheckICPid(scope, false)) return done(0);
    if (!EnterRomIfRunning(scope, result)) return done(0);
    if (!ChangeClockForWrite(scope, result)) return done(0);
    PostMark(ProgressMark::InRom);
    return done(result);
}

} // namespace korvix
