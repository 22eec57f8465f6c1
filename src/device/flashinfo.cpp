// The flash flows shared by the flash leaves: the SM-bus family (FFS_,
// FF_UpdateSM, FF_UpdateSM_7615) and the hub family (FFU_, FF_UpdateEx).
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

namespace {
// Why a step failed, in the operator's words.
constexpr const char* kEraseNotDone = "the chip did not complete the erase";
constexpr const char* kWriteStopped = "the device stopped answering during the write";
constexpr const char* kReadBackStopped = "the device stopped answering during the read-back";
constexpr const char* kReadBackDiffers = "the flash read back differs from the image";
constexpr const char* kTagNotWritten = "the tag could not be written";
constexpr const char* kTagNotRead = "the tag could not be read back";
constexpr const char* kTagDiffers = "the tag read back differs from the one written";
constexpr const char* kNoRestart = "the chip did not come back after its reset to the flash code";
} // namespace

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

int CFlashInfo::WriteTagBlock(uint32_t blockAddr, const SavedTag& saved) {
    for (const TagPiece& piece : tag_block_write_order(saved.AreaPos(), kTagWriteUnit)) {
        if (!PullUpIfEnabled()) return 0;
        if (!MP_SM_FlashWriteUnit(blockAddr + static_cast<uint32_t>(piece.begin),
                                  saved.area.data() + piece.begin, static_cast<uint32_t>(piece.length)))
            return 0;
    }
    return 1;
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
    path.host = m_hub.SmbusHostType;
    path.t907Ec = m_hub.m_byBillboard1 != 0;
    path.secondBb = m_hub.m_byBillboard2 != 0;
    path.flashType = m_dwFlashType;
    path.iteDelayMs = m_hub.m_dwITEDelay;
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

int CFlashInfo::EraseBeforeWriteSM(LogScope& scope) {
    PostPhase(Phase::Erase);
    if (!PullUpIfEnabled()) return 0;
    int erased = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Device, FlashCommandMode::Leave::IfEntered);
        if (!mode.entered()) {
            return FailWith("Enable Vendor CMD fail.\r\n", msg::EraseFlashFail, kEraseNotDone, nullptr,
                            [&] { scope.Log("Enable Vendor CMD fail.\n"); });
        }
        erased = MP_SM_FlashErase();
    }
    if (!erased) debug_trace("Erase flash Flash fail\n");
    return ShowEraseResult(erased);
}

bool CFlashInfo::AddressWindow(const UpdateStart& start) const {
    return Link().OnSmBus() && start.chip.quirks.resetAddressWindow;
}

uint32_t CFlashInfo::TakeTagSM(uint8_t* data, uint32_t size, const UpdateStart& start, SavedTag& saved) {
    platform::sleep_ms(1000);
    const uint32_t dwTagAddr = TakeTagForLaterSM(data, size, start, saved);
    if (AddressWindow(start)) MP_SM_SetResetAddr(3, 0, 0);
    return dwTagAddr;
}

uint32_t CFlashInfo::TakeTagForLaterSM(uint8_t* data, uint32_t size, const UpdateStart& start,
                                       SavedTag& saved) {
    const bool bSmBus = Link().OnSmBus();
    std::optional<size_t> tag = FindImageTag(data, size, image_tag_pre_offset(IcSettings()));
    if (bSmBus && start.chip.quirks.tagWithImageInRom) tag.reset();
    if (start.byDisableVerify) tag.reset();
    if (!tag || !tag_mark_at(data + *tag)) return 0;
    const uint32_t dwTagAddr = static_cast<uint32_t>(*tag);
    SaveTag({data, size}, dwTagAddr, Link().TwoByteTag(), saved);
    debug_trace("dwTagAddr=%#x\n", dwTagAddr);
    return dwTagAddr;
}

