// What the two update families share: the start of an update, the tag rules
// (dropped after a failure, never left in front of a partial image), the
// retries, the cancel, the progress plan and the read into the secondary
// buffer. The families are the leaves: flashinfo_sm.cpp, flashinfo_usb.cpp.
#include "device/flashinfo.h"
#include "report/progress_model.h"
#include "device/flashinfo_internal.h"

#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"
#include "report/operation_watch.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "flow/scoped_steps.h"
#include "flow/transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace korvix {

namespace {
// Where a code bank keeps the tag that makes it boot, from the bank's start.
constexpr uint32_t kBankTagOffset = 0x7EF0;
} // namespace

CFlashInfo::CFlashInfo(const DeviceSettings& settings)
    : CDevFlow(settings), m_pFlashSizePrompt(&system_flash_size_prompt()),
      m_szCompareDir(platform::program_dir()) {}

void CFlashInfo::TraceICStatus(int result, const uint8_t* status) {
    debug_trace("GetICStatus return %d\n", result);
    debug_trace("%02x %02x %02x %02x %02x %02x %02x %02x\n", status[0], status[1], status[2], status[3],
                status[4], status[5], status[6], status[7]);
    if (!result) debug_trace("GetICStatus() failed\n");
}

void CFlashInfo::NoteWhy(const std::string& why, const UpdateStart* start) const {
    // A cancel is said as one, not as the step it stopped.
    if (StopPending()) return;
    std::string reason = why;
    // Where a failure of the update leaves the chip, where its road decides it.
    if (start && start->otherBank)
        reason += "; the chip keeps running its firmware";
    else if (start && !start->byDisableReset2Rom)
        reason += "; the chip waits in its ROM loader";
    note_failure_reason(reason);
}

int CFlashInfo::FailWith(const char* line, uint32_t id, const char* why, const UpdateStart* start,
                         const std::function<void()>& undo, PostWhen when) {
    console_print(line, false, ConsoleColor::Red);
    if (undo) undo();
    if (why) NoteWhy(why, start);
    if (when == PostWhen::Always)
        m_Failure.PostAlways(id);
    else
        m_Failure.Post(id);
    return 0;
}

int CFlashInfo::OpenDeviceTraced() {
    if (MP_OpenDevice()) return 1;
    debug_trace("MP_OpenDevice() failed\n");
    return 0;
}

bool CFlashInfo::ECEnteredLogged(const EcBridge& bridge, LogScope& scope) {
    if (bridge) return true;
    scope.Log("MP_EC_Init failed, return\n");
    return false;
}

int CFlashInfo::ShowEraseResult(int erased) {
    if (!erased) return FailWith("Erase flash fail.\r\n", msg::EraseFlashFail, kEraseNotDone);
    console_print("Erase flash success.\r\n");
    return 1;
}

void CFlashInfo::ShowDownloadSuccess(uint32_t id) {
    console_print("Update flash code complete 100%.\r\n", true);
    console_print("Update flash success.\r\n");
    PostMark(ProgressMark::Done);
    PostToUI(UM_SUCCESS, id);
}

int CFlashInfo::EraseAfterTagFailure() {
    // Mode 1 follows whether mode 3 was taken or not.
    FlashCommandMode mode(*this);
    return MP_SM_FlashErase();
}

CFlashInfo::InPlaceTag CFlashInfo::TagWrittenInPlace(const uint8_t* data, uint32_t size) {
    // What goes out still holds a block the chip would start from: the image
    // carries its tag in place (not taken out for a later write).
    const std::optional<size_t> tag = FindImageTag(data, size, 0);
    if (!tag) return std::nullopt;
    return static_cast<uint32_t>(*tag);
}

int CFlashInfo::DropTag(LogScope& scope, const char* eraseLine, const UpdateStart& start, bool hub,
                        InPlaceTag tagOffset) {
    if (!start.otherBank) {
        int erased = 0;
        if (hub) {
            FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
            erased = MP_EraseFlash();
        } else {
            erased = EraseAfterTagFailure();
        }
        scope.Log(eraseLine, erased);
        return erased;
    }
    // The chip runs the other bank: an erase would take the firmware it runs
    // with it. Two zero bytes on the signature, as the other bank's tag is
    // cleared after a good code CRC, and it keeps starting its firmware.
    if (!tagOffset) return 1; // no tag went out
    const uint32_t at = start.dwFlashAddr + *tagOffset;
    int cleared = 0;
    if (hub) {
        static const uint8_t kZeros[2] = {};
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        cleared = MP_UpdateFlashEx(at, kZeros, sizeof kZeros);
    } else {
        cleared = MP_EraseFlashTag(at, 2);
    }
    scope.Log("Tag of the bank written cleared at %#x, return %d\n", at, cleared);
    return cleared;
}

