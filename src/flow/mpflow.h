// The flow object: device open, the SM-bus download protocol and the memory
// operations, on top of the hub library binding. Every device object is one.
#pragma once

#include "app/show_info.h"
#include "flow/image_buffer.h"

#include <array>
#include <cstdint>

namespace korvix {

class CMpFlow : public CShowInfo {
public:
    virtual ~CMpFlow() = default;

    // Closes what the open step opened.
    virtual int MP_CloseDevice();

    // Device settings (IC setting file keys; defaults as the SM-bus device sets them).
    uint32_t SmbusHostType = 0;
    uint32_t m_dwVDMEnable = 0;
    uint32_t m_dwCheckStatusEnable = 0;
    uint32_t m_dwChangeMCUClkEnable = 0;
    uint32_t m_dwChangeMCUClkValue = 0;
    uint32_t m_dwSMBusDLMode = 0;
    uint32_t m_dwRomSlaveAddr = 0xD4;
    uint32_t m_dwFlashSlaveAddr = 0xD4;
    uint32_t m_dwSlaveAddr = 0xD4;
    uint32_t m_dwFlashType = 1;
    uint8_t m_byPchBus = 0;
    uint8_t m_byPchDev = 31;
    uint8_t m_byPchFunc = 3;
    uint32_t m_dwGpioControl = 0;
    uint32_t m_dwT907IdleTime = 0;
    uint32_t m_dwT907ProtocolIdleTime = 0;
    uint32_t m_dwIcPid = 0;
    uint32_t m_dwCheckIcPid = 0;
    int m_iRetryCnt = 0;

    // Set by the bus type choice.
    uint8_t m_byECVariant = 0;
    uint8_t m_byPchBridge = 0;
    uint32_t m_dwBridgeAddr = 0;
    uint8_t m_byBillboard1 = 0;
    uint8_t m_byBillboard2 = 0;
    uint32_t m_dwITEDelay = 0;

    // Chosen by the ROM open from the hub status.
    uint32_t m_dwWriteUnit = 256;
    uint32_t m_dwReadUnit = 16;
    bool m_bPD30Mode = false;
    bool m_bSlaveAddrSwitch = false;
    bool m_bReading = false;
    bool m_bErasing = false;

    uint32_t m_dwFWVersion = 0;
    std::array<uint8_t, 32> m_Status{};
    std::array<uint8_t, 32> m_ConnectStatus{};

    ImageBuffer m_Image;  // the file to write
    ImageBuffer m_Image2; // what was read from the chip, or a second file
};

} // namespace korvix