int CFlashInfo::WriteImageSM(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                             InPlaceTag inPlace) {
    const uint32_t dwFlashAddr = start.dwFlashAddr;
    PostPhase(Phase::Write);
    if (!PullUpIfEnabled()) return 0;
    FlashCommandMode mode(*this, FlashCommandMode::Path::Device, FlashCommandMode::Leave::IfEntered);
    if (!mode.entered()) {
        debug_trace("Enable VDCMD Flash fail\n");
        return FailWith("Enable VDCMD Flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start);
    }
    debug_trace("Enable VDCMD Flash success\n");
    debug_trace("MP_SM_FlashWrite dwFlashAddr=%#x, dwLen=%#x\n", dwFlashAddr, size);
    if (MP_SM_FlashWrite(dwFlashAddr, data, size, true)) return 1;
    // A failed write goes on in mode 3 to the erase of an in-place tag, which
    // leaves the mode itself; no mode 1 in between.
    mode.dismiss();
    debug_trace("Write flash Flash fail\n");
    return FailWith("Write flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start,
                    [&] { DropInPlaceTag(scope, start, false, inPlace); });
}

int CFlashInfo::LeaveToFlashSM(LogScope& scope) {
    PostPhase(Phase::Restart);
    int reset = MP_SM_Reset2Flash();
    debug_trace("MP_SM_Reset2Flash return %d\n", reset);
    scope.Log("MP_SM_Reset2Flash return %d\n", reset);
    if (reset) return 1;
    NoteWhy(kNoRestart);
    m_Failure.Post(msg::ResetDeviceFail);
    return 0;
}

int CFlashInfo::CheckVersionAfterSM() {
    PostPhase(Phase::ReadVersion);
    platform::sleep_ms(kAfterFlashResetMs);
    if (m_hub.m_bSlaveAddrSwitch) {
        MP_CloseDevice();
        // The version read below shows whether the open worked.
        (void)MP_OpenDevice();
        (void)SelectPlainSlave();
        if (m_dwSMBusDLMode) (void)SelectDownloadSlave(static_cast<uint8_t>(m_dwFlashSlaveAddr), 1);
    }
    (void)MP_SM_Enable_VDCMD(1); // as above
    if (MP_SM_CheckVersion()) return 1;
    return FailWith("Check FW version fail.\r\n", msg::CheckFwVersionFail, nullptr);
}

const CFlashInfo::UpdateFamily CFlashInfo::kSmBusFamily = {
    false,
    &CFlashInfo::EraseBeforeWriteSM,
    &CFlashInfo::TakeTagSM,
    &CFlashInfo::WriteImageSM,
    &CFlashInfo::VerifySM,
};

const CFlashInfo::UpdateFamily CFlashInfo::kTwoFlashFamily = {
    false,
    &CFlashInfo::EraseOneFlash7615,
    &CFlashInfo::TakeTagSM,
    &CFlashInfo::WriteOneFlash7615,
    &CFlashInfo::VerifySM,
};

const CFlashInfo::UpdateFamily CFlashInfo::kHubFamily = {
    true,
    &CFlashInfo::EraseBeforeWriteHub,
    &CFlashInfo::TakeTagHub,
    &CFlashInfo::WriteImageHub,
    &CFlashInfo::VerifyAndWriteTagHub,
};

// Erase, write with the tag held back, then verify and write the tag, or let
// the chip check the code CRC. The tag is back in the image on every way out.
int CFlashInfo::UpdateImage(const UpdateFamily& family, LogScope& scope, const UpdateStart& start,
                            uint8_t* data, uint32_t size, std::vector<uint8_t>& readBack) {
    // Cancelled before anything reached the flash: the chip still holds what
    // it ran, so it goes back to it instead of waiting in its ROM loader.
    if (!m_bFlashTouched && IsStopRequested()) {
        if (!start.byDisableReset2Rom) ReturnToFirmware(family.hub);
        return 0;
    }
    m_bFlashTouched = true;
    SavedTag saved;
    ScopedTagRestore restore({data, size}, saved);
    if (!start.byDisableReset2Rom && !(this->*family.erase)(scope)) return 0;
    const uint32_t tagAddr = (this->*family.takeTag)(data, size, start, saved);
    // The tag in place goes out with the image: a transfer that fails must
    // not leave it in front of an image that did not arrive whole.
    const InPlaceTag inPlace = TagWrittenInPlace(data, size);
    {
        ScopedFlag skipBlank(m_bSkipBlankUnits, SkipBlankUnitsAfter(!start.byDisableReset2Rom));
        if (!(this->*family.write)(scope, data, size, start, inPlace)) return 0;
    }
    if (!start.byDisableVerify)
        return (this->*family.verify)(scope, data, size, start, readBack, saved, tagAddr, inPlace);
    return CheckWithoutVerify(scope, data, size, start, readBack, family.hub, inPlace);
}

// The update, then the reset to the flash code and the version check.
int CFlashInfo::FF_UpdateSM(uint8_t* data, uint32_t size) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_UpdateSM");
    const UpdateStart start = FF_UpdateStart(false);
    if (start.byDisableVerify || start.byDisableReset2Rom) ReplanProgress(&start);
    debug_trace("g_checkCRC is %d\n", m_bCheckCRC ? 1 : 0);
    MP_GetEECSPullUpEn();
    {
        UpdatePins pins(*this, m_dwGpioControl != 0);
        std::vector<uint8_t> readBack;
        if (!AllocReadBack(readBack, size)) return 0;
        if (!UpdateImage(kSmBusFamily, scope, start, data, size, readBack)) return 0;
        scope.Log("m_dwEECSPullupEn=%d\n", m_dwEECSPullupEn);
        pins.Done();
    }
    if (!LeaveToFlashSM(scope)) return 0;
    if (start.bCheckVersion && !CheckVersionAfterSM()) return 0;
    return 1;
}

