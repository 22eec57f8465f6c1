// Flash devices: the hub family (FFU_, written through the hub's own vendor
// commands) and the SM-bus family (FFS_, the ROM loader of a Type-C PD
// controller over an SM-bus host or the CC tool), with the flash flows they share.
#pragma once

#include "report/update_plan.h"

#include "device/devflow.h"
#include "device/flash_size.h"
#include "device/image.h"
#include "platform/console.h"
#include "report/logger.h"
#include "report/messages.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

class EcBridge;

// What both families share; the leaves below are the families.
class CFlashInfo : public CDevFlow {
  public:
    explicit CFlashInfo(const DeviceSettings& settings = {});

    int Arg_CheckDownload(const std::string& path) override;
    int CheckLoadedImage() override;

  protected:
    friend struct FieldAccess; // the tests' view of the fields

    // The flash size question; the platform's unless a test puts another.
    FlashSizePrompt* m_pFlashSizePrompt;
    // Where the compare files go: the program's directory.
    std::string m_szCompareDir;
    // Refuses, before the chip is touched, a flash type that the flash
    // commands do not know (0 embedded, 1 external SPI); posts 41500.
    [[nodiscard]] int CheckFlashType();
    // What can be known about the primary image before the first library call:
    // not empty, a tag block, within the flash (FlashSizeBound) and, where no
    // hub chooses the write unit, whole units. A refusal posts 41701.
    [[nodiscard]] int CheckImageBeforeErase();
    // "Allowed Images" of the station policy: an image whose SHA-256 is not
    // listed is refused (43078).
    [[nodiscard]] int CheckAllowedImage();
    // CheckFlashType, CheckImageBeforeErase and CheckAllowedImage: what a
    // download refuses before anything reaches the EC, the drivers or the chip.
    [[nodiscard]] int CheckDownloadRequest();
    // "Refuse Downgrade" of the station policy, at the start of the family's
    // download (the path and the writer lock held, the leaf's drivers in
    // place): reads the version the chip runs, as a version read does, and
    // refuses an image older than it (43079); a chip in its ROM loader takes
    // any image. That read is the only library call before a refusal; a read
    // that fails ends the update with its own failure.
    [[nodiscard]] int CheckDowngrade();
    // Set while a version read runs inside an operation that has its drivers
    // (and the QSK path switch) in place, or needs none: the read installs
    // and removes nothing, so it cannot take away what the operation uses.
    bool m_bDriversHeld = false;
    // What the cable needs once the hub status has chosen the write unit and
    // before the chip is reset: whole write units. Refusal posts 41701.
    [[nodiscard]] int CheckImageForPath();
    [[nodiscard]] int CheckWholeUnits(uint32_t unit);
    bool HasTagBlock() const;
    // The largest image the path can take: "Flash CodeSize" where the IC
    // setting file gives it, else the largest flash of the family; over the SM
    // bus never past the 256 KiB window of the bank commands.
    uint32_t FlashSizeBound() const;
    int RefuseImage(const char* reason, uint32_t id = msg::LoadFlashDataFail);
    // The write unit of the SM-bus hosts without a hub between.
    static constexpr uint32_t kSmBusWriteUnit = 256;
    // Set while a download checks its image in the ROM open; a refused image
    // is not retried.
    bool m_bCheckImage = false;
    bool m_bImageRefused = false;
    // An erase or write of this download has begun: from here a cancel no
    // longer finds the flash as it was.
    bool m_bFlashTouched = false;
    // A cancel before the first erase or write: the reset to the flash code
    // that ends an update, so the chip runs what it ran (the hub family's
    // reset, or the SM-bus family's).
    void ReturnToFirmware(bool hub);
    // After a cancelled download: where the chip is, by its own status, on the
    // console and to the dialog (UM_CHIP_AFTER_CANCEL).
    void ReportChipAfterCancel();
    // How long a chip takes to start its flash code after the reset to it.
    static constexpr uint32_t kAfterFlashResetMs = 5000;
    // The command-line version line after read(), or the unknown line and its id.
    int ShowFWVersion(const std::function<int()>& read);

