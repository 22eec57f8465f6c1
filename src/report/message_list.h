#pragma once

// Every message identifier with its text: one list, expanded into the
// constants and the lookup table.
#define KORVIX_MESSAGES(X)                                                                                   \
    X(NotSupport, 41500, "Not Support!")                                                                     \
    X(LoadHlvLibFail, 41501, "Load HLV Lib Fail!")                                                           \
    X(LoadHlvFunFail, 41502, "Load HLV Fun Fail!")                                                           \
    X(DetectDeviceFail, 41511,                                                                               \
      "Detect Device or connection Fail!\n\nPlease Insert Host and check connection.")                       \
    X(ResetDeviceFail, 41512, "Reset Device Fail!")                                                          \
    X(MoreThanOneDevice, 41513, "Detected more than one device!\n\nPlease Remove or Disable some hosts.")    \
    X(ResetToRomFail, 41514, "Reset To ROM Code Fail!")                                                      \
    X(UpdateI2CFail, 41515, "Update I2C Fail")                                                               \
    X(ReadI2CFail, 41516, "Read From I2C Fail")                                                              \
    X(DriverNeedsAdmin, 41517,                                                                               \
      "Install Driver Fail!\n\nInstalling the driver needs administrator rights: run Korvix as "             \
      "administrator.")                                                                                      \
    X(HostPathBusy, 41518, "Another Korvix is updating through this host path.")                             \
    X(HostPathLockFail, 41519, "Cannot lock the host path for this operation.")                              \
    X(TooManyCharacters, 41522, "Too many characters to be download!")                                       \
    X(VendorInfoInvalid, 41523, "Vendor Info of File is invalid!")                                           \
    X(LoadFileDataFail, 41530, "Load File Data Fail!")                                                       \
    X(DependFw, 41541, "Depend FW")                                                                          \
    X(CannotFindOption, 41542, "Cann't find correct option")                                                 \
    X(LoadEfuseDataFail, 41601, "Load EFUSE Data Fail!")                                                     \
    X(EfuseDataInvalid, 41602, "EFUSE Data is invalid!")                                                     \
    X(EfuseWritten, 41603, "The efuse has been written, can not be modified again!")                         \
    X(ReadEfuseFail, 41604, "Read EFUSE Fail!")                                                              \
    X(UpdateEfuseDataFail, 41606, "Update EFUSE Data Fail!")                                                 \
    X(ReadEfuseSucceed, 41651, "Read EFUSE Code Succeed.")                                                   \
    X(UpdateEfuseSucceed, 41653, "Update EFUSE Code Succeed.")                                               \
    X(DownloadEfuseSucceed, 41654, "Download EFUSE Code Succeed.")                                           \
    X(CheckEfuseInitialSucceed, 41655, "Check EFUSE Initial Data Succeed.")                                  \
    X(LoadFlashDataFail, 41701, "Load Flash Data Fail!")                                                     \
    X(GetCodeSizeFail, 41702, "Get Code Size Fail!")                                                         \
    X(ReadFlashFail, 41704, "Read Flash Fail!")                                                              \
    X(EraseFlashFail, 41705, "Erase Flash Fail!")                                                            \
    X(UpdateFlashDataFail, 41706, "Update Flash Data Fail!")                                                 \
    X(GetHoldInfoFail, 41707, "Get Hold Info Fail!")                                                         \
    X(MallocDataFail, 41708, "Malloc Data Fail!")                                                            \
    X(CompareDataFail, 41709, "Compare Data Fail!")                                                          \
    X(GetDownloadModeFail, 41743, "Get Download Mode Fail!")                                                 \
    X(DownloadModeUnknown, 41744, "Download Mode is Unknown!")                                               \
    X(ReadFlashSucceed, 41751, "Read Flash Code Succeed.")                                                   \
    X(EraseFlashSucceed, 41752, "Erase Flash Code Succeed.")                                                 \
    X(UpdateFlashSucceed, 41753, "Update Flash Code Succeed.")                                               \
    X(FirmwareUpdateSucceed, 41754, "Firmware Update Succeed.")                                              \
    X(CheckFlashDataSucceed, 41755, "Check Flash Data Succeed.")                                             \
    X(LoadEepromDataFail, 41801, "Load EEPROM Data Fail!")                                                   \
    X(ReadEepromFail, 41804, "Read EEPROM Fail!")                                                            \
    X(EraseEepromFail, 41805, "Erase EEPROM Fail!")                                                          \
    X(UpdateEepromDataFail, 41806, "Update EEPROM Data Fail!")                                               \
    X(CheckPortFail, 41807, "Check Port Fail!")                                                              \
    X(ReadEepromSucceed, 41851, "Read EEPROM Code Succeed.")                                                 \
    X(EraseEepromSucceed, 41852, "Erase EEPROM Code Succeed.")                                               \
    X(UpdateEepromSucceed, 41853, "Update EEPROM Code Succeed.")                                             \
    X(DownloadEepromSucceed, 41854, "Download EEPROM Code Succeed.")                                         \
    X(CardAbsent, 41901, "Card is Absent!")                                                                  \
    X(CardTypeWrong, 41902, "Card Type is Wrong!")                                                           \
    X(GetBusWidthFail, 41903, "Get Bus Width Fail!")                                                         \
    X(CheckBusWidthFail, 41904, "Check Bus Width Fail!")                                                     \
    X(CheckFwInfoFail, 41905, "Check FW Info Fail!")                                                         \
    X(CheckInfoSucceed, 41906, "Check Info Succeed.")                                                        \
    X(CannotFindFwFile, 41907, "Cannot find FW file!")                                                       \
    X(CheckSnFail, 41908, "Check SN Fail!")                                                                  \
    X(CheckHubCountFail, 41909, "Check Hub Count Fail!")                                                     \
    X(RecheckFwInfoFail, 41910, "After Download, ReCheck Fw Info Fail!")                                     \
    X(RecheckSnFail, 41911, "After Download, ReCheck SN Fail!")                                              \
    X(Initial, 41912, "Initail")                                                                             \
    X(ShowFwVer, 41913, "Show FW Ver")                                                                       \
    X(CheckVendorSettingFail, 41914, "Check VendorSetting Fail!")                                            \
    X(WriteTagFail, 41915, "Write Tag Fail!")                                                                \
    X(HubMustDownloadInU3, 41916, "HUB Must Download in U3 Mode!")                                           \
    X(LabelShortEfuse, 42000, "Efuse")                                                                       \
    X(LabelShortFlash, 42001, "FF")                                                                          \
    X(LabelShortEeprom, 42002, "EE")                                                                         \
    X(LabelShortSerialFlash, 42003, "SF")                                                                    \
    X(LabelEfuse, 42010, "EFUSE")                                                                            \
    X(LabelFlash, 42011, "FLASH")                                                                            \
    X(LabelEeprom, 42012, "EEPROM")                                                                          \
    X(LabelSerialFlash, 42013, "Serial Flash")                                                               \
    X(LabelUsb, 42020, "USB")                                                                                \
    X(LabelPcie, 42021, "PCIE")                                                                              \
    X(LabelSm, 42022, "SM")                                                                                  \
    X(LabelCc, 42023, "CC")                                                                                  \
    X(MoreThanOneChip, 43001,                                                                                \
      "Congratulates, you have used more than one halvora card reader chips.\nPlease select the chip type "  \
      "you want to use.")                                                                                    \
    X(HelpCheckEfuse, 43031,                                                                                 \
      "1  Read EFUSE Data.\n2  Verify whether the data is initial state or not.\n3  Cardovex will return "   \
      "succeed if all data is 0xFF except some mask bits.")                                                  \
    X(HelpLoadVendorInfo, 43061,                                                                             \
      "1  Load binary file include Vendor Info.\n2  This button is same as the Vdr Load ... button below.")  \
    X(HelpLoadFwCode, 43062,                                                                                 \
      "1  Load binary file include FW Code.\n2  This button is same as the Load ... button below.")          \
    X(HelpSaveBinary, 43063,                                                                                 \
      "1  Save binary file include FW Code and Vendor Info.\n2  This button is same as the Save ... button " \
      "below.")                                                                                              \
    X(CheckFwVersionFail, 43064, "Check FW version Fail!")                                                   \
    X(ChangeMcuClockFail, 43065, "Change MCU Clock Fail!")                                                   \
    X(CcHubStatusFail, 43066, "Failed to get HUB status for CC download, Please check CC tool!")             \
    X(GetFwIdFail, 43067, "Get FW ID Fail!")                                                                 \
    X(PdfuInitFail, 43068, "PDFU Init Fail!")                                                                \
    X(PdfuDataFail, 43069, "PDFU Data Fail!")                                                                \
    X(PdfuValidateFail, 43070, "PDFU Validate Fail!")                                                        \
    X(ItePchWmiInitFail, 43071, "ITE PCH WMIINIT Fail!")                                                     \
    X(UpdateSnFail, 43072, "Update SN Fail!")                                                                \
    X(UpdateSnSucceed, 43073, "Update SN Succeed")                                                           \
    X(CheckFwCrcValidFail, 43074, "Check FW CRC valid Fail!")                                                \
    X(CancelledByOperator, 43075, "Cancelled by the operator")                                               \
    X(WriterBusy, 43076, "Another Korvix is writing a chip on this machine.")                                \
    X(WriterLockFail, 43077, "Cannot take the machine's writer lock for this operation.")                    \
    X(ImageNotAllowed, 43078, "The image is not one this station allows.")                                   \
    X(ImageOlderThanChip, 43079, "The image is older than the firmware the chip runs.")