int CFlashInfo::VerifySM(LogScope&, uint8_t* data, uint32_t size, const UpdateStart& start,
                         std::vector<uint8_t>& readBack, const SavedTag& saved, uint32_t tagAddr,
                         InPlaceTag inPlace) {
    const TagTarget target{tagAddr, Link().TwoByteTag(), AddressWindow(start), inPlace};
    return VerifyAndWriteTag(data, size, start, readBack, saved, target);
}

// Read back, compare, write the tag and read it back. The tag is back in the
// image on every way out; a tag that could not be verified erases the flash.
int CFlashInfo::VerifyAndWriteTag(uint8_t* data, uint32_t size, const UpdateStart& start,
                                  std::vector<uint8_t>& readBack, const SavedTag& saved,
                                  const TagTarget& target) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::VerifyAndWriteTag");
    const uint32_t dwFlashAddr = start.dwFlashAddr;
    ScopedTagRestore restore({data, size}, saved);
    PostPhase(Phase::Verify);
    if (!PullUpIfEnabled()) return 0;
    if (!MP_SM_FlashRead(dwFlashAddr, readBack.data(), size, true)) {
        return FailWith("Read flash fail.\r\n", msg::ReadFlashFail, kReadBackStopped, &start,
                        [&] { DropInPlaceTag(scope, start, false, target.inPlace); });
    }
    write_compare_files(m_szCompareDir, {data, size}, readBack, m_Image.file);
    if (std::memcmp(data, readBack.data(), size) != 0) {
        return FailWith("Compare flash code with firmware fail.\r\n", msg::CompareDataFail, kReadBackDiffers,
                        &start, [&] { DropInPlaceTag(scope, start, false, target.inPlace); });
    }
    if (!saved.taken || !saved.Present()) return 1;

    PostPhase(Phase::WriteTag);
    const uint32_t block = target.offset - target.offset % kTagBlockSize;
    // The two-byte write takes the tag from the image: it goes back now.
    RestoreTag({data, size}, saved);
    if (target.window) MP_SM_SetResetAddr(1, block, 0);
    const uint32_t blockAddr = (target.offset + dwFlashAddr) & ~uint32_t{kTagBlockSize - 1};

    int written = PullUpIfEnabled();
    if (written) {
        FlashCommandMode mode(*this);
        written = target.twoBytes ? MP_SM_FlashWrite(target.offset, data + target.offset, 2, false)
                                  : WriteTagBlock(blockAddr, saved);
    }
    if (!written) {
        // Part of the tag may have reached the flash; it must not start from it.
        return FailWith("Write Tag fail.\r\n", msg::WriteTagFail, kTagNotWritten, &start, [&] {
            (void)DropTag(scope, "Write Tag Failed, erase flash return %d\n", start, false, target.offset);
        });
    }

    SavedTag readTag;
    if (target.window) MP_SM_SetResetAddr(2, 0, block);
    int read = PullUpIfEnabled();
    if (read) {
        read = target.twoBytes ? MP_SM_FlashRead(target.offset, readTag.area.data(), 2, false)
                               : MP_SM_FlashRead(blockAddr, readTag.area.data(), kTagBlockSize, false);
    }
    if (read && readTag.area == saved.area) return 1;
    return FailWith(read ? "Tag verify fail.\r\n" : "Read Tag fail.\r\n", msg::WriteTagFail,
                    read ? kTagDiffers : kTagNotRead, &start, [&] {
                        (void)DropTag(scope, "Read Tag Failed, erase flash return %d\n", start, false,
                                      target.offset);
                    });
}

