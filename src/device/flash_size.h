// The code size query of the flash reads: the flash size question, proposed
// from and written back to "Flash CodeSize" of the loaded IC settings.
#pragma once

#include <cstdint>
#include <optional>

namespace korvix {

class CUserIni4;

// Asks the user; tests put their own in place.
class FlashSizePrompt {
  public:
    virtual ~FlashSizePrompt() = default;
    // The answer in KiB on OK, none on Cancel.
    virtual std::optional<uint32_t> Ask(uint32_t proposedKiB) = 0;
};

// The platform's question (a dialog on Windows, the console elsewhere).
FlashSizePrompt& system_flash_size_prompt();

// What the question offers for a chip whose size nothing states.
inline constexpr uint32_t kUnknownFlashKiB = 256;

class CDlgFlashCodeSize {
  public:
    // Proposes "Flash CodeSize" >> 10, or kUnknownFlashKiB where that is 0 (no
    // entry, or under 1 KiB); 128 without settings.
    explicit CDlgFlashCodeSize(CUserIni4* ini);
    // True on OK; then "Flash CodeSize" := value << 10 in the loaded settings.
    bool DoModal(FlashSizePrompt& prompt);

    uint32_t m_dwValue = 128; // KiB

  private:
    CUserIni4* m_ini;
};

// Shows the question every time; the size in bytes on OK. An answer of 0 or
// one whose byte count does not fit 32 bits is refused like Cancel.
std::optional<uint32_t> query_flash_code_size(FlashSizePrompt& prompt, CUserIni4* ini);

} // namespace korvix