void CFlashInfo::DropInPlaceTag(LogScope& scope, const UpdateStart& start, bool hub, InPlaceTag inPlace) {
    // The tag went out with the image: a chip must not start from an image
    // that did not arrive whole.
    if (inPlace)
        (void)DropTag(scope, "Image with its tag in place failed, erase flash return %d\n", start, hub,
                      inPlace);
}

// ---------------------------------------------------------------- SM bus

CFlashInfo::UpdateStart CFlashInfo::FF_UpdateStart(bool hubAddress) {
    UpdateStart start;
    start.byDisableVerify = IcKey<Key::DisableVerify>();
    start.byDisableReset2Rom = IcKey<Key::DisableReset2Rom>();
    start.bCheckVersion = IcKey<Key::CheckFwVerAfterIsp>() != 0;
    if (IcKey<Key::CheckDeviceAfterDl>() == 0) start.bCheckVersion = false;

    uint8_t status[ic_status::kSize] = {};
    if (ReadChip(status)) {
        const ChipState& chip = start.chip = Chip();
        if (chip.noVerify) start.byDisableVerify = 1;
        if (chip.noReset2Rom && !m_bErasing) start.byDisableReset2Rom = 1;
        if (chip.runsFromBank && (hubAddress || start.byDisableReset2Rom))
            start.dwFlashAddr = detail::bank_flash_address(status);
        start.otherBank = chip.runsFromBank && start.byDisableReset2Rom;
        debug_trace("dwFlashAddr = %#x\n", start.dwFlashAddr);
        debug_trace("byDisableVerify = %d\n", start.byDisableVerify);
        debug_trace("byDisableReset2Rom = %d\n", start.byDisableReset2Rom);
    }
    return start;
}

UpdatePath CFlashInfo::ProgressPath() const {
    UpdatePath path;
    path.kind = BusClass() == BUS_CLASS_USB  ? PathKind::Usb
                : BusClass() == BUS_CLASS_CC ? PathKind::Cc
                                             : PathKind::SmBus;
    path.host = m_hub.HostType();
    path.t907Ec = m_hub.Billboard1();
    path.secondBb = m_hub.Billboard2();
    path.flashType = m_dwFlashType;
    path.iteDelayMs = m_hub.IteDelayMs();
    path.delayAfterSetDlMs = IcKey<Key::DelayAfterSetDl>();
    path.waitTimeMs = IcKey<Key::WaitTime>();
    path.checkVersion = IcKey<Key::CheckFwVerAfterIsp>() != 0 && IcKey<Key::CheckDeviceAfterDl>() != 0;
    return path;
}

void CFlashInfo::ReplanProgress(const UpdateStart* start, bool twoFlashes) {
    UpdatePath path = ProgressPath();
    path.pd30 = m_bPD30Mode;
    if (start) {
        path.verify = !start->byDisableVerify;
        path.erase = !start->byDisableReset2Rom;
    }
    TimePlan plan = plan_time(path, m_Image.data, SkipBlankUnitsAfter(path.erase));
    if (twoFlashes && path.flashType == 1) {
        // The embedded flash's erase, write, read-back and tag come after the
        // external one's: counted with the restart until they begin.
        path.flashType = 0;
        const TimePlan embedded = plan_time(path, m_Image.data, SkipBlankUnitsAfter(path.erase));
        StepTime& restart = plan.steps[static_cast<size_t>(Phase::Restart)];
        for (Phase p : {Phase::Erase, Phase::Write, Phase::Verify, Phase::WriteTag})
            restart.fixedUs += embedded.steps[static_cast<size_t>(p)].Us();
    }
    // Both callers come after the ROM open: its steps are behind.
    plan.steps[static_cast<size_t>(Phase::None)] = {};
    plan.steps[static_cast<size_t>(Phase::EnterRom)] = {};
    ProgressModel::Current().Replan(plan);
}

CFlashInfo::ProgressPlanScope::ProgressPlanScope(const CFlashInfo& device) {
    // The erase runs first, so the units of 0xFF are left out when the setting says so.
    ProgressModel::Current().Begin(
        plan_time(device.ProgressPath(), device.m_Image.data, device.SkipBlankUnitsAfter(true)));
}

CFlashInfo::ProgressPlanScope::~ProgressPlanScope() {
    ProgressModel::Current().End();
}