// Each flash of a two-flash chip in its ROM loader: no pull-up, and the vendor
// mode is not asked whether it took.
int CFlashInfo::EraseOneFlash7615(LogScope&) {
    PostPhase(Phase::Erase);
    int erased = 0;
    {
        FlashCommandMode mode(*this);
        erased = MP_SM_FlashErase();
    }
    return ShowEraseResult(erased);
}

int CFlashInfo::WriteOneFlash7615(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                                  InPlaceTag inPlace) {
    PostPhase(Phase::Write);
    int written = 0;
    {
        FlashCommandMode mode(*this);
        written = MP_SM_FlashWrite(start.dwFlashAddr, data, size, true);
    }
    if (written) return 1;
    return FailWith("Write flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start,
                    [&] { DropInPlaceTag(scope, start, false, inPlace); });
}

// Both flashes in turn (external first), then the reset to the flash code.
int CFlashInfo::FF_UpdateSM_7615(uint8_t* data, uint32_t size) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_UpdateSM_7615");
    debug_trace("FF_UpdateSM_7615\n");
    std::vector<uint8_t> readBack;
    if (!AllocReadBack(readBack, size)) return 0;
    ScopeExit flashType([this, old = m_dwFlashType] { m_dwFlashType = old; });
    // Flash address 0, erase and verify always, the tag never dropped.
    const UpdateStart start{};
    for (uint32_t type : {1u, 0u}) {
        m_dwFlashType = type;
        ReplanProgress(&start, true);
        if (!UpdateImage(kTwoFlashFamily, scope, start, data, size, readBack)) return 0;
    }
    m_dwFlashType = 0;
    PostPhase(Phase::Restart);
    const int result = MP_SM_Reset2Flash();
    debug_trace("MP_SM_Reset2Flash Result = %d\n", result);
    if (!result) m_Failure.Post(msg::ResetDeviceFail);
    return result;
}

int CFlashInfo::FF_EraseSM() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_EraseSM");
    PostPhase(Phase::Erase);
    int result = PullUpIfEnabled();
    if (result) {
        FlashCommandMode mode(*this);
        result = MP_SM_FlashErase();
    }
    if (!result) {
        debug_trace("FF_EraseSM -> FlashErase failed\n");
        scope.Log("FF_EraseSM -> FlashErase failed\n");
    }
    return result;
}

template <class ReadFn> int CFlashInfo::ReadIntoSecondary(ReadFn readFlash) {
    m_Image2.data.clear();
    m_Image2.data.shrink_to_fit();
    m_Image2.tag.reset();
    PostPhase(Phase::AskFlashSize);
    std::optional<uint32_t> size = query_flash_code_size(*m_pFlashSizePrompt, IcSettings());
    if (!size) {
        m_Failure.PostAlways(msg::GetCodeSizeFail);
        return 0;
    }
    PostPhase(Phase::Read);
    // Memory is taken as the units arrive: a size the machine cannot hold
    // fails where memory runs out.
    GrowingBuffer buffer(m_Image2.data, *size);
    const int read = readFlash(buffer, *size);
    if (buffer.OutOfMemory()) {
        m_Image2.data.clear();
        m_Image2.data.shrink_to_fit();
        m_Failure.PostAlways(msg::MallocDataFail);
        return 0;
    }
    if (!read || m_Image2.data.size() != *size) {
        m_Failure.PostAlways(msg::ReadFlashFail);
        return 0;
    }
    PostMark(ProgressMark::Done);
    PostToUI(UM_SUCCESS, msg::ReadFlashSucceed);
    return 1;
}

