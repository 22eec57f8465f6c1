#include "scripted_device.h"
#include "test_support/field_access.h"

namespace korvix::test {

FakeChip*& active_chip() {
    static FakeChip* chip = nullptr;
    return chip;
}

namespace {

// HalHubLib succeeds with 0.
int ok(bool success) {
    return success ? 0 : 1;
}

int HLVAPI hub_status(HLV_HANDLE, uint8_t* buffer, uint32_t length) {
    FakeChip* chip = active_chip();
    std::memcpy(buffer, chip->hubStatus.data(), std::min<size_t>(length, chip->hubStatus.size()));
    return ok(chip->hubStatusOk);
}
int HLVAPI ic_status_read(HLV_HANDLE, uint8_t* buffer, uint32_t length) {
    FakeChip* chip = active_chip();
    std::memcpy(buffer, chip->icStatus.data(), std::min<size_t>(length, chip->icStatus.size()));
    return ok(chip->icStatusOk);
}
int HLVAPI fw_id(HLV_HANDLE) {
    return ok(active_chip()->fwIdOk);
}
int HLVAPI pdfu_init(HLV_HANDLE, const uint8_t* buffer, uint32_t length) {
    bool zeros = length == 8 && std::all_of(buffer, buffer + 8, [](uint8_t b) { return b == 0; });
    return ok(active_chip()->pdfuInitOk && zeros);
}
int HLVAPI pdfu_data(HLV_HANDLE, uint32_t offset, const uint8_t*, uint32_t length) {
    FakeChip* chip = active_chip();
    int index = static_cast<int>(chip->pdfuData.size());
    chip->pdfuData.emplace_back(offset, length);
    return ok(index != chip->pdfuDataFailAt);
}
int HLVAPI pdfu_validate(HLV_HANDLE) {
    return ok(active_chip()->pdfuValidateOk);
}
int HLVAPI any_ok(HLV_HANDLE, uint8_t) {
    return 0;
}
// The HID bridge and the SPB driver open when the chip lets them.
HLV_HANDLE HLVAPI hid_open(uint32_t, uint16_t, uint16_t, uint8_t) {
    active_chip()->calls->emplace_back("open hid");
    return active_chip()->openOk ? 0x2000 : 0;
}
int HLVAPI spb_open() {
    active_chip()->calls->emplace_back("open spb");
    return ok(active_chip()->openOk);
}
int HLVAPI hid_block_out(HLV_HANDLE, uint8_t, uint8_t, uint16_t, const uint8_t*, uint32_t) {
    return 0;
}
int HLVAPI spb_block_out(uint8_t, uint8_t, uint16_t, const uint8_t*, uint32_t) {
    return 0;
}
int HLVAPI port_write(uint16_t port, uint8_t value) {
    active_chip()->portWrites.emplace_back(port, value);
    return 0;
}

} // namespace

void bind_fake_exports(CHlvFun& device) {
    fields(device).m_Hlv.MvHub_Status = hub_status;
    fields(device).m_Hlv.MvHub_GetICStatus = ic_status_read;
    fields(device).m_Hlv.MvHub_PD3GetFWID = fw_id;
    fields(device).m_Hlv.MvHub_PD3PDFUInit = pdfu_init;
    fields(device).m_Hlv.MvHub_PD3PDFUData = pdfu_data;
    fields(device).m_Hlv.MvHub_PD3PDFUValidate = pdfu_validate;
    fields(device).m_Hlv.MvHub_VdCmdEnable = any_ok;
    fields(device).m_Hlv.MvHub_WritePortUCHAR = port_write;
    fields(device).m_Hlv.MvHid_Open = hid_open;
    fields(device).m_Hlv.MvHid_BlockOut = hid_block_out;
    fields(device).m_Hlv.MvSpb_Open = spb_open;
    fields(device).m_Hlv.MvSpb_BlockOut = spb_block_out;
}

} // namespace korvix::test