    // What the first steps of every flash update decide from the IC settings
    // and the chip's status: what to skip and where the image goes.
    struct UpdateStart {
        uint8_t byDisableVerify = 0;
        uint8_t byDisableReset2Rom = 0;
        bool bCheckVersion = false;
        uint32_t dwFlashAddr = 0;
        // The image goes into the bank the chip does not run from, with no
        // erase before: a failure touches nothing outside that bank.
        bool otherBank = false;
        ChipState chip; // what the chip said when the update started
    };
    // hubAddress: the hub family takes the bank address whenever the chip runs
    // its firmware; the SM-bus family only when the reset to ROM is skipped too.
    UpdateStart FF_UpdateStart(bool hubAddress);
    // Notes why the failing step failed for the operation's result (the box,
    // the red line, the history); with the update's start, also where that
    // leaves the chip.
    void NoteWhy(const std::string& why, const UpdateStart* start = nullptr) const;
    // A failure as the operator sees it, in this order: its red console line,
    // undo (what the failure takes back first, such as a tag already out), the
    // reason (NoteWhy, none when why is null) and the failure posted: on the
    // last attempt, or always. Returns 0, the failing step's result.
    enum class PostWhen { LastAttempt, Always };
    int FailWith(const char* line, uint32_t id, const char* why, const UpdateStart* start = nullptr,
                 const std::function<void()>& undo = {}, PostWhen when = PostWhen::LastAttempt);