int CFlashInfo::FF_ReadSM() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_ReadSM");
    debug_trace("Change MCU Clock En = %d\n", m_dwChangeMCUClkEnable);
    if (!PullUpIfEnabled()) return 0;
    return ReadIntoSecondary([this](GrowingBuffer& buffer, uint32_t size) {
        if (!MP_SM_SelectFlash()) return 0;
        return MP_SM_FlashReadGrowing(0, buffer, size, true);
    });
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
    } else if (!m_hub.m_byBillboard2) {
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

int CFlashInfo::DownloadAttemptSM(LogScope& scope, int& written) {
    {
        // Entering the ROM loader is not cut in the middle: a cancel meanwhile
        // is seen before the erase, where the chip can go back to its firmware.
        DeferStop defer(*this);
        if (!MP_OpenRomDevice()) return 0;
    }
    // The status read below tells.
    if (m_dwSMBusDLMode) (void)SelectDownloadSlave(static_cast<uint8_t>(m_dwRomSlaveAddr), 1);
    (void)MP_SM_Enable_VDCMD(1); // as above
    uint8_t status[ic_status::kSize] = {};
    const int read = ReadChip(status);
    TraceICStatus(read, status);
    if (!read) {
        MP_CloseDevice();
        return 0;
    }
    uint8_t* data = m_Image.data.data();
    const uint32_t size = static_cast<uint32_t>(m_Image.size());
    if (m_bPD30Mode) {
        scope.Log("DL through PD30\n");
        ReplanProgress(nullptr);
        written = FF_UpdatePD(data, size);
    } else {
        scope.Log("DL through legacy CC or SMBus\n");
        if (Chip().quirks.twoFlashes)
            written = FF_UpdateSM_7615(data, size);
        else
            written = FF_UpdateSM(data, size);
    }
    return 1;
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

int CFlashInfo::FFS_Download() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_Download");
    FailureScope failure(m_Failure);
    TakeRetryCount(scope, "FFS_Download");
    // A mistake in the request costs nothing: refused before the EC or the chip hears of it.
    if (!CheckDownloadRequest()) return 0;
    WriterHold hold(Locks());
    if (!hold) return 0;
    const ProgressPlanScope progress(*this);
    if (!CheckDowngrade()) return 0;
    int result = 0;
    {
        // Left after the close, whatever the download did.
        EcBridge bridge(*this);
        ScopeExit close([this] { MP_CloseDevice(); });
        // Best effort on the way out: the download's result stands either way.
        DownloadSlave slave(*this, nullptr, DownloadSlave::Reopen::First);
        ScopedFlag checkImage(m_bCheckImage);
        if (ECEnteredLogged(bridge, scope)) {
            static const DownloadLines kLines{"Open Device failed\r\n", "Update flash failed\r\n",
                                              ConsoleColor::Default, msg::UpdateFlashSucceed};
            result =
                DownloadWithRetries(kLines, [&](int& written) { return DownloadAttemptSM(scope, written); });
        }
    }
    // An EC that could not be prepared, or a step that failed silently.
    return failure.EndIfSilent(result, msg::DetectDeviceFail);
}

template <class Body> int CFlashInfo::OnRomDevice(const RomFrame& frame, bool& flag, Body body) {
    FailureScope failure(m_Failure);
    if (frame.checksFlashType && !CheckFlashType()) return 0;
    std::optional<WriterHold> writer;
    std::optional<HostPathHold> path;
    const bool held =
        frame.writes ? static_cast<bool>(writer.emplace(Locks())) : static_cast<bool>(path.emplace(Locks()));
    if (!held) return 0;
    // One attempt: its failures are posted.
    m_iRetryCnt = 0;
    int result = 0;
    {
        ScopedFlag on(flag);
        ScopeExit close([this] { MP_CloseDevice(); });
        if (frame.countsHubs) GetHlvHubCount();
        if (MP_OpenRomDevice()) result = body();
    }
    return frame.endsAsLast ? failure.EndAsLast(result, frame.id) : failure.EndIfSilent(result, frame.id);
}

int CFlashInfo::FFS_Erase() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_Erase");
    return OnRomDevice({.writes = true}, m_bErasing, [this] {
        int result = 0;
        {
            DownloadSlave slave(*this, "FFS_Erase");
            result = FF_EraseSM();
        }
        if (result) {
            PostMark(ProgressMark::Done);
            PostToUI(UM_SUCCESS, msg::EraseFlashSucceed);
        } else {
            PostMark(ProgressMark::Cleared);
            m_Failure.PostAlways(msg::EraseFlashFail);
        }
        return result;
    });
}

