#include "device/flash_size.h"

#include "report/logger.h"
#include "platform/prompt.h"
#include "settings/userini.h"

namespace korvix {

namespace {
class SystemFlashSizePrompt : public FlashSizePrompt {
  public:
    std::optional<uint32_t> Ask(uint32_t proposedKiB) override {
        return platform::ask_flash_size(proposedKiB);
    }
};
} // namespace

FlashSizePrompt& system_flash_size_prompt() {
    static SystemFlashSizePrompt prompt;
    return prompt;
}

CDlgFlashCodeSize::CDlgFlashCodeSize(CUserIni4* ini) : m_ini(ini) {
    if (m_ini) {
        uint32_t bytes = 0;
        m_ini->GetFlashCodeSize(&bytes);
        m_dwValue = bytes >> 10;
    }
    // 0 reads nothing: a chip of unknown size is offered the usual flash.
    if (m_dwValue == 0) m_dwValue = kUnknownFlashKiB;
}

bool CDlgFlashCodeSize::DoModal(FlashSizePrompt& prompt) {
    std::optional<uint32_t> answer = prompt.Ask(m_dwValue);
    if (!answer) return false;
    m_dwValue = *answer;
    // A size that does not fit 32 bits in bytes is not written back wrapped.
    if (m_ini && m_dwValue <= (0xFFFFFFFFu >> 10)) m_ini->SetFlashCodeSize(m_dwValue << 10);
    return true;
}

std::optional<uint32_t> query_flash_code_size(FlashSizePrompt& prompt, CUserIni4* ini) {
    CDlgFlashCodeSize dlg(ini);
    if (!dlg.DoModal(prompt)) return std::nullopt;
    // Zero bytes reads nothing, and sizes from 4 GiB up wrap; neither is a flash.
    if (dlg.m_dwValue == 0 || dlg.m_dwValue > (0xFFFFFFFFu >> 10)) {
        debug_trace("Flash code size %u KiB refused\n", dlg.m_dwValue);
        return std::nullopt;
    }
    return dlg.m_dwValue << 10;
}

} // namespace korvix
