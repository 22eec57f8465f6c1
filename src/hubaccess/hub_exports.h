// exports: final
// Every export of the three outside hub access libraries, in binding order.
//
// Each entry is X(return type, name, (parameter declarations), (parameter names)).
// Expand the lists for typedefs, the binding table, the binding loop, and the
// simulator's definitions and trace lines.
//
// Result conventions: HalHubLib returns 0 for success (Open calls return a
// handle, 0 fails); VoDided returns nonzero for success; ITI2C_WMIInit returns 0
// for success and ITI2C_ReadB the register's byte.
//
// Buffers going to the device are const; buffers coming back are sized by the
// length argument next to them. The two variable-length reads
// (MvHub_ECSmbusBlockIn7_2, MvSpb_BlockIn2) take *dataLength as the buffer's
// capacity on entry and set it to the length received.
#pragma once

#include <cstdint>

// The libraries use __stdcall on 32-bit Windows and the default convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define HLVAPI __stdcall
#else
#define HLVAPI
#endif

// Hub and HID handles; 0 means none.
typedef uintptr_t HLV_HANDLE;

// clang-format off

// HalHubLib
#define KORVIX_HALHUB_EXPORTS(X) \
    X(HLV_HANDLE, MvHub_Open2, (uint32_t* index), (index)) \
    X(int, MvHub_Close, (HLV_HANDLE hub), (hub)) \
    X(int, MvHub_SendDescriptorRequest, (HLV_HANDLE hub, uint8_t type, uint8_t index, uint8_t* buffer, uint32_t length), (hub, type, index, buffer, length)) \
    X(int, MvHub_SWReset, (HLV_HANDLE hub), (hub)) \
    X(int, MvHub_FWReset, (HLV_HANDLE hub, uint8_t flags), (hub, flags)) \
    X(int, MvHub_ResetCode, (HLV_HANDLE hub, uint8_t reset, uint8_t reconnect), (hub, reset, reconnect)) \
    X(int, MvHub_WriteFlash2, (HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_ReadFlash2, (HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_EraseFlash2, (HLV_HANDLE hub, uint8_t flashType, uint32_t timeoutMs), (hub, flashType, timeoutMs)) \
    X(int, MvHub_VdCmdEnable, (HLV_HANDLE hub, uint8_t on), (hub, on)) \
    X(int, MvHub_Status, (HLV_HANDLE hub, uint8_t* buffer, uint32_t length), (hub, buffer, length)) \
    X(int, MvHub_Speed, (HLV_HANDLE hub, uint8_t* speed), (hub, speed)) \
    X(int, MvHub_PortStatus, (HLV_HANDLE hub, uint8_t port, uint8_t* buffer, uint32_t length), (hub, port, buffer, length)) \
    X(int, MvHub_GetLocation, (HLV_HANDLE hub, char* buffer, uint32_t length), (hub, buffer, length)) \
    X(int, MvMultiHub_Open, (uint32_t* count), (count)) \
    X(int, MvMultiHub_TurnOffSS, (uint32_t index), (index)) \
    X(int, MvHub_ReadMem, (HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_WriteMem, (HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_CtlPipeOut, (HLV_HANDLE hub, uint8_t request, uint16_t value, uint16_t index, const uint8_t* buffer, uint32_t length), (hub, request, value, index, buffer, length)) \
    X(int, MvHub_CtlPipeIn, (HLV_HANDLE hub, uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint32_t length), (hub, request, value, index, buffer, length)) \
    X(int, MvHub_CtlPipeNoDataOut, (HLV_HANDLE hub, uint8_t request, uint16_t value, uint16_t index), (hub, request, value, index)) \
    X(int, MvHub_GetVendorSetting, (HLV_HANDLE hub, uint8_t* buffer, uint32_t length), (hub, buffer, length)) \
    X(int, MvHub_ReadEEPROM, (HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_WriteEEPROM, (HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_WriteEfuse, (HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_ReadEfuse, (HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_GetAddrCheckSum, (HLV_HANDLE hub, uint32_t* checksum), (hub, checksum)) \
    X(int, MvHub_SmbusBlockOut, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t delayMs), (slave, command, value16, buffer, length, delayMs)) \
    X(int, MvHub_SmbusBlockIn, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t delayMs), (slave, command, value16, buffer, length, delayMs)) \
    X(int, MvHub_SmbusVdCmdEnable2, (HLV_HANDLE hub, uint8_t on, uint8_t slave), (hub, on, slave)) \
    X(int, MvHub_SmbusReset2Rom2, (HLV_HANDLE hub, uint8_t flags, uint8_t slave), (hub, flags, slave)) \
    X(int, MvHub_SmbusEraseFlash2, (HLV_HANDLE hub, uint8_t flashType, uint32_t timeoutMs, uint8_t slave), (hub, flashType, timeoutMs, slave)) \
    X(int, MvHub_SmbusWriteFlash2, (HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length, uint8_t slave), (hub, address, buffer, length, slave)) \
    X(int, MvHub_SmbusReadFlash2, (HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave), (hub, address, buffer, length, slave)) \
    X(int, MvHub_SmbusReset2Flash2, (HLV_HANDLE hub, uint8_t slave), (hub, slave)) \
    X(int, MvHub_SmbusGetICStatus2, (HLV_HANDLE hub, uint8_t* buffer, uint32_t length, uint8_t slave), (hub, buffer, length, slave)) \
    X(int, MvHub_SmbusChangeMCUClk2, (HLV_HANDLE hub, uint8_t clock, uint8_t slave), (hub, clock, slave)) \
    X(int, MvHub_VDMVdCmdEnable, (HLV_HANDLE hub, uint8_t on), (hub, on)) \
    X(int, MvHub_VDMReset2Rom, (HLV_HANDLE hub, uint8_t flags), (hub, flags)) \
    X(int, MvHub_VDMEraseFlash2, (HLV_HANDLE hub, uint32_t timeoutMs, uint8_t flashType), (hub, timeoutMs, flashType)) \
    X(int, MvHub_VDMWriteFlash, (HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_VDMReadFlash, (HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length), (hub, address, buffer, length)) \
    X(int, MvHub_VDMReset2Flash, (HLV_HANDLE hub), (hub)) \
    X(int, MvHub_VDMReset2Rom2, (HLV_HANDLE hub, uint8_t flags), (hub, flags)) \
    X(int, MvHub_VDMChangeMCUClk, (HLV_HANDLE hub, uint8_t clock), (hub, clock)) \
    X(int, MvHub_VDMGetICStatus, (HLV_HANDLE hub, uint8_t* buffer, uint32_t length), (hub, buffer, length)) \
    X(int, MvHub_GetICStatus, (HLV_HANDLE hub, uint8_t* buffer, uint32_t length), (hub, buffer, length)) \
    X(int, MvHub_ChangeMCUClk, (HLV_HANDLE hub, uint8_t clock), (hub, clock)) \
    X(int, MvHub_SmbusSetDLMode2, (HLV_HANDLE hub, uint8_t mode, uint8_t romAddr, uint8_t flashAddr, uint8_t slave), (hub, mode, romAddr, flashAddr, slave)) \
    X(int, MvHub_CheckCodeCRCValid, (HLV_HANDLE hub, uint8_t kind, uint32_t address, uint32_t length, uint8_t* reply), (hub, kind, address, length, reply)) \
    X(int, MvHub_SmbusReInit, (uint8_t bus, uint8_t device, uint8_t function), (bus, device, function)) \
    X(int, MvHub_SmbusReadMemory, (HLV_HANDLE hub, uint32_t address, uint8_t* buffer, uint32_t length, uint8_t slave), (hub, address, buffer, length, slave)) \
    X(int, MvHub_SmbusWriteMemory, (HLV_HANDLE hub, uint32_t address, const uint8_t* buffer, uint32_t length, uint8_t slave), (hub, address, buffer, length, slave)) \
    X(int, MvHub_VDMWriteAPhy, (HLV_HANDLE hub, uint16_t reg, const uint8_t* data, uint32_t length), (hub, reg, data, length)) \
    X(int, MvHub_VDMReadAPhy, (HLV_HANDLE hub, uint16_t reg, uint8_t* data, uint32_t length), (hub, reg, data, length)) \
    X(int, MvHub_PhyRead, (HLV_HANDLE hub, uint8_t port, uint8_t lane, uint16_t reg, uint8_t* data, uint32_t length), (hub, port, lane, reg, data, length)) \
    X(int, MvHub_PhyWrite, (HLV_HANDLE hub, uint8_t port, uint8_t lane, uint16_t reg, const uint8_t* data, uint32_t length), (hub, port, lane, reg, data, length)) \
    X(HLV_HANDLE, MvHid_Open, (uint32_t index, uint16_t vendorId, uint16_t productId, uint8_t mode), (index, vendorId, productId, mode)) \
    X(int, MvHid_Close, (HLV_HANDLE hid), (hid)) \
    X(int, MvHid_BlockIn, (HLV_HANDLE hid, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length), (hid, slave, command, value16, buffer, length)) \
    X(int, MvHid_BlockOut, (HLV_HANDLE hid, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length), (hid, slave, command, value16, buffer, length)) \
    X(int, MvHub_ECSmbusBlockIn2, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut2, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn3, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut3, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn7, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs, uint32_t idleTime, uint32_t protocolIdleTime), (variant, slave, command, value16, buffer, length, timeoutMs, idleTime, protocolIdleTime)) \
    X(int, MvHub_ECSmbusBlockOut7, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs, uint32_t idleTime, uint32_t protocolIdleTime), (variant, slave, command, value16, buffer, length, timeoutMs, idleTime, protocolIdleTime)) \
    X(int, MvHub_ECSmbusBlockIn5, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut5, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn6, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut6, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn9, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (variant, slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut9, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (variant, slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn8, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut8, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvSpb_Open, (), ()) \
    X(int, MvSpb_Close, (), ()) \
    X(int, MvSpb_BlockIn, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length), (slave, command, value16, buffer, length)) \
    X(int, MvSpb_BlockOut, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length), (slave, command, value16, buffer, length)) \
    X(int, MvHub_WritePortUCHAR, (uint16_t port, uint8_t value), (port, value)) \
    X(int, MvHub_ReadPortUCHAR, (uint16_t port, uint8_t* value), (port, value)) \
    X(int, MvHub_SmbusSetDLMode3, (HLV_HANDLE hub, uint8_t mode, uint8_t address, uint8_t slave), (hub, mode, address, slave)) \
    X(int, MvHub_SetDLSlaveAddr, (HLV_HANDLE hub, uint8_t mode, uint8_t address), (hub, mode, address)) \
    X(int, MvHub_ECSmbusBlockWrite3, (uint8_t slave, uint8_t command, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, buffer, length, timeoutMs)) \
    X(int, MvHub_PD3GetFWID, (HLV_HANDLE hub), (hub)) \
    X(int, MvHub_PD3PDFUInit, (HLV_HANDLE hub, const uint8_t* buffer, uint32_t length), (hub, buffer, length)) \
    X(int, MvHub_PD3PDFUData, (HLV_HANDLE hub, uint32_t offset, const uint8_t* buffer, uint32_t length), (hub, offset, buffer, length)) \
    X(int, MvHub_PD3PDFUDataNr, (HLV_HANDLE hub, uint32_t offset, const uint8_t* buffer, uint32_t length), (hub, offset, buffer, length)) \
    X(int, MvHub_PD3PDFUValidate, (HLV_HANDLE hub), (hub)) \
    X(int, MvHub_PD3PDFUAbort, (HLV_HANDLE hub), (hub)) \
    X(int, MvHub_PD3PDFUPause, (HLV_HANDLE hub), (hub)) \
    X(int, MvHub_SetDLSlaveAddrSub, (HLV_HANDLE hub, uint8_t mode, uint8_t address), (hub, mode, address)) \
    X(int, MvHub_SmbusCheckCodeCRCValid, (HLV_HANDLE hub, uint8_t kind, uint32_t address, uint32_t length, uint8_t slave, uint8_t* reply), (hub, kind, address, length, slave, reply)) \
    X(int, MvHub_ECSmbusBlockOut10, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn10, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut11, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (variant, slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn11, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (variant, slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut12, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn12, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut13, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn13, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut14, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (variant, slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn14, (uint8_t variant, uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (variant, slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn15, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut15, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockOut16, (uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn16, (uint8_t slave, uint8_t command, uint16_t value16, uint8_t* buffer, uint32_t length, uint32_t timeoutMs), (slave, command, value16, buffer, length, timeoutMs)) \
    X(int, MvHub_ECSmbusBlockIn7_2, (uint8_t variant, uint8_t slave, uint8_t command, const uint8_t* outData, uint32_t outLength, uint8_t* buffer, uint32_t* dataLength, uint32_t timeoutMs, uint32_t idleTime, uint32_t protocolIdleTime), (variant, slave, command, outData, outLength, buffer, dataLength, timeoutMs, idleTime, protocolIdleTime)) \
    X(int, MvHub_WriteMemoryUCHAR, (uint32_t address, const uint8_t* buffer, uint32_t length), (address, buffer, length)) \
    X(int, MvHub_ReadMemoryUCHAR, (uint32_t address, uint8_t* buffer, uint32_t length), (address, buffer, length)) \
    X(int, MvSpb_BlockIn2, (uint8_t slave, uint8_t command, const uint8_t* outData, uint32_t outLength, uint8_t* buffer, uint32_t* dataLength), (slave, command, outData, outLength, buffer, dataLength)) \
    X(int, MvHub_SmbusSelectFlash, (HLV_HANDLE hub, uint8_t flashType, uint8_t slave), (hub, flashType, slave)) \
    X(int, MvHub_VDMSelectFlash, (HLV_HANDLE hub, uint8_t flashType), (hub, flashType))

// VoDided: the device calls of a chip on the dummy driver, without a handle
#define KORVIX_VODIDED_EXPORTS(X) \
    X(int, VoDided_Open, (uint32_t* index), (index)) \
    X(int, VoDided_Close, (), ()) \
    X(int, VoDided_Status, (uint8_t* buffer, uint32_t length), (buffer, length)) \
    X(int, VoDided_VdCmdEnable, (uint8_t on), (on)) \
    X(int, VoDided_WriteFlash, (uint32_t address, const uint8_t* buffer, uint32_t length), (address, buffer, length)) \
    X(int, VoDided_ReadFlash, (uint32_t address, uint8_t* buffer, uint32_t length), (address, buffer, length)) \
    X(int, VoDided_EraseFlash, (uint8_t flashType, uint32_t timeoutMs), (flashType, timeoutMs)) \
    X(int, VoDided_ResetCode, (uint8_t reset, uint8_t reconnect), (reset, reconnect)) \
    X(int, VoDided_FwReset, (uint8_t flags), (flags)) \
    X(int, VoDided_SwReset, (), ()) \
    X(int, VoDided_GetICStatus, (uint8_t* buffer, uint32_t length), (buffer, length)) \
    X(int, VoDided_ChangeMCUClk, (uint8_t clock), (clock)) \
    X(int, VoDided_CheckCodeCRCValid, (uint8_t kind, uint32_t address, uint32_t length, uint8_t* reply), (kind, address, length, reply)) \
    X(int, VoDided_WriteMem, (uint32_t address, const uint8_t* buffer, uint32_t length), (address, buffer, length)) \
    X(int, VoDided_ReadMem, (uint32_t address, uint8_t* buffer, uint32_t length), (address, buffer, length)) \
    X(int, VoDided_SetDLSlaveAddr, (uint8_t mode, uint8_t address), (mode, address)) \
    X(int, VoDided_SetDLSlaveAddrSub, (uint8_t mode, uint8_t address), (mode, address)) \
    X(int, VoDided_GetDevPath, (char* buffer, uint32_t length), (buffer, length))

// iTECWMIIDll: the ITE embedded controller's mailbox registers
#define KORVIX_ITE_EXPORTS(X) \
    X(int, ITI2C_WMIInit, (), ()) \
    X(int, EntryPDFlashMode, (uint8_t pdId), (pdId)) \
    X(int, ExitPDFlashMode, (uint8_t pdId, uint8_t result), (pdId, result)) \
    X(uint8_t, ITI2C_ReadB, (uint32_t reg), (reg)) \
    X(int, ITI2C_Read32Byte, (uint32_t* slots, uint32_t reg), (slots, reg)) \
    X(int, ITI2C_Read32Byte2, (uint8_t* buffer, uint32_t reg), (buffer, reg)) \
    X(int, ITI2C_WriteBlock, (uint32_t reg, uint32_t length, const uint8_t* buffer), (reg, length, buffer))

// clang-format on

// Function pointer types: PFN_<export>.
#define KORVIX_HLV_PFN_TYPEDEF(ret, name, params, args) typedef ret(HLVAPI* PFN_##name) params;
KORVIX_HALHUB_EXPORTS(KORVIX_HLV_PFN_TYPEDEF)
KORVIX_VODIDED_EXPORTS(KORVIX_HLV_PFN_TYPEDEF)
KORVIX_ITE_EXPORTS(KORVIX_HLV_PFN_TYPEDEF)
#undef KORVIX_HLV_PFN_TYPEDEF

// Prototypes for an implementation of the libraries (the simulator). Define
// HLV_EXPORT (for example as __declspec(dllexport)) before including this
// header to decorate them; the binding itself never uses the prototypes.
#ifndef HLV_EXPORT
#define HLV_EXPORT
#endif
#define KORVIX_HLV_PROTOTYPE(ret, name, params, args) HLV_EXPORT ret HLVAPI name params;
#define KORVIX_HLV_DECLARE_HALHUB()                                                                          \
    extern "C" {                                                                                             \
    KORVIX_HALHUB_EXPORTS(KORVIX_HLV_PROTOTYPE)                                                              \
    }
#define KORVIX_HLV_DECLARE_VODIDED()                                                                         \
    extern "C" {                                                                                             \
    KORVIX_VODIDED_EXPORTS(KORVIX_HLV_PROTOTYPE)                                                             \
    }
#define KORVIX_HLV_DECLARE_ITE()                                                                             \
    extern "C" {                                                                                             \
    KORVIX_ITE_EXPORTS(KORVIX_HLV_PROTOTYPE)                                                                 \
    }