int CFlashInfo::FFS_Read() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_Read");
    // A failed read ends with its own id, after whatever reason a step gave
    // (a cancelled size question, an open that found no device).
    return OnRomDevice({.id = msg::ReadFlashFail, .endsAsLast = true}, m_bRead, [this] {
        // Mode 1 follows whether mode 3 was taken or not.
        FlashCommandMode mode(*this);
        return FF_ReadSM();
    });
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

int CFlashInfo::FFS_ArgDownload(const std::string& path) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ArgDownload");
    m_bDisTPCPDBefRst2Rom = m_dwCheckStatusEnable == 0;
    m_bDisTPC = false;
    m_bDisPD = false;
    if (!LoadForArgDownload(path)) return 0;
    int result = FFS_Download();
    if (!result) console_print("Update firmware failed\r\n", false, ConsoleColor::Red);
    return result;
}

int CFlashInfo::SaveSecondary(const std::string& path) {
    if (write_file_creating_dirs(path, m_Image2.data)) return 1;
    // The flash was read but nothing reached the file: not a success.
    debug_trace("Cannot write %s\n", path.c_str());
    m_Failure.PostAlways(msg::ReadFlashFail);
    return 0;
}

int CFlashInfo::FFS_ArgRead(const std::string& path) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ArgRead");
    if (!FFS_Read()) return 0;
    return SaveSecondary(path);
}

int CFlashInfo::GetICStatus() {
    LogScope scope(LOG_DEVICE, "CMpFlow4::GetICStatus");
    HostPathHold hold(Locks());
    if (!hold) return 0;
    const bool bOpens = Link().OpensHost(*this);
    if (bOpens && !OpenDeviceTraced()) {
        m_Failure.SetReadFailure(FailureReport::ReadFailure::Open);
        return 0;
    }
    int result = MP_SM_Enable_VDCMD(1);
    uint8_t status[ic_status::kSize] = {};
    if (!result) {
        debug_trace("MP_SM_Enable_VDCMD fail!");
    } else {
        result = MP_GetICStatus(status, ic_status::kSize);
        TraceICStatus(result, status);
        if (result) m_dwFWVersion = (uint32_t{status[ic_status::kFwHigh]} << 8) | status[ic_status::kFwLow];
    }
    if (!result) m_Failure.SetReadFailure(FailureReport::ReadFailure::Read);
    if (bOpens) MP_CloseDevice();
    return result;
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

int CFlashInfo::FFS_ShowFWVersion() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ShowFWVersion");
    return ShowFWVersion([this] { return GetICStatus(); });
}

int CFlashInfo::FFS_ShowStatus() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFS_ShowStatus");
    FailureScope failure(m_Failure);
    m_Failure.SetReadFailure(FailureReport::ReadFailure::None);
    if (DEV_ReadStatus()) {
        char line[160];
        std::snprintf(line, sizeof line, "Status is %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x %#02x",
                      m_Status[0], m_Status[1], m_Status[2], m_Status[3], m_Status[4], m_Status[5],
                      m_Status[6], m_Status[7], m_Status[8]);
        console_print(line, false, ConsoleColor::Red);
        WriteConnectorStatusLog();
        return 1;
    }
    console_print("Current Status is Unknown!", false, ConsoleColor::Red);
    return failure.EndRead(0);
}

