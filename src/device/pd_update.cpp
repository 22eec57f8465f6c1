// The USB PD 3.0 firmware update through the CC tool: the controller takes
// and validates the image itself, so there is no ROM mode and no tag step.
#include "device/flashinfo.h"

#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"

#include <cstdio>

namespace korvix {

int CFlashInfo_SM::FF_UpdatePD(const uint8_t* data, uint32_t size) {
    LogScope scope(LOG_DEVICE, "CFlashInfo::FF_UpdatePD");
    // The controller runs its firmware until it has validated a new one: a
    // cancel before the transfer leaves it as it was.
    if (IsStopRequested()) return 0;
    if (!m_hub.HH_PD3GetFWID()) {
        debug_trace("FF_UpdatePD GetFWID failed\n");
        return FailWith("GetFWID fail.\r\n", msg::GetFwIdFail, nullptr, nullptr, {}, PostWhen::Always);
    }
    PostMark(ProgressMark::PdIdRead);

    const uint8_t init[8] = {};
    if (!m_hub.HH_PD3PDFUInit(init, sizeof init)) {
        debug_trace("FF_UpdatePD PDFUInit failed\n");
        return FailWith("PDFUInit fail.\r\n", msg::PdfuInitFail, nullptr, nullptr, {}, PostWhen::Always);
    }
    PostMark(ProgressMark::PdInitiated);
    PostPhase(Phase::Write);

    const uint32_t block = m_dwReadUnit ? m_dwReadUnit : 4096;
    const uint32_t blocks = size / block;
    int sent = 1;
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint32_t offset = i * block;
        if (!m_hub.HH_PD3PDFUData(offset, data + offset, block)) {
            scope.Log("PDFUData Addr=%#x failed\n", offset);
            sent = 0;
            break;
        }
        const uint32_t percent = PostUnit(UnitSpan::PdWrite, uint64_t{i + 1} * block, size);
        char line[64];
        std::snprintf(line, sizeof line, "Update flash code complete %u%%", percent);
        console_print(line + TimeLeftSuffix() + ".", true);
    }
    if (sent) {
        // The rest, or the whole of an image shorter than one block, in one short block.
        const uint32_t rest = size % block;
        const uint32_t offset = blocks * block;
        if (rest && !m_hub.HH_PD3PDFUData(offset, data + offset, rest)) {
            scope.Log("PDFUData Addr=%#x failed\n", offset);
            sent = 0;
        }
        PostProgress(ProgressNote(mark_percent(ProgressMark::PdDataSent), sent ? size : offset, size));
    }
    if (!sent || size == 0) {
        debug_trace("FF_UpdatePD PDFUData failed\n");
        return FailWith("PDFUData fail.\r\n", msg::PdfuDataFail, nullptr, nullptr, {}, PostWhen::Always);
    }

    PostPhase(Phase::Verify);
    if (!m_hub.HH_PD3PDFUValidate()) {
        debug_trace("FF_UpdatePD PDFUValidate failed\n");
        return FailWith("PDFUValidate fail.\r\n", msg::PdfuValidateFail, nullptr, nullptr, {},
                        PostWhen::Always);
    }

    // The controller restarted into what it validated: it must answer for
    // its firmware again, and the version it now runs is read for the record.
    PostPhase(Phase::ReadVersion);
    if (!m_hub.HH_PD3GetFWID()) {
        debug_trace("FF_UpdatePD GetFWID after PDFUValidate failed\n");
        return FailWith("GetFWID fail.\r\n", msg::GetFwIdFail, nullptr, nullptr, {}, PostWhen::Always);
    }
    // A restart turns the vendor commands off; the status read below tells.
    (void)MP_SM_Enable_VDCMD(1);
    uint8_t status[ic_status::kSize] = {};
    if (!ReadChip(status)) scope.Log("No IC status after the PD firmware update\n");
    return 1;
}

} // namespace korvix
