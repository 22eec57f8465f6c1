// The tests' view of a device object's own fields. The program sets them only
// through the device's operations (DeviceChoice, the opens, the flows); a test
// reaches them here to put a device in a state or to see what a step left:
// fields(device).m_dwSlaveAddr. Each view holds references into the device.
#pragma once

#include "device/flashinfo.h"
#include "flow/mpflow.h"
#include "hubaccess/hlvfun.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

struct FieldAccess {
    struct Lib {
        platform::DynLib& m_hHalHubLib;
        platform::DynLib& m_hVoDided;
        HLV_HANDLE& m_hHub;
        bool& m_bDummyOpen;
        HLV_HANDLE& m_hHid;
        HubAccessTable& m_Hlv;
    };
    struct Hlv : Lib {
        uint32_t& SmbusHostType;
        uint8_t& m_byECVariant;
        uint32_t& m_dwT907IdleTime;
        uint32_t& m_dwT907ProtocolIdleTime;
        uint32_t& m_dwITEDelay;
        uint8_t& m_byPchBus;
        uint8_t& m_byPchDev;
        uint8_t& m_byPchFunc;
        uint8_t& m_byPchBridge;
        uint32_t& m_dwBridgeAddr;
        uint8_t& m_byBillboard1;
        uint8_t& m_byBillboard2;
        bool& m_bSlaveAddrSwitch;
    };
    struct Flow : Hlv {
        uint32_t& m_dwCheckStatusEnable;
        uint32_t& m_dwChangeMCUClkEnable;
        uint32_t& m_dwChangeMCUClkValue;
        uint32_t& m_dwSMBusDLMode;
        uint32_t& m_dwRomSlaveAddr;
        uint32_t& m_dwFlashSlaveAddr;
        uint32_t& m_dwSlaveAddr;
        uint32_t& m_dwFlashType;
        uint32_t& m_dwGpioControl;
        uint32_t& m_dwIcPid;
        uint32_t& m_dwCheckIcPid;
        int& m_iRetryCnt;
        bool& m_bDisTPCPDBefRst2Rom;
        bool& m_bDisTPC;
        bool& m_bDisPD;
        uint32_t& m_dwEECSPullupEn;
        uint32_t& m_dwWriteUnit;
        uint32_t& m_dwReadUnit;
        bool& m_bPD30Mode;
        bool& m_bRead;
        bool& m_bErasing;
        bool& m_bSkipBlankUnits;
        uint32_t& m_dwFWVersion;
        std::array<uint8_t, 32>& m_Status;
        std::array<uint8_t, 32>& m_ConnectStatus;
        ImageBuffer& m_Image;
        ImageBuffer& m_Image2;
        std::array<uint32_t, CMpFlow::kHubTableSize>& m_dwHubAddrCheckSum;
        std::array<uint32_t, CMpFlow::kHubTableSize>& m_dwHubIndex;
        std::vector<HLV_HANDLE>& m_HubHandleList;
    };
    struct Flash : Flow {
        FlashSizePrompt*& m_pFlashSizePrompt;
        std::string& m_szCompareDir;
    };

    static Lib of(CHubLibExternalUse& d) {
        return {d.m_hHalHubLib, d.m_hVoDided, d.m_hHub, d.m_bDummyOpen, d.m_hHid, d.m_Hlv};
    }
    static Hlv of(CHlvFun& d) {
        return {of(d.m_lib),
                d.SmbusHostType,
                d.m_byECVariant,
                d.m_dwT907IdleTime,
                d.m_dwT907ProtocolIdleTime,
                d.m_dwITEDelay,
                d.m_byPchBus,
                d.m_byPchDev,
                d.m_byPchFunc,
                d.m_byPchBridge,
                d.m_dwBridgeAddr,
                d.m_byBillboard1,
                d.m_byBillboard2,
                d.m_bSlaveAddrSwitch};
    }
    static Flow of(CMpFlow& d) {
        return {of(d.m_hub),
                d.m_dwCheckStatusEnable,
                d.m_dwChangeMCUClkEnable,
                d.m_dwChangeMCUClkValue,
                d.m_dwSMBusDLMode,
                d.m_dwRomSlaveAddr,
                d.m_dwFlashSlaveAddr,
                d.m_dwSlaveAddr,
                d.m_dwFlashType,
                d.m_dwGpioControl,
                d.m_dwIcPid,
                d.m_dwCheckIcPid,
                d.m_iRetryCnt,
                d.m_bDisTPCPDBefRst2Rom,
                d.m_bDisTPC,
                d.m_bDisPD,
                d.m_dwEECSPullupEn,
                d.m_dwWriteUnit,
                d.m_dwReadUnit,
                d.m_bPD30Mode,
                d.m_bRead,
                d.m_bErasing,
                d.m_bSkipBlankUnits,
                d.m_dwFWVersion,
                d.m_Status,
                d.m_ConnectStatus,
                d.m_Image,
                d.m_Image2,
                d.m_dwHubAddrCheckSum,
                d.m_dwHubIndex,
                d.m_HubHandleList};
    }
    static Flash of(CFlashInfo& d) {
        return {of(static_cast<CMpFlow&>(d)), d.m_pFlashSizePrompt, d.m_szCompareDir};
    }
};

// The view of the most derived of the classes above.
template <class Device> auto fields(Device& device) {
    return FieldAccess::of(device);
}

} // namespace korvix