// ---------------------------------------------------------------- hub

int CFlashInfo::EraseBeforeWriteHub(LogScope&) {
    PostPhase(Phase::Erase);
    int erased = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        erased = MP_EraseFlash();
    }
    return ShowEraseResult(erased);
}

int CFlashInfo::WriteImageHub(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                              InPlaceTag inPlace) {
    PostPhase(Phase::Write);
    int written = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        written = MP_UpdateFlash(start.dwFlashAddr, data, size);
    }
    if (written) return 1;
    return FailWith("Update flash fail.\r\n", msg::UpdateFlashDataFail, kWriteStopped, &start,
                    [&] { DropInPlaceTag(scope, start, true, inPlace); });
}

int CFlashInfo::VerifyAndWriteTagHub(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                                     std::vector<uint8_t>& readBack, const SavedTag& saved, uint32_t,
                                     InPlaceTag inPlace) {
    if (AddressWindow(start)) MP_SM_SetResetAddr(2, 0, 0);
    PostPhase(Phase::Verify);
    if (!MP_ReadFlash(start.dwFlashAddr, readBack.data(), size)) {
        return FailWith("Read flash fail.\r\n", msg::ReadFlashFail, kReadBackStopped, &start,
                        [&] { DropInPlaceTag(scope, start, true, inPlace); });
    }
    write_compare_files(m_szCompareDir, {data, size}, readBack, m_Image.file);
    if (std::memcmp(data, readBack.data(), size) != 0) {
        return FailWith("Compare flash code with firmware fail.\r\n", msg::CompareDataFail, kReadBackDiffers,
                        &start, [&] { DropInPlaceTag(scope, start, true, inPlace); });
    }
    if (!saved.taken) return 1;
    PostPhase(Phase::WriteTag);
    // The tag goes out from the image: it goes back now.
    RestoreTag({data, size}, saved);
    const uint32_t tagOffset = static_cast<uint32_t>(saved.offset);
    // Into the bank the image went to: at the bare offset it would land in
    // the bank the chip runs from.
    const uint32_t at = start.dwFlashAddr + tagOffset;
    int written = 0;
    {
        FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
        written = MP_UpdateFlashEx(at, data + saved.offset, 2);
    }
    if (!written) {
        // One of the two bytes may have reached the flash.
        return FailWith("Write Tag fail.\r\n", msg::WriteTagFail, kTagNotWritten, &start, [&] {
            (void)DropTag(scope, "Write Tag Failed, erase flash return %d\n", start, true, tagOffset);
        });
    }
    // The two bytes the chip starts from are read back, as the SM-bus flows
    // read their tag block back.
    uint8_t readTag[2] = {0xFF, 0xFF};
    const int read = MP_ReadFlash(at, readTag, sizeof readTag);
    if (read && std::memcmp(readTag, data + saved.offset, sizeof readTag) == 0) return 1;
    return FailWith(
        read ? "Tag verify fail.\r\n" : "Read Tag fail.\r\n", msg::WriteTagFail,
        read ? kTagDiffers : kTagNotRead, &start,
        [&] { (void)DropTag(scope, "Read Tag Failed, erase flash return %d\n", start, true, tagOffset); });
}

int CFlashInfo::LeaveToFlashHub(bool bCheckVersion) {
    if (m_hub.m_byBillboard2) {
        debug_trace("QSK USB BillBoard mode do not need reset to Flash code\n");
        return 1;
    }
    PostPhase(Phase::Restart);
    if (!MP_ResetDev(kResetToFlash)) {
        NoteWhy(kNoRestart);
        m_Failure.Post(msg::ResetDeviceFail);
        return 0;
    }
    if (bCheckVersion) PostPhase(Phase::ReadVersion);
    if (bCheckVersion && !MP_SM_CheckVersion()) {
        return FailWith("Check FW version fail.\r\n", msg::CheckFwVersionFail, nullptr);
    }
    return 1;
}

