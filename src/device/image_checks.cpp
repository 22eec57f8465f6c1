// What the flash operations refuse before they touch the chip, and the
// identifier a failed operation leaves when none of its steps gave one.
#include "device/flashinfo.h"
#include "flow/transport.h"
#include "device/flashinfo_internal.h"

#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"
#include "platform/sha256.h"
#include "flow/scoped_steps.h"
#include "hubaccess/ic_status.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvix {
namespace {

// The SM-bus write commands reach four 64 KiB banks (0x04, 0x06, 0x13, 0x14
// up to 0x3FFFF); an address past them would wrap onto the start of the flash.
constexpr uint32_t kSmBusAddressWindow = 0x40000;
// The CC and USB commands carry 32-bit addresses; what they reach is the same
// controller family, whose flash is at most two 128 KiB banks (the bank address
// of the IC status and the code CRC check know no more).
constexpr uint32_t kLargestControllerFlash = 0x40000;

} // namespace

int CFlashInfo::CheckFlashType() {
    if (m_dwFlashType <= 1) return 1;
    char line[80];
    std::snprintf(line, sizeof line, "Flash type %u is not supported.\r\n",
                  static_cast<unsigned>(m_dwFlashType));
    return FailWith(
        line, msg::NotSupport, nullptr, nullptr, [&] { debug_trace("%s", line); }, PostWhen::Always);
}

int CFlashInfo::RefuseImage(const char* reason, uint32_t id) {
    char line[160];
    std::snprintf(line, sizeof line, "Firmware image refused: %s.\r\n", reason);
    return FailWith(
        line, id, reason, nullptr,
        [&] {
            debug_trace("%s", line);
            m_bImageRefused = true;
        },
        PostWhen::Always);
}

uint32_t CFlashInfo::FlashSizeBound() const {
    const uint32_t codeSize = IcKey<Key::FlashCodeSize>();
    // Over the SM bus no file can widen the window of the bank commands.
    if (Link().OnSmBus()) return codeSize ? std::min(codeSize, kSmBusAddressWindow) : kSmBusAddressWindow;
    return codeSize ? codeSize : kLargestControllerFlash;
}

// Without a tag block the chip stays in its ROM loader after an update that
// writes the image itself (the USB PD update lets the chip judge the image).
bool CFlashInfo::HasTagBlock() const {
    return FindImageTag(m_Image.data.data(), m_Image.size(), 0).has_value();
}

int CFlashInfo::CheckImageBeforeErase() {
    m_bImageRefused = false;
    const size_t size = m_Image.size();
    if (size == 0) return RefuseImage("the image is empty");
    // The transfers count in 32 bits.
    if (static_cast<uint32_t>(size) != size)
        return RefuseImage("the image is larger than 4 GiB", msg::LoadFlashDataFail);
    // No chip of the family starts an image without one, whatever the path
    // (the USB PD update too: the controller refuses it at validation).
    if (!HasTagBlock()) return RefuseImage("the image has no tag block");
    const uint32_t flashSize = FlashSizeBound();
    if (size > flashSize) {
        auto amount = [](uint64_t n) {
            return n % 1024 ? std::to_string(n) + " bytes" : std::to_string(n / 1024) + " KiB";
        };
        const std::string reason =
            "the image (" + amount(size) + ") is larger than this chip's " + amount(flashSize) + " flash";
        return RefuseImage(reason.c_str(), msg::LoadFlashDataFail);
    }
    // Without a hub between, the SM-bus write unit is known now; the cable's
    // follows from the hub status (CheckImageForPath).
    if (Link().OnSmBus() && !Link().ThroughHub()) return CheckWholeUnits(kSmBusWriteUnit);
    return 1;
}

int CFlashInfo::CheckLoadedImage() {
    // The station's list is held to at Update, where its refusal gets its
    // history record and its end event.
    const int checked = CheckImageBeforeErase();
    m_bImageRefused = false; // a later download checks again
    return checked;
}

int CFlashInfo::CheckAllowedImage() {
    if (!Policy().allowedImages) return 1;
    const std::string hash = platform::to_hex(platform::sha256(m_Image.data));
    if (Policy().AllowsImage(hash)) return 1;
    char reason[128];
    std::snprintf(reason, sizeof reason, "its SHA-256 %s is not in Allowed Images of [%s]", hash.c_str(),
                  kStationPolicySection);
    return RefuseImage(reason, msg::ImageNotAllowed);
}

int CFlashInfo::CheckDownloadRequest() {
    return CheckFlashType() && CheckImageBeforeErase() && CheckAllowedImage();
}

int CFlashInfo::CheckDowngrade() {
    if (!Policy().refuseDowngrade) return 1;
    LogScope scope(LOG_DEVICE, "CFlashInfo::CheckDowngrade");
    FailureScope failure(m_Failure);
    // The read makes one attempt; the download's retries are the download's.
    const int retries = m_iRetryCnt;
    PostPhase(Phase::ReadVersion);
    ClearFwVersion();
    int read = 0;
    {
        ScopedFlag inPlace(m_bDriversHeld);
        read = DEV_ReadFWVersion();
    }
    m_iRetryCnt = retries;
    if (!read) {
        console_print("Firmware image refused: the version the chip runs could not be read.\r\n", false,
                      ConsoleColor::Red);
        scope.Log("No version read: nothing written\n");
        return failure.EndRead(0);
    }
    const uint32_t running = m_dwFWVersion;
    if ((running >> 16) == 0) {
        scope.Log("The chip runs its ROM loader: any image\n");
        return 1;
    }
    const uint16_t chip = static_cast<uint16_t>(running & 0xFFFF);
    const uint16_t image = image_fw_version(m_Image.data);
    const std::string imageText = image_version_text(m_Image);
    const std::string chipText = ic_status::fw_version_text(chip);
    scope.Log("Image version %s, the chip runs %s\n", imageText.empty() ? "none" : imageText.c_str(),
              chipText.c_str());
    // An image too short to name a version cannot show it is not older.
    if (!imageText.empty() && image >= chip) return 1;
    char reason[96];
    if (imageText.empty())
        std::snprintf(reason, sizeof reason, "it names no version and the chip runs %s", chipText.c_str());
    else
        std::snprintf(reason, sizeof reason, "its version %s is older than the %s the chip runs",
                      imageText.c_str(), chipText.c_str());
    return RefuseImage(reason, msg::ImageOlderThanChip);
}

int CFlashInfo::CheckWholeUnits(uint32_t unit) {
    const size_t size = m_Image.size();
    if (unit == 0 || size % unit == 0) return 1;
    char reason[96];
    std::snprintf(reason, sizeof reason, "%#x bytes are not a multiple of the %#x-byte write unit",
                  static_cast<unsigned>(size), static_cast<unsigned>(unit));
    return RefuseImage(reason);
}

int CFlashInfo::CheckImageForPath() {
    // The SM-bus write without the slave address switch takes whole units only.
    if (!Link().WholeUnitsOnly()) return 1;
    return CheckWholeUnits(m_dwWriteUnit);
}

} // namespace korvix