bool CFlashInfo::SkipBlankUnitsAfter(bool erased) const {
    return erased && IcKey<Key::SkipBlankUnits>() != 0;
}

int CFlashInfo::AllocReadBack(std::vector<uint8_t>& readBack, uint32_t size) {
    try {
        readBack.resize(size);
    } catch (const std::bad_alloc&) {
        m_Failure.Post(msg::MallocDataFail);
        return 0;
    }
    return 1;
}

// Verify skipped: the chip's code CRC check stands in for the read-back. A
// chip or path that gives no answer (CC has no such check) is read back
// anyway, and an image found bad never keeps the tag it went out with.
int CFlashInfo::CheckWithoutVerify(LogScope& scope, const uint8_t* data, uint32_t size,
                                   const UpdateStart& start, std::vector<uint8_t>& readBack, bool hub,
                                   InPlaceTag inPlace) {
    const uint32_t dwFlashAddr = start.dwFlashAddr;
    // The operator turned both checks off; CC never had the first.
    if (!m_bCheckCRC && Link().ChecksCodeCrc()) return 1;
    const CrcAnswer answer =
        m_bCheckCRC ? MP_CheckCodeCRCValid(0, dwFlashAddr, kCodeBankSize, Slave()) : CrcAnswer::None;
    auto dropTag = [&](const char* eraseLine) { (void)DropTag(scope, eraseLine, start, hub, inPlace); };
    if (answer == CrcAnswer::Valid) {
        scope.Log("support MP_CheckCodeCRCValid\n");
        // The tag of the other 128 KiB bank; the image itself is already in place.
        (void)MP_EraseFlashTag(kCodeBankSize - dwFlashAddr + kBankTagOffset, 2);
        return 1;
    }
    if (answer == CrcAnswer::NotValid) {
        return FailWith("Check FW CRC valid fail.\r\n", msg::CheckFwCrcValidFail,
                        "the chip found the code CRC of the image written wrong", &start,
                        [&] { dropTag("Code CRC not valid, erase flash return %d\n"); });
    }
    scope.Log("No code CRC answer: the flash is read back\n");
    PostPhase(Phase::Verify);
    int read = hub ? MP_ReadFlash(dwFlashAddr, readBack.data(), size) : PullUpIfEnabled();
    if (read && !hub) read = MP_SM_FlashRead(dwFlashAddr, readBack.data(), size, true);
    if (read && std::memcmp(data, readBack.data(), size) == 0) return 1;
    return FailWith(read ? "Compare flash code with firmware fail.\r\n" : "Read flash fail.\r\n",
                    read ? msg::CompareDataFail : msg::ReadFlashFail,
                    read ? kReadBackDiffers : kReadBackStopped, &start,
                    [&] { dropTag("Read-back without verify failed, erase flash return %d\n"); });
}

bool CFlashInfo::AddressWindow(const UpdateStart& start) const {
    return Link().OnSmBus() && start.chip.quirks.resetAddressWindow;
}

void CFlashInfo::ReturnToFirmware(bool hub) {
    DeferStop defer(*this);
    debug_trace("Cancelled before the flash was touched: reset to the flash code\n");
    PostPhase(Phase::Restart);
    if (!hub) {
        (void)MP_SM_Reset2Flash(); // the chip's status afterwards tells
        platform::sleep_ms(kAfterFlashResetMs);
        MP_CloseDevice();
        (void)MP_OpenDevice();
    } else if (!m_hub.Billboard2()) {
        (void)MP_ResetDev(kResetToFlash); // as above
    }
}

void CFlashInfo::ReportChipAfterCancel() {
    DeferStop defer(*this);
    uint8_t s[ic_status::kSize] = {};
    int read = MP_GetICStatus(s, ic_status::kSize);
    if (!read) {
        MP_CloseDevice();
        if (MP_OpenDevice()) read = MP_GetICStatus(s, ic_status::kSize);
    }
    ChipAfterCancel where = ChipAfterCancel::Unknown;
    const uint16_t version = static_cast<uint16_t>((s[ic_status::kFwHigh] << 8) | s[ic_status::kFwLow]);
    if (read) {
        if (ic_status::in_rom_loader(s))
            where = ChipAfterCancel::RomLoader;
        else if (m_bFlashTouched && version == MP_GetFWVersionFromFWBin())
            where = ChipAfterCancel::NewFirmware;
        else
            where = ChipAfterCancel::PreviousFirmware;
    }
    debug_trace("After the cancel the chip is %u (version %#06x)\n", static_cast<unsigned>(where), version);
    const std::string text = chip_after_cancel_text(where, version);
    if (!text.empty()) console_print(text + "\r\n", false, ConsoleColor::Cyan);
    PostToUI(UM_CHIP_AFTER_CANCEL, static_cast<uintptr_t>(where), version);
}