    // The offset of a tag the chip starts from that goes out with the image
    // (not taken out for a later write); none when the image holds none.
    using InPlaceTag = std::optional<uint32_t>;
    // Where the tag goes back: its offset, and how it is written.
    struct TagTarget {
        uint32_t offset;
        bool twoBytes; // CC: the two bytes at the offset, else the 256-byte block
        bool window;   // the chip's flash window registers follow the tag block
        InPlaceTag inPlace;
    };
    // The steps in which the update families differ: the SM-bus family (the ROM
    // loader's own commands, the 256-byte tag block written and read back),
    // each flash of a two-flash chip (both in CFlashInfo_SM), and the hub
    // family (the hub's flash exports, the tag's two bytes; CFlashInfo_USB).
    // UpdateImage runs the leaf's steps the same way for all three.
    template <class Leaf> struct UpdateFamily {
        bool hub; // the hub's exports erase after a CRC check failed
        int (Leaf::*erase)(LogScope&);
        // Takes the tag out of the image; its offset, 0 when none.
        uint32_t (Leaf::*takeTag)(uint8_t*, uint32_t, const UpdateStart&, SavedTag&);
        int (Leaf::*write)(LogScope&, uint8_t*, uint32_t, const UpdateStart&, InPlaceTag);
        int (Leaf::*verify)(LogScope&, uint8_t*, uint32_t, const UpdateStart&, std::vector<uint8_t>&,
                            const SavedTag&, uint32_t tagAddr, InPlaceTag);
    };
    // Erase, write with the tag held back, then verify and write the tag, or
    // let the chip check the code CRC (flashinfo_internal.h).
    template <class Leaf>
    [[nodiscard]] int UpdateImage(Leaf& leaf, const UpdateFamily<Leaf>& family, LogScope& scope,
                                  const UpdateStart& start, uint8_t* data, uint32_t size,
                                  std::vector<uint8_t>& readBack);
    // The chip's flash window registers follow the tag block.
    bool AddressWindow(const UpdateStart& start) const;
    // Erases the whole flash after an unverified tag; the erase result.
    [[nodiscard]] int EraseAfterTagFailure();
    // The tag block data holds as it goes to the flash, if any.
    static InPlaceTag TagWrittenInPlace(const uint8_t* data, uint32_t size);
    // A tag that may have reached the flash in front of an image that failed
    // goes: the whole flash is erased again where the update erased it first
    // (eraseLine logs the result), else only the tag of the bank written, at
    // tagOffset, is cleared. The result of that erase or clear.
    int DropTag(LogScope& scope, const char* eraseLine, const UpdateStart& start, bool hub,
                InPlaceTag tagOffset);
    // After a failed transfer of an image written with its tag: DropTag.
    void DropInPlaceTag(LogScope& scope, const UpdateStart& start, bool hub, InPlaceTag inPlace);
    static constexpr size_t kTagWriteUnit = 29; // one SM-bus flash write
    // The flash read of both families into the secondary buffer; readFlash
    // reads the whole buffer.
    template <class ReadFn> int ReadIntoSecondary(ReadFn readFlash);
    // The frame of the erases and reads (FFS_/FFU_ Erase and Read): the flash
    // type checked, the host path held (and the writer for an erase), one
    // attempt whose failures are posted, flag set and the device closed on
    // every way out; body runs once the ROM open worked. A failure ends with
    // id: when nothing else was posted, or as the last failure.
    struct RomFrame {
        bool writes = false;
        bool checksFlashType = true;
        bool countsHubs = false; // the hubs are counted before the open
        uint32_t id = msg::DetectDeviceFail;
        bool endsAsLast = false;
    };
    template <class Body> int OnRomDevice(const RomFrame& frame, bool& flag, Body body);
    // The frame of the downloads of both families (FFS_ and FFU_ Download):
    // the retry count taken, the request checked, the writer held and the
    // update planned, the downgrade refused; body runs then. A failure that
    // posted nothing ends with DetectDeviceFail; a refusal before body has
    // posted its own.
    template <class Body> int OnDownload(LogScope& scope, const char* operation, Body body);
    [[nodiscard]] int SaveSecondary(const std::string& path);
    // Whether the image write after an erase (erased: it ran) leaves out the
    // units of 0xFF only: "Skip Blank Units", on unless the IC settings say 0.
    bool SkipBlankUnitsAfter(bool erased) const;
    // Traces an IC status read the way every download reads it.
    static void TraceICStatus(int result, const uint8_t* status);
    // MP_OpenDevice, traced when it fails.
    [[nodiscard]] int OpenDeviceTraced();
    // Whether the EC bridge was entered; logged when it was not.
    [[nodiscard]] static bool ECEnteredLogged(const EcBridge& bridge, LogScope& scope);
    // The console line of the erase before a write, and its failure when it
    // failed; 1 when erased.
    int ShowEraseResult(int erased);
    // The console lines and posts of a finished download.
    void ShowDownloadSuccess(uint32_t id);
    // The path of this device object as the progress model plans it.
    UpdatePath ProgressPath() const;
    // Plans the rest of the update again once the chip's status (or the PD
    // 3.0 mode) says what it skips. twoFlashes: the update writes the
    // external flash, then the embedded one (flashType is the one it starts).
    void ReplanProgress(const UpdateStart* start, bool twoFlashes = false);
    // Plans the update of the primary image (the time-left estimate) for as
    // long as it lives; the model ends with it, whichever way the update ends.
    class ProgressPlanScope {
      public:
        explicit ProgressPlanScope(const CFlashInfo& device);
        ~ProgressPlanScope();
        ProgressPlanScope(const ProgressPlanScope&) = delete;
        ProgressPlanScope& operator=(const ProgressPlanScope&) = delete;
    };
    // Loads path into the primary buffer; posts 41701 and prints the failure.
    // Once Arg_CheckDownload loaded it, the next call takes that load.
    [[nodiscard]] int LoadForArgDownload(const std::string& path);
    bool m_bArgImageLoaded = false;

