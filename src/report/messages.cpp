#include "report/messages.h"

namespace korvix {

std::atomic<uint32_t> g_dwErrorCode{0};

namespace {

struct Entry {
    uint32_t id;
    const char* text;
};

constexpr Entry kTable[] = {
#define KORVIX_MESSAGE_ENTRY(name, id, text) {id, text},
    KORVIX_MESSAGES(KORVIX_MESSAGE_ENTRY)
#undef KORVIX_MESSAGE_ENTRY
};

// One line each: what the operator does about a failure. The reason (what
// the tool saw) comes from where it failed; this is what to do about it.
constexpr Entry kNextSteps[] = {
    {msg::NotSupport, "choose the bus type this chip is connected through"},
    {msg::LoadHlvLibFail, "put the hub access libraries beside Korvix, then start it again"},
    {msg::LoadHlvFunFail, "install the hub access libraries that belong to this Korvix, then start it again"},
    {msg::DetectDeviceFail, "check the cable, the host and the bus type, then try again"},
    {msg::ResetDeviceFail, "reconnect the device (or power it off and on), then update it again"},
    {msg::MoreThanOneDevice, "leave one host connected, then try again"},
    {msg::ResetToRomFail, "reconnect the device, then update it again"},
    {msg::DriverNeedsAdmin, "start Korvix as administrator"},
    {msg::HostPathBusy, "wait until the other Korvix has finished, then try again"},
    {msg::HostPathLockFail, "check that the temporary folder can be written, then try again"},
    {msg::LoadFileDataFail, "choose a firmware image made for this chip"},
    {msg::CannotFindOption, "see Korvix -? for the options"},
    {msg::LoadFlashDataFail, "choose a firmware image made for this chip"},
    {msg::GetCodeSizeFail, "read again and enter the flash size in KiB"},
    {msg::ReadFlashFail, "reconnect the device, then try again"},
    {msg::EraseFlashFail, "reconnect the device, then update it again"},
    {msg::UpdateFlashDataFail, "reconnect the device, then update it again"},
    {msg::MallocDataFail, "close other programs, then try again"},
    {msg::CompareDataFail, "update it again; ori.bin and cmp.bin beside Korvix hold what differed"},
    {msg::GetDownloadModeFail, "reconnect the device, then update it again"},
    {msg::DownloadModeUnknown, "check that the IC setting file is the one for this chip"},
    {msg::WriteTagFail, "update it again"},
    {msg::CheckFwVersionFail, "choose an image of a newer version, or the right one for this chip"},
    {msg::ChangeMcuClockFail, "reconnect the device, then update it again"},
    {msg::CcHubStatusFail, "check the CC tool's cable and power, then update it again"},
    {msg::GetFwIdFail, "reconnect the device, then update it again"},
    {msg::PdfuInitFail, "reconnect the device, then update it again"},
    {msg::PdfuDataFail, "reconnect the device, then update it again"},
    {msg::PdfuValidateFail, "check that the image is the one for this controller, then update it again"},
    {msg::ItePchWmiInitFail, "run Korvix as administrator on the platform this bus type is for"},
    {msg::CheckFwCrcValidFail, "update it again; the chip keeps the firmware it ran"},
    {msg::CancelledByOperator, "update it again before the board is used"},
    {msg::WriterBusy, "wait until the other Korvix has finished writing, then try again"},
    {msg::WriterLockFail, "check that the temporary folder can be written, then try again"},
    {msg::ImageNotAllowed, "choose an image this station allows, or ask for its SHA-256 to be added"},
    {msg::ImageOlderThanChip, "choose an image of the chip's version or newer"},
};

} // namespace

const char* next_step(uint32_t id) {
    for (const Entry& e : kNextSteps)
        if (e.id == id) return e.text;
    return "";
}

std::string failure_advice(uint32_t id, const std::string& reason) {
    std::string line = reason;
    const std::string next = next_step(id);
    if (!next.empty()) line += (line.empty() ? "" : ": ") + next;
    if (line.empty()) return line;
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    return line + ".";
}

std::string failure_line(uint32_t id, const std::string& reason) {
    std::string line = message_line(id);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    const std::string advice = failure_advice(id, reason);
    if (advice.empty()) return line;
    const bool closed = !line.empty() && (line.back() == '.' || line.back() == '!' || line.back() == '?');
    return line + (closed ? " " : ". ") + advice;
}

const char* message_text(uint32_t id) {
    for (const Entry& e : kTable)
        if (e.id == id) return e.text;
    return "";
}

std::string message_line(uint32_t id) {
    std::string text;
    for (const char* p = message_text(id); *p; ++p) {
        if (*p != '\n')
            text += *p;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    return text;
}

std::string chip_after_cancel_text(ChipAfterCancel where, uint16_t version) {
    const std::string v = std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
    switch (where) {
    case ChipAfterCancel::PreviousFirmware:
        return "The chip runs its previous firmware (" + v + ").";
    case ChipAfterCancel::NewFirmware:
        return "The image had arrived whole: the chip runs the new firmware (" + v + ").";
    case ChipAfterCancel::RomLoader:
        return "The chip waits in its ROM loader: update it again.";
    case ChipAfterCancel::Unknown:
        break;
    }
    return {};
}

std::string short_memory_name(uint32_t project_type) {
    return message_text(msg::LabelShortEfuse + project_type);
}
std::string long_memory_name(uint32_t project_type) {
    return message_text(msg::LabelEfuse + project_type);
}
std::string bus_name(uint32_t bus_class) {
    return message_text(msg::LabelUsb + bus_class);
}

} // namespace korvix
