// Helpers shared by the flash leaves' sources, and the frames of CFlashInfo
// that both families run their steps in.
#pragma once

#include "device/flashinfo.h"
#include "flow/mpflow.h"
#include "flow/scoped_steps.h"
#include "settings/ictypeini.h"

#include <cstdint>

namespace korvix::detail {

// The flash address of a chip that runs from an alternate bank.
inline uint32_t bank_flash_address(const uint8_t* status) {
    return static_cast<uint32_t>(0x10 - status[ic_status::kBank]) << 13;
}

// "Current FwVersion is (major.minor)!" in red.
void print_fw_version(uint32_t version);

} // namespace korvix::detail

namespace korvix {

// Why a step failed, in the operator's words.
inline constexpr const char* kEraseNotDone = "the chip did not complete the erase";
inline constexpr const char* kWriteStopped = "the device stopped answering during the write";
inline constexpr const char* kReadBackStopped = "the device stopped answering during the read-back";
inline constexpr const char* kReadBackDiffers = "the flash read back differs from the image";
inline constexpr const char* kTagNotWritten = "the tag could not be written";
inline constexpr const char* kTagNotRead = "the tag could not be read back";
inline constexpr const char* kTagDiffers = "the tag read back differs from the one written";
inline constexpr const char* kNoRestart = "the chip did not come back after its reset to the flash code";

// Erase, write with the tag held back, then verify and write the tag, or let
// the chip check the code CRC. The tag is back in the image on every way out.
template <class Leaf>
int CFlashInfo::UpdateImage(Leaf& leaf, const UpdateFamily<Leaf>& family, LogScope& scope,
                            const UpdateStart& start, uint8_t* data, uint32_t size,
                            std::vector<uint8_t>& readBack) {
    // Cancelled before anything reached the flash: the chip still holds what
    // it ran, so it goes back to it instead of waiting in its ROM loader.
    if (!m_bFlashTouched && IsStopRequested()) {
        if (!start.byDisableReset2Rom) ReturnToFirmware(family.hub);
        return 0;
    }
    m_bFlashTouched = true;
    SavedTag saved;
    ScopedTagRestore restore({data, size}, saved);
    if (!start.byDisableReset2Rom && !(leaf.*family.erase)(scope)) return 0;
    const uint32_t tagAddr = (leaf.*family.takeTag)(data, size, start, saved);
    // The tag in place goes out with the image: a transfer that fails must
    // not leave it in front of an image that did not arrive whole.
    const InPlaceTag inPlace = TagWrittenInPlace(data, size);
    {
        ScopedFlag skipBlank(m_bSkipBlankUnits, SkipBlankUnitsAfter(!start.byDisableReset2Rom));
        if (!(leaf.*family.write)(scope, data, size, start, inPlace)) return 0;
    }
    if (!start.byDisableVerify)
        return (leaf.*family.verify)(scope, data, size, start, readBack, saved, tagAddr, inPlace);
    return CheckWithoutVerify(scope, data, size, start, readBack, family.hub, inPlace);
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

template <class Body> int CFlashInfo::OnDownload(LogScope& scope, const char* operation, Body body) {
    FailureScope failure(m_Failure);
    TakeRetryCount(scope, operation);
    // A mistake in the request costs nothing: refused before the EC or the chip hears of it.
    if (!CheckDownloadRequest()) return 0;
    WriterHold hold(Locks());
    if (!hold) return 0;
    const ProgressPlanScope progress(*this);
    if (!CheckDowngrade()) return 0;
    return failure.EndIfSilent(body(), msg::DetectDeviceFail);
}

} // namespace korvix