    // m_iRetryCnt := "Retry Cnt" of the IC settings, at most kMaxRetryCnt,
    // traced under the operation's name; a cap applied is logged.
    void TakeRetryCount(LogScope& scope, const char* operation);
    // Enough for a flaky cable; a persistent fault still ends (3 s apart).
    static constexpr int kMaxRetryCnt = 20;
    // The download retry loop of both families: attempt opens the device and
    // writes; it returns 0 when the device could not be opened or read
    // (nothing was written), else 1 with written the write's result. Runs
    // until a write succeeds or m_iRetryCnt runs out; the write's result.
    struct DownloadLines {
        const char* openFailed;  // the last attempt could not open the device
        const char* writeFailed; // the last attempt's write failed
        platform::ConsoleColor color;
        uint32_t succeeded; // the success id
    };
    [[nodiscard]] int DownloadWithRetries(const DownloadLines& lines,
                                          const std::function<int(int& written)>& attempt);

    // Phases of the writes. Each posts its own failure (retry rule) and
    // returns 0, or 1 to go on.
    [[nodiscard]] int AllocReadBack(std::vector<uint8_t>& readBack, uint32_t size);
    // Without the read back: the chip checks the code CRC (when asked for).
    [[nodiscard]] int CheckWithoutVerify(LogScope& scope, const uint8_t* data, uint32_t size,
                                         const UpdateStart& start, std::vector<uint8_t>& readBack, bool hub,
                                         InPlaceTag inPlace);
};

// The SM-bus family: the ROM loader of a Type-C PD controller over an SM-bus
// host or the CC tool, and the PD 3.0 update through the CC tool.
class CFlashInfo_SM : public CFlashInfo {
  public:
    explicit CFlashInfo_SM(const DeviceSettings& settings = {});

    int FFS_Download();
    int FFS_Erase();
    int FFS_Read();
    int FFS_ArgDownload(const std::string& path);
    int FFS_ArgRead(const std::string& path);
    int FFS_ShowFWVersion();
    int FFS_ShowStatus();
    // The write sequences: (image data, size), 1 on success. The image is
    // the buffer's own data; its tag is back in place when they return.
    [[nodiscard]] int FF_UpdateSM(uint8_t* data, uint32_t size);
    [[nodiscard]] int FF_UpdateSM_7615(uint8_t* data, uint32_t size);
    [[nodiscard]] int FF_UpdatePD(const uint8_t* data, uint32_t size);
    [[nodiscard]] int FF_EraseSM();
    [[nodiscard]] int FF_ReadSM();
    // The flow layer's IC status read for the version print: version :=
    // (status[3] << 8) | status[4].
    int GetICStatus();

    int MP_CloseDevice() override;
    int MP_OpenRomDevice() override;
    int DEV_Read() override;
    int DEV_Erase() override;
    int DEV_Download() override;
    int DEV_ReadFWVersion() override;
    int DEV_ReadStatus() override;
    int ParseUpData(ImageBuffer& image) override;
    int Arg_Download(const std::string& path) override;
    int Arg_Read(const std::string& path) override;
    int Arg_ReadFWVersion() override;
    int Arg_ReadStatus() override;

  private:
    // The hub status bytes that pick the unit sizes and the slave address switch.
    [[nodiscard]] int ReadPdMode(bool bRomOpen);
    // Phases of the ROM open; each posts its own failure (retry rule).
    [[nodiscard]] int OpenHostForRom(LogScope& scope);
    [[nodiscard]] int CheckCcTool(LogScope& scope);
    [[nodiscard]] int SelectFlashSlave(LogScope& scope);
    [[nodiscard]] int EnterRom(LogScope& scope);
    [[nodiscard]] int SelectRomSlave(LogScope& scope);
    // The frame of the version and status reads: the host path held, the read
    // failure cleared, start run, the EC entered (and the SPB driver
    // installed, with spbDriver, where the path needs it and no update holds
    // it), the device opened where the path opens one; body runs once that
    // worked. Undone in this order on every way out: close, drivers, EC.
    template <class Start, class Body>
    int OnHostPath(LogScope& scope, bool spbDriver, Start start, Body body);

