// The device session: the binding it owns, its settings and what the chip
// said, and its steps: device open, the SM-bus download protocol of the ROM
// loader and the embedded-controller bridges. Every device object is one.
//
// Every step returns 1 (or nonzero) for success and 0 for failure; reasons are
// traced, and posted only where a step says so.
#pragma once

#include "report/logger.h"
#include "report/failure_report.h"
#include "report/show_info.h"
#include "flow/chip_quirks.h"
#include "hubaccess/ic_status.h"
#include "flow/image_buffer.h"
#include "hubaccess/hlvfun.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

class Transport;

// The device session: the binding to the hub libraries it owns (with the
// handles and the host path's settings), the settings it was built with, what
// the chip said, the image buffers and the transport; the flow steps (MP_)
// are its operations on the chip.
class CMpFlow : public CShowInfo {
  public:
    explicit CMpFlow(const DeviceSettings& settings = {}) : m_hub(settings) {}
    virtual ~CMpFlow() = default;
    CMpFlow(const CMpFlow&) = delete;
    CMpFlow& operator=(const CMpFlow&) = delete;

    // The binding this session reaches the chip through.
    CHlvFun& Hub() { return m_hub; }
    const CHlvFun& Hub() const { return m_hub; }
    // What the session was built for and with (the binding keeps them).
    uint8_t BusClass() const { return m_hub.BusClass(); }
    CIcTypeIni* IcSettings() const { return m_hub.IcSettings(); }
    using Key = CHlvFun::Key;
    template <Key K> ic_keys::value_t<K> IcKey() const { return m_hub.IcKey<K>(); }
    template <Key K> ic_keys::value_t<K> IcKey(ic_keys::value_t<K> fallback) const {
        return m_hub.IcKey<K>(fallback);
    }
    // The row of the host path this session owns.
    const HostPath& Host() const { return m_hub.Host(); }
    // What the lock of that path is scoped to (CHlvFun::HostPathLockScope);
    // a test may scope it as if a library were loaded.
    virtual std::optional<std::string> HostPathLockScope() const { return m_hub.HostPathLockScope(); }

    // Vendor commands off, hub closed, HID closed; always 1.
    virtual int MP_CloseDevice();

    // ---- device discovery and open
    [[nodiscard]] int MP_OpenDevice();
    int MP_OpenDevice_USB3();
    int MP_OpenDevice_USB2();
    int MP_OpenDevice_USB2_by_speed(uint8_t speed, bool bCheckICStatus, bool bCheckSmbusEnable);
    int MP_OpenDevice_BB();
    int MP_OpenDevice_Hid();
    int MP_OpenDevice_Spb();
    uint8_t GetHlvHubCountWithSpeed(uint8_t speed);
    uint8_t GetHlvHubCount();
    uint8_t GetHlvHubCount_USB2();
    // The device resets MP_ResetDevEx sends.
    enum ResetType : uint32_t {
        kResetSoftware = 0,      // SWReset
        kResetFirmware = 0x21,   // FWReset
        kResetToFlash = 0x22,    // ResetCode (1, 1)
        kResetHubToFlash = 0x23, // the hub's ResetCode (0, 0)
    };
    int MP_ResetDevEx(uint32_t type);
    // Reset with retries, then wait for the device and open it again.
    [[nodiscard]] int MP_ResetDev(uint32_t type);
    // Reset to ROM for the USB device classes.
    [[nodiscard]] int MP_Reset2Rom();

