// Memory operations on the hub flash (chunked, retried, cancellable), and the
// ROM device open of the USB device classes.
#pragma once

#include "flow/mpflow.h"

namespace korvix {

class CMpFlow2 : public CMpFlow {
  public:
    using CMpFlow::CMpFlow;

    [[nodiscard]] virtual int MP_EraseFlash();
    [[nodiscard]] virtual int MP_ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length);
    // The same read into a buffer that grows chunk by chunk; 0 also when
    // memory ran out (the buffer tells).
    [[nodiscard]] int MP_ReadFlashGrowing(uint32_t address, GrowingBuffer& out, uint32_t length);

    [[nodiscard]] int MP_UpdateFlash(uint32_t address, const uint8_t* data, uint32_t length);
    [[nodiscard]] int MP_ReadFlashEx(uint32_t address, uint8_t* buffer, uint32_t length);
    [[nodiscard]] int MP_WriteFlashEx(uint32_t address, const uint8_t* data, uint32_t length);
    [[nodiscard]] int MP_UpdateFlashEx(uint32_t address, const uint8_t* data, uint32_t length);

  protected:
    // "Flash BlockSize", or 256 with the EE-CS pull-up.
    uint32_t FlashChunkSize() const;

    enum class TryResult { Done, Failed, PullUpFailed };
    // Up to three tries 128 ms apart, each after the pull-up when it is
    // enabled; the dialog's Stop ends them.
    TryResult TryThreeTimes(const std::function<int()>& transfer);
    // Chunks of FlashChunkSize with cancel checks and progress in span; chunk(offset, length) moves one. With
    // blankSource, a chunk whose bytes there are all 0xFF is not moved.
    int TransferChunks(uint32_t length, UnitSpan span,
                       const std::function<int(uint32_t offset, uint32_t length)>& chunk,
                       const uint8_t* blankSource = nullptr);
};

class CMpFlow4 : public CMpFlow2 {
  public:
    using CMpFlow2::CMpFlow2;

    // Open, optional chip identity check, reset to ROM, optional MCU clock change.
    [[nodiscard]] virtual int MP_OpenRomDevice();

  protected:
    // Phases of the ROM open; each posts its failure on the last attempt and
    // leaves its step's result in result when the step runs.
    [[nodiscard]] int EnterRomIfRunning(LogScope& scope, int& result);
    [[nodiscard]] int ChangeClockForWrite(LogScope& scope, int& result);
};

} // namespace korvix