    // The download: one attempt opens the device and writes.
    [[nodiscard]] int DownloadAttemptSM(LogScope& scope, int& written);
    // The family's steps; each posts its own failure (retry rule) and returns
    // 0, or 1 to go on.
    static const UpdateFamily<CFlashInfo_SM> kSmBusFamily, kTwoFlashFamily;
    [[nodiscard]] int EraseBeforeWriteSM(LogScope& scope);
    // Takes the tag out of the image for the write after the verify; its offset, 0 when none.
    uint32_t TakeTagForLaterSM(uint8_t* data, uint32_t size, const UpdateStart& start, SavedTag& saved);
    // The same a second after the erase, then the address window set for the write.
    uint32_t TakeTagSM(uint8_t* data, uint32_t size, const UpdateStart& start, SavedTag& saved);
    [[nodiscard]] int WriteImageSM(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                                   InPlaceTag inPlace);
    [[nodiscard]] int VerifySM(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                               std::vector<uint8_t>& readBack, const SavedTag& saved, uint32_t tagAddr,
                               InPlaceTag inPlace);
    // Read back and compare, then write the tag and read it back.
    [[nodiscard]] int VerifyAndWriteTag(uint8_t* data, uint32_t size, const UpdateStart& start,
                                        std::vector<uint8_t>& readBack, const SavedTag& saved,
                                        const TagTarget& target);
    // The 256-byte tag block over the SM bus, the signature's unit last.
    [[nodiscard]] int WriteTagBlock(uint32_t blockAddr, const SavedTag& saved);
    [[nodiscard]] int LeaveToFlashSM(LogScope& scope);
    [[nodiscard]] int CheckVersionAfterSM();
    // One flash of the two of a two-flash chip in its ROM loader.
    [[nodiscard]] int EraseOneFlash7615(LogScope& scope);
    [[nodiscard]] int WriteOneFlash7615(LogScope& scope, uint8_t* data, uint32_t size,
                                        const UpdateStart& start, InPlaceTag inPlace);
};

// The hub family: a hub, or a controller's own USB Billboard device, written
// through the hub's own flash exports.
class CFlashInfo_USB : public CFlashInfo {
  public:
    explicit CFlashInfo_USB(const DeviceSettings& settings = {});

    int FFU_Download();
    int FFU_Erase();
    int FFU_Read();
    int FFU_ShowFWVersion();
    // The write sequence: (image data, size), 1 on success; the tag is back
    // in the image when it returns.
    [[nodiscard]] int FF_UpdateEx(uint8_t* data, uint32_t size);

    int DEV_Read() override;
    int DEV_Erase() override;
    int DEV_Download() override;
    int DEV_ReadFWVersion() override;
    int ParseUpData(ImageBuffer& image) override;
    int Arg_Download(const std::string& path) override;
    int Arg_Read(const std::string& path) override;
    int Arg_ReadFWVersion() override;

  private:
    // The QSK Billboard prelude: the EC switches the controller's USB path.
    void QskBillboardPrelude();

    // The download: one attempt opens the device and writes.
    [[nodiscard]] int DownloadAttemptHub(int& written);
    // The family's steps, as the SM-bus family's.
    static const UpdateFamily<CFlashInfo_USB> kHubFamily;
    [[nodiscard]] int EraseBeforeWriteHub(LogScope& scope);
    uint32_t TakeTagHub(uint8_t* data, uint32_t size, const UpdateStart& start, SavedTag& saved);
    [[nodiscard]] int WriteImageHub(LogScope& scope, uint8_t* data, uint32_t size, const UpdateStart& start,
                                    InPlaceTag inPlace);
    [[nodiscard]] int VerifyAndWriteTagHub(LogScope& scope, uint8_t* data, uint32_t size,
                                           const UpdateStart& start, std::vector<uint8_t>& readBack,
                                           const SavedTag& saved, uint32_t tagAddr, InPlaceTag inPlace);
    [[nodiscard]] int LeaveToFlashHub(bool bCheckVersion);
};

// Every device operation answers "Not Support!"; the image checks are the flash family's.
using CFlashInfo_PCIE = CFlashInfo;

// The tag block of the primary or secondary buffer of device; 0 for any other buffer.
int parse_up_data(CMpFlow& device, ImageBuffer& image);

} // namespace korvix