    // ---- SM-bus download protocol
    [[nodiscard]] int MP_GetICStatus(uint8_t* buffer, uint32_t length);
    // A whole IC status read into status, kept as the device's view of the
    // chip until the next read or the close; 0, and nothing kept, when it fails.
    [[nodiscard]] int ReadChip(uint8_t* status);
    const ChipState& Chip() const { return m_chip; }
    int MP_GetEECSPullUpEn();
    int MP_EE_CS_PullUp();
    [[nodiscard]] int MP_SM_Enable_VDCMD(uint8_t mode);
    [[nodiscard]] int MP_SM_Reset2Rom();
    [[nodiscard]] int MP_SetDLSlaveAddr(uint8_t mode, uint8_t address);
    [[nodiscard]] int MP_SetDLMode(uint8_t mode, uint8_t romSlaveAddr);
    int MP_SM_SelectFlash(); // always 1
    [[nodiscard]] int MP_SM_FlashErase();
    [[nodiscard]] int MP_SM_FlashWrite(uint32_t address, const uint8_t* data, uint32_t length,
                                       bool bShowProgress);
    [[nodiscard]] int MP_SM_FlashRead(uint32_t address, uint8_t* buffer, uint32_t length, bool bShowProgress);
    // The same read into a buffer that grows unit by unit; 0 also when memory
    // ran out (the buffer tells).
    [[nodiscard]] int MP_SM_FlashReadGrowing(uint32_t address, GrowingBuffer& out, uint32_t length,
                                             bool bShowProgress);
    [[nodiscard]] int MP_SM_FlashWriteUnit(uint32_t address, const uint8_t* data, uint32_t length);
    [[nodiscard]] int MP_SM_FlashReadUnit(uint32_t address, uint8_t* buffer, uint32_t length);
    // The flash's code banks: 128 KiB each, the area the code CRC check covers.
    static constexpr uint32_t kCodeBankSize = 0x20000;
    // What the chip's code CRC check said: valid (it answered 2), not valid
    // (any other answer), or nothing: the path has no such check (CC), the
    // call failed, or the area is not a code bank (at 0 or kCodeBankSize, of
    // kCodeBankSize bytes).
    enum class CrcAnswer { Valid, NotValid, None };
    [[nodiscard]] CrcAnswer MP_CheckCodeCRCValid(uint8_t kind, uint32_t address, uint32_t length,
                                                 uint8_t slave);
    [[nodiscard]] int MP_SM_Reset2Flash();
    // (image[0x7F3E] << 8) | image[0x7F3D]; 0 without an image that long.
    uint16_t MP_GetFWVersionFromFWBin();
    [[nodiscard]] int MP_SM_CheckVersion();
    // The download slave address, set by these two and put back by the third
    // (DownloadSlave in flow/scoped_steps.h holds it for a scope).
    // With the slave address switch the chip answers at its plain slave
    // address again (1 without the switch).
    int SelectPlainSlave();
    // The chip's download slave address: named by the download mode (mode)
    // behind the switch, else set.
    int SelectDownloadSlave(uint8_t address, uint8_t mode);
    // Puts it back after a ROM open that set it: the download mode first where
    // it was set. who starts the failure's trace (none without it). With
    // reopenFirst and the switch, the device is closed, given 3000 ms and
    // opened again before. The last call's result.
    int LeaveDownloadSlave(const char* who, bool reopenFirst = false);
    // Writes length zero bytes at address with the flash-tag vendor mode.
    [[nodiscard]] int MP_EraseFlashTag(uint32_t address, uint32_t length);
    // Where the host path has a status read. *pLength: the buffer's capacity on entry, the reply's length on
    // return.
    int MP_SM_GetStatus(uint8_t* buffer, uint32_t* pLength);
    int MP_SM_GetConnectStatus(uint8_t* buffer, uint32_t* pLength);
    // flags bit 0: first to 0xABDA and 0xABDE; bit 1: second to 0xABE8. Always 1.
    int MP_SM_SetResetAddr(uint8_t flags, uint32_t first, uint32_t second);
    int MP_SetGpio(uint8_t pin, uint8_t level); // always 1

    // The "Check IC PID" comparison with the product id in the IC status, both
    // byte orders, revision nibble ignored; lines go to the caller's log scope.
    // A mismatch is shown (console line in red, else a message box) and gives 0.
    [[nodiscard]] int CheckICPid(LogScope& scope, bool bConsole);

    // ---- embedded-controller bridges
    [[nodiscard]] int MP_EC_Init();
    int MP_EC_Uninit(); // always 1
    // The T907 EC preparation run before a T907 Billboard open.
    void MP_T907ECPrepare();

    // What the last operations left for the caller to show.
    uint32_t FwVersion() const { return m_dwFWVersion; }
    const std::array<uint8_t, 32>& LastStatus() const { return m_Status; }
    const std::array<uint8_t, 32>& LastConnectStatus() const { return m_ConnectStatus; }
    uint32_t SlaveAddr() const { return m_dwSlaveAddr; }
    const ImageBuffer& Image() const { return m_Image; }     // the file to write
    const ImageBuffer& ReadBack() const { return m_Image2; } // what was read, or a second file
    static constexpr size_t kHubTableSize = 8;

    // The transport to the chip, chosen from the bus class, the host path and
    // the hub's slave address switch.
    const Transport& Link() const;
    uint8_t Slave() const { return static_cast<uint8_t>(m_dwSlaveAddr); }
    // Runs the pull-up when it is enabled; 0 (traced) when it fails.
    int PullUpIfEnabled();
    // Polls the IC status until the ROM loader answers; 0 when it never does.
    int WaitForRomLoader(uint8_t* s);
    // Closes, waits and opens again after a reset; 0 after 20 failed opens.
    int ReopenAfterReset(uint32_t firstWaitMs, uint32_t secondWaitMs);