// The tag's two bytes, held back for the write after the verify.
uint32_t CFlashInfo::TakeTagHub(uint8_t* data, uint32_t size, const UpdateStart& start, SavedTag& saved) {
    std::optional<size_t> tag = FindImageTag(data, size, image_tag_pre_offset(IcSettings()));
    if (start.byDisableVerify) tag.reset();
    if (!tag || !tag_mark_at(data + *tag)) return 0;
    SaveTag({data, size}, *tag, true, saved);
    return static_cast<uint32_t>(*tag);
}

// The update, then the reset to the flash code and the version check.
int CFlashInfo::FF_UpdateEx(uint8_t* data, uint32_t size) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_UpdateEx");
    const UpdateStart start = FF_UpdateStart(true);
    if (start.byDisableVerify || start.byDisableReset2Rom) ReplanProgress(&start);
    {
        UpdatePins pins(*this, m_dwGpioControl != 0);
        debug_trace("g_checkCRC is %d\n", m_bCheckCRC ? 1 : 0);
        std::vector<uint8_t> readBack;
        if (!AllocReadBack(readBack, size)) return 0;
        if (!UpdateImage(kHubFamily, scope, start, data, size, readBack)) return 0;
        pins.Done();
    }
    return LeaveToFlashHub(start.bCheckVersion);
}

int CFlashInfo::DownloadAttemptHub(int& written) {
    {
        DeferStop defer(*this); // as in DownloadAttemptSM
        if (!MP_OpenRomDevice()) return 0;
    }
    console_print("Begin to download firmware to hub.\r\n", false, ConsoleColor::Cyan);
    uint8_t status[ic_status::kSize] = {};
    const int read = MP_GetICStatus(status, ic_status::kSize);
    TraceICStatus(read, status);
    if (!read) {
        MP_CloseDevice();
        return 0;
    }
    written = FF_UpdateEx(m_Image.data.data(), static_cast<uint32_t>(m_Image.size()));
    return 1;
}

int CFlashInfo::FFU_Download() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_Download");
    FailureScope failure(m_Failure);
    TakeRetryCount(scope, "FFU_Download");
    if (!CheckDownloadRequest()) return 0;
    WriterHold hold(Locks());
    if (!hold) return 0;
    const ProgressPlanScope progress(*this);
    if (!CheckDowngrade()) return 0;
    static const DownloadLines kLines{"Open hub to ROM code mode fail.\r\n",
                                      "Download firmware to hub fail.\r\n", ConsoleColor::Red,
                                      msg::FirmwareUpdateSucceed};
    const int result =
        DownloadWithRetries(kLines, [this](int& written) { return DownloadAttemptHub(written); });
    MP_CloseDevice();
    return failure.EndIfSilent(result, msg::DetectDeviceFail);
}

int CFlashInfo::FFU_Erase() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_Erase");
    return OnRomDevice({.writes = true}, m_bErasing, [this] {
        PostPhase(Phase::Erase);
        int result = 0;
        {
            // Mode 1 follows whether mode 3 was taken or not.
            FlashCommandMode mode(*this, FlashCommandMode::Path::Hub);
            result = MP_EraseFlash();
        }
        if (result) {
            PostMark(ProgressMark::Done);
            PostToUI(UM_SUCCESS, msg::EraseFlashSucceed);
        } else {
            m_Failure.PostAlways(msg::EraseFlashFail);
        }
        return result;
    });
}

int CFlashInfo::FFU_Read() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_Read");
    // The hub read takes any flash type.
    return OnRomDevice({.checksFlashType = false, .countsHubs = true}, m_bRead, [this] {
        return ReadIntoSecondary(
            [this](GrowingBuffer& buffer, uint32_t size) { return MP_ReadFlashGrowing(0, buffer, size); });
    });
}

int CFlashInfo::FFU_ShowFWVersion() {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FFU_ShowFWVersion");
    return ShowFWVersion([this] { return DEV_ReadFWVersion(); });
}

int parse_up_data(CMpFlow& device, ImageBuffer& image) {
    if (&image != &device.Image() && &image != &device.ReadBack()) return 0;
    image.tag = find_image_tag(image, device.IcSettings());
    return image.tag ? 1 : 0;
}

} // namespace korvix