int CFlashInfo::DownloadWithRetries(const DownloadLines& lines,
                                    const std::function<int(int& written)>& attempt) {
    int result = 0;
    const AttemptsStart attemptsStart = StartAttempts();
    const uint32_t mark = m_Failure.Mark();
    // Where a cancel leaves the chip is said once, after the last attempt.
    ScopeExit afterCancel([&] {
        if (!result && StopPending()) ReportChipAfterCancel();
    });
    for (;;) {
        FailureScope attemptFailure(m_Failure);
        m_bFlashTouched = false;
        int written = 0;
        const int opened = attempt(written);
        if (opened) result = written;
        // An image the path cannot write fails every attempt alike.
        if (m_bImageRefused) break;
        // A device that could not be opened or read is never written to;
        // the attempt counts as failed.
        if (!opened && m_iRetryCnt == 0) {
            console_print(lines.openFailed, false, lines.color);
            // The ROM open posts its own reason only on the last attempt, and
            // only for some failures: without one, no device answered.
            (void)attemptFailure.EndIfSilent(0, msg::DetectDeviceFail); // the attempt's result is 0 already
            break;
        }
        if (opened && !result && m_iRetryCnt == 0) {
            console_print(lines.writeFailed, false, lines.color);
            break;
        }
        if (result) {
            // Failures posted on every attempt (the CC tool's hub status, the
            // PD update's) do not outlive a later attempt that succeeded.
            if (m_Failure.PostedSince(mark)) WithdrawFailures(attemptsStart);
            ShowDownloadSuccess(lines.succeeded);
            break;
        }
        // A cancel ends the download here, not after the attempts left.
        if (IsStopRequested()) break;
        debug_trace("m_iRetryCnt = %d\n", m_iRetryCnt);
        if (m_iRetryCnt > 0) MP_CloseDevice();
        platform::sleep_ms(3000);
        if (m_iRetryCnt-- < 0) break;
    }
    return result;
}

void CFlashInfo::TakeRetryCount(LogScope& scope, const char* operation) {
    const int configured = std::max(0, static_cast<int>(IcKey<Key::RetryCnt>()));
    m_iRetryCnt = std::min(configured, kMaxRetryCnt);
    if (configured > kMaxRetryCnt) {
        debug_trace("Retry Cnt %d capped at %d\n", configured, kMaxRetryCnt);
        scope.Log("Retry Cnt %d capped at %d\n", configured, kMaxRetryCnt);
    }
    debug_trace("%s m_iRetryCnt=%d\n", operation, m_iRetryCnt);
}

int CFlashInfo::Arg_CheckDownload(const std::string& path) {
    if (!LoadForArgDownload(path)) return 0;
    m_bArgImageLoaded = true;
    return CheckDownloadRequest();
}

int CFlashInfo::LoadForArgDownload(const std::string& path) {
    if (m_bArgImageLoaded && m_Image.file == path) {
        m_bArgImageLoaded = false;
        return 1;
    }
    m_bArgImageLoaded = false;
    m_Image.file = path;
    if (!load_image(m_Image, path)) {
        m_Failure.PostAlways(msg::LoadFlashDataFail);
        console_print("Load firmware binary file fail.", false, ConsoleColor::Red);
        return 0;
    }
    console_print("Load firmware binary file success.\r\n");
    return 1;
}

int CFlashInfo::SaveSecondary(const std::string& path) {
    if (write_file_creating_dirs(path, m_Image2.data)) return 1;
    // The flash was read but nothing reached the file: not a success.
    debug_trace("Cannot write %s\n", path.c_str());
    m_Failure.PostAlways(msg::ReadFlashFail);
    return 0;
}

int CFlashInfo::ShowFWVersion(const std::function<int()>& read) {
    FailureScope failure(m_Failure);
    m_Failure.SetReadFailure(FailureReport::ReadFailure::None);
    if (read()) {
        detail::print_fw_version(m_dwFWVersion);
        return 1;
    }
    console_print("Current FwVersion is Unknown!", false, ConsoleColor::Red);
    return failure.EndRead(0);
}

// ---------------------------------------------------------------- hub

int parse_up_data(CMpFlow& device, ImageBuffer& image) {
    if (&image != &device.Image() && &image != &device.ReadBack()) return 0;
    image.tag = find_image_tag(image, device.IcSettings());
    return image.tag ? 1 : 0;
}

} // namespace korvix