  protected:
    friend struct FieldAccess; // the tests' view of the fields
    // The transports are this device's own steps.
    friend class LegacyTransport;
    friend class CcTransport;
    friend class HubTransport;
    friend class SmbusHubTransport;
    friend class PlainHubTransport;

    CHlvFun m_hub; // the binding, its handles and the host path's settings

    // ---- device settings (IC setting file keys; defaults as the SM-bus device sets them).
    // SmbusHostType, EC variant, T907 idle times, ITE delay, PCH location, bridge,
    // billboard flags and the slave address switch flag are the binding's.
    uint32_t m_dwCheckStatusEnable = 0;
    uint32_t m_dwChangeMCUClkEnable = 0;
    uint32_t m_dwChangeMCUClkValue = 0;
    uint32_t m_dwSMBusDLMode = 0;
    uint32_t m_dwRomSlaveAddr = 0xD4;
    uint32_t m_dwFlashSlaveAddr = 0xD4;
    uint32_t m_dwSlaveAddr = 0xD4;
    uint32_t m_dwFlashType = 1;
    uint32_t m_dwGpioControl = 0;
    uint32_t m_dwIcPid = 0;
    uint32_t m_dwCheckIcPid = 0;
    int m_iRetryCnt = 0; // retries left in the running operation
    // Which failure the running operation posts, and whether (by m_iRetryCnt).
    FailureReport m_Failure{*this, m_iRetryCnt};

    // Options of the reset to ROM.
    bool m_bDisTPCPDBefRst2Rom = false;
    bool m_bDisTPC = false;
    bool m_bDisPD = false;
    uint32_t m_dwEECSPullupEn = 0;

    // Chosen by the ROM open from the hub status.
    uint32_t m_dwWriteUnit = 256;
    uint32_t m_dwReadUnit = 16;
    bool m_bPD30Mode = false;
    bool m_bRead = false;    // a read runs
    bool m_bErasing = false; // an erase runs
    // Set by an update around its image write when the whole flash was just
    // erased: a write unit of 0xFF bytes only is in the flash already and is
    // not sent. The read-back still covers it.
    bool m_bSkipBlankUnits = false;

    uint32_t m_dwFWVersion = 0;
    std::array<uint8_t, 32> m_Status{};
    std::array<uint8_t, 32> m_ConnectStatus{};

    ImageBuffer m_Image;  // the file to write
    ImageBuffer m_Image2; // what was read from the chip, or a second file

    // Filled by the counting walks: the first eight hubs of the wanted speed.
    std::array<uint32_t, kHubTableSize> m_dwHubAddrCheckSum{};
    std::array<uint32_t, kHubTableSize> m_dwHubIndex{};
    // Handles met by the USB2 hub count.
    std::vector<HLV_HANDLE> m_HubHandleList;
    ChipState m_chip; // what the last IC status read said

    // Phases of MP_SM_Reset2Rom. s: the IC status buffer the phases share.
    // True when the IC settings or the chip's status say no reset is needed.
    bool Reset2RomSkipped(LogScope& scope, uint8_t* s);
    // Posts the progress of a unit (doneBytes of totalBytes in span; sent
    // false for a unit left out) and shows it on the console line.
    void ShowFlashProgress(UnitSpan span, uint64_t doneBytes, uint64_t totalBytes, bool sent);
    // The unit walk of the SM-bus flash write and read: whole units of the
    // write unit size, each after the pull-up, with progress in span; then the remainder in one more unit
    // call, whose result is the walk's. unit(offset, length) moves one unit. With blankSource, a unit whose
    // bytes there are all 0xFF is not moved.
    int FlashUnits(LogScope& scope, const char* unitFailFormat, uint32_t length, bool bShowProgress,
                   UnitSpan span, const std::function<int(uint32_t offset, uint32_t length)>& unit,
                   const uint8_t* blankSource = nullptr);
    // Opens hub index and reads its speed; 0 when either fails (the hub is
    // closed again when only the speed query failed).
    int OpenWithSpeed(uint32_t index, uint8_t* speed);
    // The counting walk over every hub the library opens: counts those whose
    // speed is wanted and records the first eight (and, when asked, every
    // handle). name starts its trace lines.
    uint8_t CountHubs(const char* name, const std::function<bool(uint8_t speed)>& wanted, bool keepHandles);
};

} // namespace korvix
