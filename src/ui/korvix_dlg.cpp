#include "ui/korvix_dlg.h"

#include "worker/configini.h"
#include "report/logger.h"
#include "report/messages.h"
#include "report/progress_model.h"
#include "device/flashinfo.h"
#include "device/station_policy.h"
#include "hubaccess/bus_types.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "ui/korvix_ids.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace korvix {
namespace {

// Keys of "Korvix Config" that the dialog loads (and, but for the ones it only
// reads, saves).
constexpr const char* kBusType = "Bus Type";
constexpr const char* kDownloadFile = "Download File";
constexpr const char* kDownloadFile2 = "Download File2";
constexpr const char* kSlaveAddr = "Slave Addr";
constexpr const char* kSlaveAddr2 = "Slave Addr2";
constexpr const char* kEcSlaveAddr = "EC Slave Addr";
constexpr const char* kRomAddr1 = "Sub Dev Rom Slave Addr1";
constexpr const char* kFlashAddr1 = "Sub Dev Flash Slave Addr1";
constexpr const char* kRomAddr2 = "Sub Dev Rom Slave Addr2";
constexpr const char* kFlashAddr2 = "Sub Dev Flash Slave Addr2";
constexpr const char* kDlSubDev1 = "DL Sub Dev1";
constexpr const char* kDlSubDev2 = "DL Sub Dev2";
constexpr const char* kUpdateDev1 = "Update Dev1";
constexpr const char* kUpdateDev2 = "Update Dev2";
constexpr const char* kMultiDevDelay = "Delay Between Multi Device ISP";
constexpr const char* kFlashType = "Flash Type";
constexpr const char* kFixSelection = "Fix Selection";
constexpr const char* kCheckFwPath = "Check FW path";
constexpr const char* kFwPathPattern = "FW path pattern";
constexpr const char* kReadVersionOnly = "Read FW version only";
constexpr const char* kLoopMode = "Loop mode";
constexpr const char* kLoopCnt = "Loop cnt";
constexpr const char* kAutoStart = "Auto Start";
constexpr const char* kShowErase = "Show Erase";
constexpr const char* kShowRead = "Show Read";
constexpr const char* kShowCheckCrc = "Show Check CRC";
constexpr const char* kDelayForIte = "Delay for ITE";

constexpr const char* kToolCaption = "Korvix";
constexpr const char* kStatusNA = "Status: N/A";
constexpr const char* kStatusCancelled = "Cancelled";
constexpr const char* kUpdateCancelled =
    "The update was cancelled.\n\nIf the chip was being written, it holds no valid tag now: update it again "
    "before it is used.";
constexpr const char* kUpdateCancelledShort = "The update was cancelled.";
constexpr const char* kCancelling = "Cancelling at the next safe point ...";
constexpr const char* kAskCloseDuringUpdate =
    "Stop the update and close Korvix?\n\nKorvix stops at the next safe point, leaves the chip safe, then "
    "closes.";
constexpr const char* kAskCloseDuringOperation =
    "Stop the operation on the chip and close Korvix?\n\nKorvix stops at the next safe point, then closes.";
constexpr const char* kClosingStatus = "Cancelling, then closing ...";
constexpr uint32_t kWatchMs = 2048;
constexpr uint32_t kLoadWaitMs = 1000;
constexpr uint32_t kRebootWaitMs = 3000;
constexpr uint32_t kPulseMs = 1000;

// What the status line calls each step, and how far the bar may creep while
// the step waits: the progress model's (report/progress_model.h).
StepShown phase_shown(Phase phase) {
    return step_shown(phase);
}

constexpr const char* kRestartToUpdate = "Press OK to restart and update firmware.\n\nWhen the program is "
                                         "running, please do not press Power button, "
                                         "close lid, or put the system into Sleep / Hibernate / Shutdown.\n";
constexpr const char* kRestartToReadVersion =
    "Press OK to restart and read firmware version.\n\nWhen the program is running, please do not press "
    "Power "
    "button, close lid, or put the system into Sleep / Hibernate / Shutdown.\n";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string hex2(uint8_t v) {
    return format("%02X", v);
}

bool is_file(const std::string& path) {
    return !path.empty() && platform::path_exists(path) && !platform::is_directory(path);
}

// The file name after the last separator of either kind.
std::string file_name(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A stored path without a drive ("C:\") or a network share ("\\") is taken
// from the program's folder.
std::string rooted(const std::string& path, const std::string& dir) {
    if (path.empty() || path.find(":\\") != std::string::npos || path.find("\\\\") != std::string::npos ||
        platform::is_absolute_path(path))
        return path;
    return dir + path;
}

// The caption of the dialog's result boxes: TypeC and the project's short name.
std::string result_caption() {
    return "TypeC" + short_memory_name(1);
}

} // namespace

std::optional<uint8_t> parse_address_text(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        v = (v << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (!digits) return std::nullopt;
    return static_cast<uint8_t>(v & 0xFF);
}

CKorvixCusDlg::CKorvixCusDlg(DialogView& view, DialogHost& host, CIniFile& config, std::string versionText)
    : m_view(view), m_host(host), m_config(config), m_version(std::move(versionText)) {}

DialogLayout CKorvixCusDlg::Layout() const {
    if (m_dwReadVersionOnly) return DialogLayout::Reduced;
    return m_bTwoDevices ? DialogLayout::TwoDevices : DialogLayout::OneDevice;
}

// ---- opening

void CKorvixCusDlg::OnInitDialog() {
    m_iBusType = 0;
    std::vector<std::string> labels;
    for (uint32_t bus = 0; bus < kBusTypeCount; ++bus)
        labels.emplace_back(bus_type_label(bus));
    m_view.FillList(IDC_BUS_TYPE, labels);
    m_view.FillList(IDC_FLASH_TYPE, {"Embedded Flash (HLV734X)", "External SPI Flash"});
    LoadSettings();

    m_view.Show(IDC_ERASE, m_dwShowErase != 0);
    m_view.Show(IDC_READ, m_dwShowRead != 0);
    if (m_iBusType < 0 || m_iBusType >= static_cast<int32_t>(kBusTypeCount)) m_iBusType = 0;
    m_view.SelectItem(IDC_BUS_TYPE, m_iBusType);
    m_view.SelectItem(IDC_FLASH_TYPE, static_cast<int>(m_dwFlashType));
    m_view.SetCheck(IDC_DEV1, m_dwUpdateDev1 != 0);
    m_view.SetCheck(IDC_DEV2, m_dwUpdateDev2 != 0);
    m_view.SetCheck(IDC_EN_SUB1, m_dwDlSubDev1 != 0);
    m_view.SetCheck(IDC_EN_SUB2, m_dwDlSubDev2 != 0);
    m_view.SetCheck(IDC_CHECK_CRC, m_bCheckCRC);
    m_view.Show(IDC_EC_SLAVE_LABEL, false);
    m_view.Show(IDC_EC_SLAVE_ADDR, false);
    ShowAddresses();
    m_view.SetText(IDC_FW1_PATH, m_strFw1Path);
    m_view.SetText(IDC_FW2_PATH, m_strFw2Path);
    m_view.SetText(IDC_FW1_CHECKSUM, "0x0");
    m_view.SetText(IDC_FW2_CHECKSUM, "0x0");
    m_view.SetText(IDC_STATUS, m_strStatus);
    m_view.SetCaption("Halvora Korvix " + m_version);

    // Both files load at opening, whatever the bus type; the layout follows.
    m_bBusy = true;
    m_bTwoDevices = true;
    UpdateControls();
    ApplyBusType(true);
    Then(0, [this] {
        ChooseLayout();
        m_bBusy = false;
        SetIdle();
        m_view.StartWatchTimer(kWatchMs);
        // Without the library nothing can run, by itself or by a click.
        if (m_bFatal) return;
        if (RebootBus() && m_host.RunValuePresent()) {
            // Second half of a reboot cycle.
            if (m_host.ReadVersionSet())
                OnReadVersion();
            else
                OnUpdate();
        } else if (m_dwAutoStart) {
            if (m_dwReadVersionOnly)
                OnReadVersion();
            else
                OnUpdate();
        }
    });
}

void CKorvixCusDlg::LoadSettings() {
    auto u8 = [&](const char* key, uint8_t def) {
        return static_cast<uint8_t>(m_config.ReadInt(kConfigSection, key, def) & 0xFF);
    };
    auto u32 = [&](const char* key, uint32_t def) {
        return static_cast<uint32_t>(m_config.ReadInt(kConfigSection, key, static_cast<int32_t>(def)));
    };
    const std::string dir = m_host.ProgramDir();
    m_iBusType = m_config.ReadInt(kConfigSection, kBusType, 0);
    m_strFw1Path = rooted(m_config.ReadString(kConfigSection, kDownloadFile, ""), dir);
    m_strFw2Path = rooted(m_config.ReadString(kConfigSection, kDownloadFile2, ""), dir);
    m_bySlaveAddr1 = u8(kSlaveAddr, 0xD4);
    m_bySlaveAddr2 = u8(kSlaveAddr2, 0xD6);
    m_byEcSlaveAddr = u8(kEcSlaveAddr, 0xD4);
    m_byRomAddr1 = u8(kRomAddr1, 0xD4);
    m_byFlashAddr1 = u8(kFlashAddr1, 0xD4);
    m_byRomAddr2 = u8(kRomAddr2, 0xD4);
    m_byFlashAddr2 = u8(kFlashAddr2, 0xD4);
    m_dwDlSubDev1 = u32(kDlSubDev1, 0);
    m_dwDlSubDev2 = u32(kDlSubDev2, 0);
    m_dwUpdateDev1 = u32(kUpdateDev1, 1);
    m_dwUpdateDev2 = u32(kUpdateDev2, 0);
    m_dwMultiDevDelay = u32(kMultiDevDelay, 3000);
    m_dwFlashType = u32(kFlashType, 1);
    m_dwFixSelection = u32(kFixSelection, 0);
    m_bLocked = read_station_policy(m_config).locked;
    m_dwCheckFwPath = u32(kCheckFwPath, 0);
    m_strFwPathPattern = m_config.ReadString(kConfigSection, kFwPathPattern, "");
    m_dwReadVersionOnly = u32(kReadVersionOnly, 0);
    m_dwLoopMode = u32(kLoopMode, 0);
    m_dwAutoStart = u32(kAutoStart, 0);
    m_dwShowErase = u32(kShowErase, 0);
    m_dwShowRead = u32(kShowRead, 1);
    m_dwShowCheckCrc = u32(kShowCheckCrc, 0);
    m_dwDelayForIte = u32(kDelayForIte, 1000);
    // Only the two entries of the list exist.
    if (m_dwFlashType > 1) m_dwFlashType = 1;

    if (m_dwCheckFwPath && !m_strFw1Path.empty() && !CheckPattern(m_strFw1Path)) m_strFw1Path.clear();
    m_strFwPathPattern = lower(m_strFwPathPattern);
}

void CKorvixCusDlg::SaveSettings() {
    auto put = [&](const char* key, uint32_t v) {
        m_config.WriteInt(kConfigSection, key, static_cast<int32_t>(v));
    };
    put(kBusType, static_cast<uint32_t>(m_iBusType));
    m_config.WriteString(kConfigSection, kDownloadFile, m_strFw1Path);
    m_config.WriteString(kConfigSection, kDownloadFile2, m_strFw2Path);
    put(kSlaveAddr, m_bySlaveAddr1);
    put(kSlaveAddr2, m_bySlaveAddr2);
    put(kRomAddr1, m_byRomAddr1);
    put(kFlashAddr1, m_byFlashAddr1);
    put(kRomAddr2, m_byRomAddr2);
    put(kFlashAddr2, m_byFlashAddr2);
    put(kDlSubDev1, m_dwDlSubDev1);
    put(kDlSubDev2, m_dwDlSubDev2);
    put(kUpdateDev1, m_dwUpdateDev1);
    put(kUpdateDev2, m_dwUpdateDev2);
    put(kMultiDevDelay, m_dwMultiDevDelay);
    put(kFlashType, m_dwFlashType);
    put(kFixSelection, m_dwFixSelection);
    put(kCheckFwPath, m_dwCheckFwPath);
    m_config.WriteString(kConfigSection, kFwPathPattern, m_strFwPathPattern);
    put(kReadVersionOnly, m_dwReadVersionOnly);
    put(kAutoStart, m_dwAutoStart);
    put(kDelayForIte, m_dwDelayForIte);
}

bool CKorvixCusDlg::CheckPattern(const std::string& path) {
    if (!m_dwCheckFwPath || m_strFwPathPattern.empty()) return true;
    if (lower(file_name(path)).find(lower(m_strFwPathPattern)) != std::string::npos) return true;
    m_view.ShowBox(format("Invalid Firmware File for %s, Pls check again", m_strFwPathPattern.c_str()),
                   kToolCaption, DialogView::Box::Plain);
    return false;
}

void CKorvixCusDlg::ReadControls() {
    const int bus = m_view.SelectedItem(IDC_BUS_TYPE);
    if (bus >= 0) m_iBusType = bus;
    const int flash = m_view.SelectedItem(IDC_FLASH_TYPE);
    if (flash >= 0) m_dwFlashType = static_cast<uint32_t>(flash);
    m_dwUpdateDev1 = m_view.Checked(IDC_DEV1) ? 1 : 0;
    m_dwUpdateDev2 = m_view.Checked(IDC_DEV2) ? 1 : 0;
    m_dwDlSubDev1 = m_view.Checked(IDC_EN_SUB1) ? 1 : 0;
    m_dwDlSubDev2 = m_view.Checked(IDC_EN_SUB2) ? 1 : 0;
}

void CKorvixCusDlg::ShowAddresses() {
    m_view.SetText(IDC_SLAVE_ADDR1, hex2(m_bySlaveAddr1));
    m_view.SetText(IDC_SLAVE_ADDR2, hex2(m_bySlaveAddr2));
    m_view.SetText(IDC_EC_SLAVE_ADDR, hex2(m_byEcSlaveAddr));
    m_view.SetText(IDC_ROM_ADDR1, hex2(m_byRomAddr1));
    m_view.SetText(IDC_FLASH_ADDR1, hex2(m_byFlashAddr1));
    m_view.SetText(IDC_ROM_ADDR2, hex2(m_byRomAddr2));
    m_view.SetText(IDC_FLASH_ADDR2, hex2(m_byFlashAddr2));
}

// ---- layouts and enabling

void CKorvixCusDlg::ChooseLayout() {
    m_bTwoDevices = Behaviour().twoDevices;
    const DialogLayout layout = Layout();
    const bool reduced = layout == DialogLayout::Reduced;
    const bool two = layout == DialogLayout::TwoDevices;
    const bool address = bus_type_needs_slave_addr(static_cast<uint32_t>(m_iBusType));

    for (int id : {IDC_SLAVE_LABEL1, IDC_SLAVE_ADDR1})
        m_view.Show(id, address);
    for (int id : {IDC_EN_SUB1, IDC_ROM_LABEL1, IDC_ROM_ADDR1, IDC_FLASH_LABEL1, IDC_FLASH_ADDR1})
        m_view.Show(id, true);
    for (int id : {IDC_DEV1, IDC_DEV2, IDC_EN_SUB2, IDC_ROM_LABEL2, IDC_ROM_ADDR2, IDC_FLASH_LABEL2,
                   IDC_FLASH_ADDR2, IDC_FW2_PATH, IDC_FW2_BROWSE, IDC_FW2_CHECKSUM, IDC_FW2_SUM_LABEL})
        m_view.Show(id, two);
    for (int id : {IDC_SLAVE_LABEL2, IDC_SLAVE_ADDR2})
        m_view.Show(id, two && address);
    for (int id : {IDC_FLASH_TYPE_LABEL, IDC_FLASH_TYPE, IDC_FW1_PATH, IDC_FW1_BROWSE, IDC_FW1_CHECKSUM,
                   IDC_FW1_SUM_LABEL, IDC_UPDATE, IDC_PROGRESS, IDC_STATUS})
        m_view.Show(id, !reduced);
    m_view.Show(IDC_ERASE, !reduced && m_dwShowErase);
    m_view.Show(IDC_READ, !reduced && m_dwShowRead);
    m_view.Show(IDC_GET_STATUS, layout == DialogLayout::OneDevice && Behaviour().statusButton);
    m_view.Show(IDC_CHECK_CRC, !reduced && m_dwShowCheckCrc);
    m_view.Show(IDC_READ_VERSION, true);
    m_view.SetLayout(layout);
}

void CKorvixCusDlg::UpdateControls() {
    const bool idle = Idle();
    const bool two = m_bTwoDevices;
    const bool address = bus_type_needs_slave_addr(static_cast<uint32_t>(m_iBusType));
    const bool dev1 = m_view.Checked(IDC_DEV1);
    const bool dev2 = m_view.Checked(IDC_DEV2);
    const bool sub2 = m_view.Checked(IDC_EN_SUB2);
    // Update turns into Cancel while an update runs, so it stays usable then.
    m_view.Enable(IDC_UPDATE, idle || (m_bUpdating && !m_bReading && !m_bBusy && !m_bFatal && !m_bClosing));
    m_view.SetText(IDC_UPDATE, m_bUpdating ? "Cancel" : "Update");
    for (int id :
         {IDC_READ, IDC_READ_VERSION, IDC_ERASE, IDC_GET_STATUS, IDC_EN_SUB1, IDC_ROM_ADDR1, IDC_FLASH_ADDR1})
        m_view.Enable(id, idle);
    // A locked station writes only the files and the bus its configuration names.
    for (int id : {IDC_FW1_BROWSE, IDC_BUS_TYPE, IDC_FLASH_TYPE})
        m_view.Enable(id, idle && !m_dwFixSelection && !m_bLocked);
    m_view.Enable(IDC_SLAVE_ADDR1, idle && (!two || dev1) && address);
    for (int id : {IDC_CHECK_CRC, IDC_DEV1, IDC_DEV2})
        m_view.Enable(id, idle && two);
    m_view.Enable(IDC_FW2_BROWSE, idle && two && !m_bLocked);
    for (int id : {IDC_SLAVE_ADDR2, IDC_EN_SUB2})
        m_view.Enable(id, idle && two && dev2);
    for (int id : {IDC_ROM_ADDR2, IDC_FLASH_ADDR2})
        m_view.Enable(id, idle && two && dev2 && sub2);
}

void CKorvixCusDlg::SetIdle() {
    StopPulse();
    m_bReading = false;
    m_bUpdating = false;
    m_bCancelled = false;
    // The next operation is a job of its own: a Read after a two-device pass
    // starts its bar at 0, not half way.
    m_iJobIndex = 0;
    m_iJobDevices = 1;
    UpdateControls();
    // The operation ended while the close question was open: there is no
    // longer anything to stop, and the question goes.
    if (m_bAskingClose) m_view.DismissQuestion();
}

void CKorvixCusDlg::SetStatus(const std::string& text) {
    m_strStatus = text;
    m_view.SetText(IDC_STATUS, text);
}

void CKorvixCusDlg::SetProgress(int percent) {
    m_iProgress = percent;
    m_view.SetProgress(percent);
}

// ---- the step the operation has reached

void CKorvixCusDlg::OnPhase(Phase phase) {
    // A cancel or a close keeps saying so until the operation has ended.
    if (!(m_bUpdating || m_bReading) || m_bCancelled || m_bClosing || m_bFatal) return;
    if (phase == m_phase || phase_shown(phase).ceiling == 0) return;
    m_phase = phase;
    m_dwPhaseTick = platform::tick_count();
    m_strPhase =
        m_bUpdating && m_dwLoopMode ? format("Loop %d, ", static_cast<int>(m_dwLoopCnt)) : std::string();
    m_strPhase += format("Dev%d: %s", m_iDevice, phase_shown(phase).text);
    ShowPhaseStatus();
    if (!m_bPulse) {
        m_bPulse = true;
        m_view.StartPulseTimer(kPulseMs);
    }
}

void CKorvixCusDlg::OnPulseTimer() {
    const uint32_t now = platform::tick_count();
    if (m_bCancelled && m_bUpdating && !m_bClosing && m_phase != Phase::None) {
        // The step runs on to its safe point: the operator sees that it does.
        const uint32_t seconds = (now - m_dwCancelTick) / 1000;
        if (seconds >= 1) SetStatus(format("%s (%u s)", kCancelling, seconds));
        return;
    }
    if (m_phase == Phase::None || !(m_bUpdating || m_bReading) || m_bCancelled || m_bClosing) {
        StopPulse();
        return;
    }
    // The worker's own progress is the truth; the bar creeps only while it
    // is quiet, and never reaches what the step's end will post.
    const int ceiling = (m_iJobIndex * 100 + phase_shown(m_phase).ceiling) / std::max(m_iJobDevices, 1);
    if (now - m_dwProgressTick >= kPulseMs * 9 / 10 && m_iProgress + 1 < ceiling)
        SetProgress(m_iProgress + 1);
    ShowPhaseStatus();
}

// The step, then the time left for the whole job once the worker has told
// it ("Dev1: writing the image, about 6 min left"): this device's rest, and
// for a two-device pass Dev2's whole update and the pause before it. It
// counts down between the worker's messages; before the first, the step's
// own seconds show that it moves.
void CKorvixCusDlg::ShowPhaseStatus() {
    const uint32_t now = platform::tick_count();
    if (m_bLeftKnown) {
        const uint32_t passed = (now - m_dwLeftTick) / 1000;
        const uint32_t left = m_dwOpLeftS > passed ? m_dwOpLeftS - passed : 0;
        const uint32_t job = job_seconds_left(left, m_dwOpTotalS, m_iJobDevices - 1 - m_iJobIndex,
                                              m_dwMultiDevDelay + kLoadWaitMs);
        SetStatus(m_strPhase + ", " + time_left_text(job));
        return;
    }
    const uint32_t seconds = (now - m_dwPhaseTick) / 1000;
    SetStatus(seconds >= 2 ? format("%s (%u s)", m_strPhase.c_str(), seconds) : m_strPhase);
}

void CKorvixCusDlg::OnTimeLeft(uint32_t seconds, uint32_t totalSeconds) {
    if (!m_bUpdating || m_bCancelled || m_bClosing || m_bFatal) return;
    m_bLeftKnown = true;
    m_dwOpLeftS = seconds;
    m_dwOpTotalS = totalSeconds;
    m_dwLeftTick = platform::tick_count();
    if (m_phase != Phase::None) ShowPhaseStatus();
}

void CKorvixCusDlg::StopPulse() {
    m_phase = Phase::None;
    m_bLeftKnown = false; // the next operation tells its own
    if (!m_bPulse) return;
    m_bPulse = false;
    m_view.StopPulseTimer();
}

// ---- timed steps

void CKorvixCusDlg::Then(uint32_t delayMs, std::function<void()> run) {
    m_steps.push_back({delayMs, std::move(run)});
    if (!m_bStepTimer) RunSteps();
}

void CKorvixCusDlg::RunSteps() {
    while (!m_steps.empty() && !m_bStepTimer) {
        Step& step = m_steps.front();
        if (step.delayMs) {
            m_bStepTimer = true;
            const uint32_t ms = step.delayMs;
            step.delayMs = 0;
            m_view.StartStepTimer(m_host.ScaledMs(ms));
            return;
        }
        std::function<void()> run = std::move(step.run);
        m_steps.pop_front();
        if (run) run();
    }
}

void CKorvixCusDlg::OnStepTimer() {
    m_bStepTimer = false;
    // A Cancel during the wait of an update ends it here.
    if (m_bUpdating && GetStopFlag()) {
        ClearSteps();
        EndCancelled();
        return;
    }
    RunSteps();
}

// ---- the worker

void CKorvixCusDlg::Post(uint32_t message, DeviceChoice choice, std::string file, int device,
                         std::optional<std::string> sha256) {
    WorkerCommand command;
    command.message = message;
    command.device = device;
    if (!file.empty()) command.file = std::move(file);
    command.sha256 = std::move(sha256);
    choice.checkCrc = m_bCheckCRC;
    command.choice = choice;
    command.busType = static_cast<uint32_t>(m_iBusType);
    if (m_bUpdating) command.job = {m_iJobIndex, m_iJobDevices, m_dwMultiDevDelay};
    m_host.PostToWorker(std::move(command));
}

DeviceChoice CKorvixCusDlg::ChoiceOf(int device) const {
    const bool first = device == 1;
    DeviceChoice choice;
    choice.bus.slaveAddr = first ? m_bySlaveAddr1 : m_bySlaveAddr2;
    choice.bus.flashType = m_dwFlashType;
    choice.dlMode = first ? m_dwDlSubDev1 : m_dwDlSubDev2;
    choice.romSlaveAddr = first ? m_byRomAddr1 : m_byRomAddr2;
    choice.flashSlaveAddr = first ? m_byFlashAddr1 : m_byFlashAddr2;
    return choice;
}

void CKorvixCusDlg::ApplyBusType(bool wait) {
    const uint32_t bus = static_cast<uint32_t>(m_iBusType);
    // A bus type with an address of its own shows it.
    if (const BusTypeInfo* info = bus_type_info(bus); info && info->read.fixedSlave) {
        m_bySlaveAddr1 = *info->read.fixedSlave;
        m_view.SetText(IDC_SLAVE_ADDR1, hex2(m_bySlaveAddr1));
    }
    const BusBehaviour behaviour = Behaviour();
    DeviceChoice choice;
    choice.bus = select_bus_type(bus, false, m_bySlaveAddr1, m_dwFlashType, m_dwDelayForIte);
    // The flash type goes with each operation, not with the bus type.
    choice.bus.flashType.reset();
    if (behaviour.subDevice) {
        choice.dlMode = m_dwDlSubDev1;
        choice.romSlaveAddr = m_byRomAddr1;
        choice.flashSlaveAddr = m_byFlashAddr1;
    }
    if (behaviour.ecAddress) choice.ecSlaveAddr = m_byEcSlaveAddr;
    choice.resetRomOptions = true;

    WorkerCommand command;
    command.message = UM_TOOL_INIT;
    command.rebuildBusClass = bus_type_class(bus);
    command.busType = bus;
    command.choice = choice;
    m_host.PostToWorker(std::move(command));

    if (m_bTwoDevices && wait) Then(kLoadWaitMs, {});
    if (m_bTwoDevices) PostLoad(2, wait);
    PostLoad(1, wait);
}

// Loads FW1 or FW2 into the device when it names a file; the checksum comes
// with the worker's answer (1050).
void CKorvixCusDlg::PostLoad(int device, bool wait) {
    const std::string& path = device == 1 ? m_strFw1Path : m_strFw2Path;
    if (!is_file(path)) return;
    Then(0, [this, device] { PostFileLoad(device); });
    if (wait) Then(kLoadWaitMs, {});
}

// Makes FW1 or FW2 the device's file and records its time.
void CKorvixCusDlg::PostFileLoad(int device) {
    const std::string& path = device == 1 ? m_strFw1Path : m_strFw2Path;
    m_iLoadPending = device;
    (device == 1 ? m_llFw1Time : m_llFw2Time) = platform::last_write_time(path).value_or(0);
    WorkerCommand command;
    command.message = UM_TOOL_LOAD_FILE;
    command.file = path;
    command.busType = static_cast<uint32_t>(m_iBusType);
    m_host.PostToWorker(std::move(command));
}

void CKorvixCusDlg::OnBusTypeChanged() {
    const int bus = m_view.SelectedItem(IDC_BUS_TYPE);
    if (bus < 0) return;
    m_iBusType = bus;
    ChooseLayout();
    ApplyBusType(false);
    UpdateControls();
}

void CKorvixCusDlg::OnFlashTypeChanged() {
    const int flash = m_view.SelectedItem(IDC_FLASH_TYPE);
    if (flash >= 0) m_dwFlashType = static_cast<uint32_t>(flash);
}

void CKorvixCusDlg::OnDeviceBoxClicked() {
    ReadControls();
    UpdateControls();
}

void CKorvixCusDlg::OnAddressEdit(int id, const std::string& text) {
    const std::optional<uint8_t> v = parse_address_text(text);
    if (!v) return; // not a number yet: the field keeps its value
    switch (id) {
    case IDC_SLAVE_ADDR1:
        m_bySlaveAddr1 = *v;
        break;
    case IDC_SLAVE_ADDR2:
        m_bySlaveAddr2 = *v;
        break;
    case IDC_EC_SLAVE_ADDR:
        m_byEcSlaveAddr = *v;
        break;
    case IDC_ROM_ADDR1:
        m_byRomAddr1 = *v;
        break;
    case IDC_FLASH_ADDR1:
        m_byFlashAddr1 = *v;
        break;
    case IDC_ROM_ADDR2:
        m_byRomAddr2 = *v;
        break;
    case IDC_FLASH_ADDR2:
        m_byFlashAddr2 = *v;
        break;
    default:
        break;
    }
}

// ---- files

void CKorvixCusDlg::OnFw1Browse() {
    const std::optional<std::string> path = m_view.ChooseFirmwareFile();
    if (!path) return;
    if (!CheckPattern(*path)) {
        m_strFw1Path.clear();
        m_view.SetText(IDC_FW1_PATH, "");
        return;
    }
    m_strFw1Path = *path;
    m_view.SetText(IDC_FW1_PATH, m_strFw1Path);
    PostLoad(1, false);
}

void CKorvixCusDlg::OnFw2Browse() {
    const std::optional<std::string> path = m_view.ChooseFirmwareFile();
    if (!path) return;
    m_strFw2Path = *path;
    m_view.SetText(IDC_FW2_PATH, m_strFw2Path);
    PostLoad(2, false);
}

void CKorvixCusDlg::OnWatchTimer() {
    if (!Idle() || m_bAsking || StepPending()) return;
    m_bAsking = true;
    for (int device : {1, 2}) {
        // One-device mode shows and writes FW1 only.
        if (device == 2 && !m_bTwoDevices) continue;
        const std::string& path = device == 1 ? m_strFw1Path : m_strFw2Path;
        int64_t& recorded = device == 1 ? m_llFw1Time : m_llFw2Time;
        if (path.empty()) continue;
        const std::optional<int64_t> now = platform::last_write_time(path);
        if (!now || *now == recorded) continue;
        recorded = *now;
        if (m_view.ShowBox(format("%s\n has modified outside. Do you want to reload it?", path.c_str()),
                           kToolCaption, DialogView::Box::OkCancel)) {
            // The changed file itself, so that its checksum is the one shown.
            PostFileLoad(device);
        }
    }
    m_bAsking = false;
}

void CKorvixCusDlg::OnFileLoaded() {
    m_iLoadPending = 0;
    const LoadedFile loaded = m_host.LastLoaded();
    // A checksum only ever shows beside the file it was taken from.
    auto same = [&](const std::string& path) { return is_file(path) && lower(path) == lower(loaded.file); };
    if (same(m_strFw1Path)) {
        m_shownImage[0] = loaded;
        m_dwFw1Sum = loaded.checksum;
        m_view.SetText(IDC_FW1_CHECKSUM, format("0x%08X\n", m_dwFw1Sum));
    }
    if (m_bTwoDevices && same(m_strFw2Path)) {
        m_shownImage[1] = loaded;
        m_dwFw2Sum = loaded.checksum;
        m_view.SetText(IDC_FW2_CHECKSUM, format("0x%08X\n", m_dwFw2Sum));
    }
}

// ---- update

void CKorvixCusDlg::OnUpdate() {
    if (m_bUpdating) {
        // The button reads Cancel: the running block ends the operation.
        if (m_bClosing || m_bCancelled) return;
        // The second click of a double click on Update lands on Cancel: it is
        // no cancel the operator meant.
        if (m_host.ClickClockMs() - m_dwUpdateClickMs < m_host.DoubleClickMs()) {
            debug_trace("Cancel within the double-click time of Update: ignored\n");
            return;
        }
        SetStopFlag(1);
        m_bCancelled = true;
        m_dwCancelTick = platform::tick_count();
        SetStatus(kCancelling);
        return;
    }
    if (!Idle()) return;
    m_dwUpdateClickMs = m_host.ClickClockMs();
    ReadControls();
    m_dwLoopCnt = 0;
    debug_trace("OnBnClickedButtonDownload busType=%d\n", m_iBusType);
    if (RebootBus()) {
        if (!m_host.RunValuePresent()) {
            StartRebootCycle(false);
            return;
        }
        m_bUpdating = true;
        UpdateControls();
        Then(kRebootWaitMs, [this] {
            m_bUpdating = false;
            StartUpdate();
        });
        return;
    }
    StartUpdate();
}

void CKorvixCusDlg::StartUpdate() {
    if (!m_bTwoDevices && !is_file(m_strFw1Path)) {
        // An empty FW1 (or one the name pattern refused) never flashes
        // whatever the device still holds.
        m_view.ShowBox("Please select correct FW file for Dev1 first\n", kToolCaption,
                       DialogView::Box::Plain);
        SetIdle();
        return;
    }
    if (m_bTwoDevices) {
        const bool dev1 = m_dwUpdateDev1 != 0, dev2 = m_dwUpdateDev2 != 0;
        const char* refusal = nullptr;
        if (dev1 && !is_file(m_strFw1Path))
            refusal = "Please select correct FW file for Dev1 first\n";
        else if (dev2 && !is_file(m_strFw2Path))
            refusal = "Please select correct FW file for Dev2 first\n";
        else if (dev1 && dev2 && m_bySlaveAddr1 == m_bySlaveAddr2 && !m_dwDlSubDev1 && !m_dwDlSubDev2)
            refusal = "Same Slave Address for different device, Please Check again\n";
        if (refusal) {
            m_view.ShowBox(refusal, kToolCaption, DialogView::Box::Plain);
            SetIdle();
            return;
        }
        m_bySelected = static_cast<uint8_t>((dev1 ? 1 : 0) | (dev2 ? 2 : 0));
        if (!m_bySelected) {
            SetIdle();
            return;
        }
    }
    m_bUpdating = true;
    UpdateControls();
    SetStopFlag(0);
    m_byUpdated = 0;
    m_dwStartTick = platform::tick_count();
    m_outcomes.clear();
    m_iJobIndex = 0;
    m_iJobDevices = m_bTwoDevices && m_bySelected == 3 ? 2 : 1;
    SetProgress(0);
    if (m_dwLoopMode) {
        m_config.WriteInt(kConfigSection, kLoopCnt, static_cast<int32_t>(m_dwLoopCnt));
        SetStatus(format("Loop %d start\n", m_dwLoopCnt));
    }
    if (m_bTwoDevices) {
        if (!m_dwLoopMode) SetStatus("N/A");
        StartFirstDevice();
        return;
    }
    if (!m_dwLoopMode) SetStatus(kStatusNA);
    m_bySelected = 0;
    debug_trace("Single DL Mode post message UM_TOOL_DOWNLOAD\n");
    PostDownload(1);
}

// The file shown is the file written: the worker loads it again and refuses
// the download unless that load is what its buffer holds.
void CKorvixCusDlg::PostDownload(int device) {
    m_iDevice = device;
    m_strChipAfterCancel.clear();
    StopPulse();
    std::optional<std::string> shown;
    if (!ConfirmShownImage(device, &shown)) return;
    PostFileLoad(device);
    Post(UM_TOOL_DOWNLOAD, ChoiceOf(device), device == 1 ? m_strFw1Path : m_strFw2Path, device, shown);
}

bool CKorvixCusDlg::ConfirmShownImage(int device, std::optional<std::string>* shown) {
    const std::string& path = device == 1 ? m_strFw1Path : m_strFw2Path;
    const LoadedFile& image = m_shownImage[device - 1];
    if (image.sha256.empty() || lower(image.file) != lower(path)) return true; // nothing shown to hold to
    if (platform::last_write_time(path).value_or(0) == image.writeTime) {
        // Only these bytes may be written, should the file change after this look.
        *shown = image.sha256;
        return true;
    }
    // Loaded again, shown and then written; or nothing reaches the chip.
    if (m_view.ShowBox(format("FW%d changed on disk since it was chosen: load it again?", device),
                       kToolCaption, DialogView::Box::YesNo))
        return true;
    SetIdle();
    m_outcomes.push_back(format("Dev%d not updated: FW%d changed on disk", device, device));
    ShowOutcome();
    return false;
}

void CKorvixCusDlg::StartFirstDevice() {
    if (m_bySelected & 1)
        StartDevice(1, "Update Dev1 FW ...");
    else
        StartDevice(2, "Update DEV2 FW ...");
}

// One device of the two-device sequence: its file, then its download.
void CKorvixCusDlg::StartDevice(int device, const char* status) {
    m_iDevice = device;
    m_strChipAfterCancel.clear();
    StopPulse();
    std::optional<std::string> shown;
    if (!ConfirmShownImage(device, &shown)) return;
    m_byUpdated |= static_cast<uint8_t>(device);
    PostFileLoad(device);
    SetStatus(status);
    Then(kLoadWaitMs, [this, device, shown] {
        debug_trace("Multil DL Mode post message UM_TOOL_DOWNLOAD\n");
        Post(UM_TOOL_DOWNLOAD, ChoiceOf(device), device == 1 ? m_strFw1Path : m_strFw2Path, device, shown);
    });
}

void CKorvixCusDlg::OnSuccess(uint32_t id) {
    StopPulse();
    const std::string text = message_text(id);
    if (m_bClosing) {
        // The operation ended by itself before the cancel reached it.
        SetStatus(text);
        SetProgress(0);
        return;
    }
    if (!m_bUpdating) {
        // A read or an erase. Idle before the box: with only the result box
        // open nothing runs, and a close does not ask.
        SetIdle();
        m_view.ShowBox(text, result_caption(), DialogView::Box::Plain);
        SetProgress(0);
        return;
    }
    const std::string caption =
        result_caption() + format(" - %d ms", static_cast<int>(platform::tick_count() - m_dwStartTick));
    m_outcomes.push_back(DeviceImage() + " updated");
    if (m_bTwoDevices && m_byUpdated != m_bySelected) {
        // The bar stays where Dev1 took it: one bar for the whole job.
        const std::string version = m_host.LastLoaded().version;
        SetStatus("Update Dev1 Success" + (version.empty() ? std::string() : " (" + version + ")") +
                  format("; Dev2 starts in %u s, keep it connected", (m_dwMultiDevDelay + 500) / 1000));
        debug_trace("Delay between multi dev ISP is %d ms\n", m_dwMultiDevDelay);
        Then(m_dwMultiDevDelay, [this] {
            ++m_iJobIndex;
            StartDevice(2, "Update Dev2 FW ...");
        });
        return;
    }
    if (m_dwLoopMode) {
        SetStatus(format("Loop %d success, loop %d start\n", m_dwLoopCnt, m_dwLoopCnt + 1));
        ++m_dwLoopCnt;
        if (m_bTwoDevices) m_config.WriteInt(kConfigSection, kLoopCnt, static_cast<int32_t>(m_dwLoopCnt));
        // Each pass is a job of its own: its bar and its outcome start again.
        SetProgress(0);
        m_outcomes.clear();
        Then(kRebootWaitMs, [this] {
            // Every pass updates every selected device again.
            m_byUpdated = 0;
            m_iJobIndex = 0;
            if (m_bTwoDevices)
                StartFirstDevice();
            else
                PostDownload(1);
        });
        return;
    }
    std::string shown = text;
    if (m_bTwoDevices) {
        SetStatus(m_byUpdated == 1 ? "Dev1 Update SUCCESS" : "Dev2 Update SUCCESS");
    } else {
        SetStatus(text);
        if (bus_type_needs_power_off(static_cast<uint32_t>(m_iBusType)))
            shown += "\r\nPlease shutdown PC and turn off AC!!!";
    }
    // Idle before the box: with only the result box open nothing runs, and a
    // close does not ask.
    SetIdle();
    m_view.ShowBox(shown, caption, DialogView::Box::Plain);
    if (m_bClosing) return;
    ShowOutcome();
    SetProgress(0);
    if (RebootBus() && m_host.RunValuePresent()) EndRebootCycle(false);
}

void CKorvixCusDlg::ForgetRefusedFile(uint32_t id) {
    const int device = m_iLoadPending;
    if (!device || (id != msg::LoadFlashDataFail && id != msg::LoadFileDataFail)) return;
    m_iLoadPending = 0;
    // Refused when chosen: it is not shown as the file to write.
    (device == 1 ? m_strFw1Path : m_strFw2Path).clear();
    (device == 1 ? m_dwFw1Sum : m_dwFw2Sum) = 0;
    m_shownImage[device - 1] = {};
    m_view.SetText(device == 1 ? IDC_FW1_PATH : IDC_FW2_PATH, "");
    m_view.SetText(device == 1 ? IDC_FW1_CHECKSUM : IDC_FW2_CHECKSUM, "0x0");
}

void CKorvixCusDlg::OnFailure(uint32_t id, bool fatal) {
    ForgetRefusedFile(id);
    // A failed update ends its sequence; the opening's steps go on.
    StopPulse();
    if (m_bUpdating) ClearSteps();
    if (fatal) m_bFatal = true;
    if (m_bClosing) {
        SetStatus(m_bCancelled ? kStatusCancelled : message_text(id));
        SetProgress(0);
        return;
    }
    if (m_bUpdating && m_bCancelled && !fatal) {
        debug_trace("Update cancelled (%u)\n", id);
        EndCancelled();
        return;
    }
    SetStatus(message_text(id));
    // The failure's own text first, then why and what to do.
    std::string box = message_text(id);
    if (const std::string advice = m_host.FailureAdvice(id); !advice.empty()) box += "\n\n" + advice;
    if (m_bUpdating) m_outcomes.push_back(format("Dev%d", m_iDevice) + " failed: " + message_line(id));
    if (m_bFatal) {
        m_view.ShowBox(box, result_caption(), DialogView::Box::Error);
        SetProgress(0);
        // Stays disabled, whatever the opening still has to do.
        m_bReading = m_bUpdating = true;
        UpdateControls();
        return;
    }
    // Idle before the box, as after a success.
    SetIdle();
    m_view.ShowBox(box, result_caption(), DialogView::Box::Error);
    if (m_bClosing) return;
    ShowOutcome();
    SetProgress(0);
    if (RebootBus() && m_host.RunValuePresent()) EndRebootCycle(false);
}

void CKorvixCusDlg::EndCancelled() {
    SetStatus(kStatusCancelled);
    SetProgress(0);
    // Idle first: behind the box the button already reads Update again.
    SetIdle();
    if (!m_bClosing) {
        // What the chip's own status said after the cancel, where it answered.
        const std::string box = m_strChipAfterCancel.empty()
                                    ? std::string(kUpdateCancelled)
                                    : std::string(kUpdateCancelledShort) + "\n\n" + m_strChipAfterCancel;
        m_view.ShowBox(box, kToolCaption, DialogView::Box::Information);
        m_outcomes.push_back(format("Dev%d cancelled", m_iDevice));
        ShowOutcome();
    }
    if (!m_bClosing && RebootBus() && m_host.RunValuePresent()) EndRebootCycle(false);
}

void CKorvixCusDlg::ShowOutcome() {
    std::string line;
    for (const std::string& o : m_outcomes)
        line += (line.empty() ? "" : ", ") + o;
    if (!line.empty()) SetStatus(line);
}

std::string CKorvixCusDlg::DeviceImage() const {
    const std::string version = m_host.LastLoaded().version;
    return format("Dev%d", m_iDevice) + (version.empty() ? std::string() : " " + version);
}

void CKorvixCusDlg::OnDeviceProgress(int percent) {
    // The worker's progress of one device is a part of the job's bar, which
    // never moves back while the job runs.
    const int shown = (m_iJobIndex * 100 + std::clamp(percent, 0, 100)) / std::max(m_iJobDevices, 1);
    if (!(m_bUpdating || m_bReading)) {
        SetProgress(percent);
        return;
    }
    if (shown > m_iProgress) SetProgress(shown);
}

// ---- one-device operations

bool CKorvixCusDlg::DeviceTarget(int* device) {
    ReadControls();
    if ((m_dwUpdateDev1 != 0) == (m_dwUpdateDev2 != 0)) {
        m_view.ShowBox("Please select one device as the target device\n", kToolCaption,
                       DialogView::Box::Plain);
        return false;
    }
    *device = m_dwUpdateDev1 ? 1 : 2;
    return true;
}

void CKorvixCusDlg::OnReadVersion() {
    int device = 0;
    if (!Idle() || !DeviceTarget(&device)) return;
    auto read = [this, device] {
        Post(UM_TOOL_READ_VERSION, ChoiceOf(device), {}, device);
        PostWorkDone();
    };
    if (RebootBus()) {
        if (!m_host.RunValuePresent()) {
            StartRebootCycle(true);
            return;
        }
        Then(kRebootWaitMs, read);
        return;
    }
    read();
}

void CKorvixCusDlg::OnErase() {
    int device = 0;
    if (!Idle() || !DeviceTarget(&device)) return;
    m_bReading = true;
    m_iDevice = device;
    UpdateControls();
    SetStopFlag(0);
    m_dwStartTick = platform::tick_count();
    Post(UM_TOOL_ERASE, ChoiceOf(device), {}, device);
}

void CKorvixCusDlg::OnGetStatus() {
    int device = 0;
    if (!Idle() || !DeviceTarget(&device)) return;
    Post(UM_TOOL_READ_STATUS, ChoiceOf(device), {}, device);
    PostWorkDone();
}

// A read without a flag of its own (version, status) runs until the worker
// answers this step; closing knows to ask then.
void CKorvixCusDlg::PostWorkDone() {
    m_bWorking = true;
    WorkerCommand command;
    command.message = UM_TOOL_CALL;
    command.step = kWorkDone;
    m_host.PostToWorker(std::move(command));
}

void CKorvixCusDlg::OnRead() {
    if (!Idle()) return;
    m_bReading = true;
    m_iDevice = 1;
    ReadControls();
    UpdateControls();
    SetStopFlag(0);
    m_dwStartTick = platform::tick_count();
    debug_trace("m_dwFlashType = %d\n", m_dwFlashType);
    // Device 1's whole choice, "EN Sub" and its addresses included, as Update takes it.
    Post(UM_TOOL_READ, ChoiceOf(1));
}

void CKorvixCusDlg::OnCheckCrc() {
    m_bCheckCRC = !m_bCheckCRC;
}

// ---- messages

void CKorvixCusDlg::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case UM_PROGRESS:
        OnDeviceProgress(static_cast<int>(wparam));
        m_dwProgressTick = platform::tick_count();
        break;
    case UM_PHASE:
        OnPhase(static_cast<Phase>(wparam));
        break;
    case UM_TIME_LEFT:
        OnTimeLeft(static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam));
        break;
    case UM_INIT_DONE:
        if (wparam) m_view.SetCaption("Halvora Korvix " + m_version + " (simulated hub libraries)");
        break;
    case UM_FAIL:
        OnFailure(static_cast<uint32_t>(wparam), false);
        break;
    case UM_LOAD_LIB_FAIL:
        OnFailure(static_cast<uint32_t>(wparam), true);
        break;
    case UM_SUCCESS:
        OnSuccess(static_cast<uint32_t>(wparam));
        break;
    case UM_FILE_LOADED:
        OnFileLoaded();
        break;
    case UM_READ_DONE:
        // A read or erase whose operation posted nothing more ends here.
        if (m_bReading && !m_bUpdating) SetIdle();
        break;
    case UM_VERSION_DONE:
        if (m_host.RunValuePresent()) EndRebootCycle(m_host.ReadVersionSet());
        break;
    case UM_STEP_DONE:
        OnStepDone(static_cast<uint32_t>(wparam));
        break;
    case UM_CHIP_AFTER_CANCEL:
        m_strChipAfterCancel =
            chip_after_cancel_text(static_cast<ChipAfterCancel>(wparam), static_cast<uint16_t>(lparam));
        break;
    case UM_SAVE_DONE:
        // Save As was cancelled (or the file could not be written): say so.
        if (!wparam) SetStatus("The flash data read was not saved");
        break;
    default:
        break;
    }
}

// ---- the reboot cycle of bus types 22 and 23

void CKorvixCusDlg::StartRebootCycle(bool readVersion) {
    m_bRebootReadVersion = readVersion;
    PostPlatformFlag(true, kFlagSet);
}

// A cycle that cannot restart (refused before anything was written): say
// why, put the flag back and stay.
void CKorvixCusDlg::AbortRebootCycle(const std::string& why) {
    debug_trace("Reboot cycle refused: %s\n", why.c_str());
    m_view.ShowBox(why, kToolCaption, DialogView::Box::Error);
    SetStatus(why);
    PostPlatformFlag(false, kFlagRestored);
}

void CKorvixCusDlg::EndRebootCycle(bool deleteReadVersion) {
    m_bDeleteReadVersion = deleteReadVersion;
    PostPlatformFlag(false, kFlagCleared);
}

// The flag goes through the outside library on the worker; the cycle goes on
// when the worker answers with the step.
void CKorvixCusDlg::PostPlatformFlag(bool set, uint32_t step) {
    m_bBusy = true;
    UpdateControls();
    const uint8_t reg = Behaviour().rebootFlagRegister.value_or(0);
    WorkerCommand command;
    command.message = UM_TOOL_CALL;
    command.step = step;
    command.platformFlag = PlatformFlag{.reg = reg, .set = set};
    m_host.PostToWorker(std::move(command));
}

void CKorvixCusDlg::OnStepDone(uint32_t step) {
    switch (step) {
    case kFlagSet: {
        // Nothing restarts unless the tool will come back after it.
        std::string why;
        if (!m_host.PrepareRestart(&why)) {
            AbortRebootCycle("Korvix may not restart this computer: " + why);
            break;
        }
        // Quoted: a path with blanks must not start another program at boot.
        if (!m_host.WriteRunValue("\"" + m_host.ProgramPath() + "\"", &why)) {
            AbortRebootCycle("Korvix cannot register itself to start after the restart: " + why);
            break;
        }
        m_view.ShowBox(m_bRebootReadVersion ? kRestartToReadVersion : kRestartToUpdate, kToolCaption,
                       DialogView::Box::Plain);
        if (m_bRebootReadVersion) m_host.SetReadVersion();
        SaveSettings();
        WorkerCommand command;
        command.message = UM_TOOL_CALL;
        command.step = kReleased;
        command.call = [this](CDevFlow*) { m_host.GlobalRelease(); };
        m_host.PostToWorker(std::move(command));
        break;
    }
    case kReleased: {
        m_bReleased = true;
        m_host.StopLoggingAndSaveConfig();
        std::string why;
        if (!m_host.Restart(&why)) {
            // Everything is let go already: the tool ends, and must not come back by itself.
            m_host.DeleteRunValue();
            if (m_bRebootReadVersion) m_host.DeleteReadVersion();
            m_view.ShowBox("The restart was refused: " + why +
                               "\n\nThe platform flag stays set. Start Korvix again to update.",
                           kToolCaption, DialogView::Box::Error);
        }
        m_view.Close();
        break;
    }
    case kFlagCleared: {
        m_host.DeleteRunValue();
        if (m_bDeleteReadVersion && m_host.ReadVersionSet()) m_host.DeleteReadVersion();
        m_view.ShowBox("Press OK to restart and finish process.\n", kToolCaption, DialogView::Box::Plain);
        m_bBusy = false;
        SetIdle();
        std::string why;
        if (m_host.Restart(&why))
            m_view.Close();
        else
            m_view.ShowBox("The restart was refused: " + why, kToolCaption, DialogView::Box::Error);
        break;
    }
    case kFlagRestored:
        m_bBusy = false;
        SetIdle();
        break;
    case kWorkDone:
        m_bWorking = false;
        break;
    case kIdleForClose:
        // The worker has nothing left: it ends at once, and so does the dialog.
        m_host.StopWorker();
        m_view.EndDialog();
        break;
    default:
        break;
    }
}

// ---- closing

void CKorvixCusDlg::OnClose() {
    if (m_bClosing) return;
    if (OperationRunning()) {
        m_bAskingClose = true;
        const bool stop = m_view.ShowBox(m_bUpdating ? kAskCloseDuringUpdate : kAskCloseDuringOperation,
                                         kToolCaption, DialogView::Box::YesNo);
        m_bAskingClose = false;
        // No, or the question went away because the operation ended meanwhile.
        if (!stop) return;
    }
    // The operation may have ended while the question was open; closing goes the same way.
    m_bClosing = true;
    if (OperationRunning()) {
        m_bCancelled = m_bCancelled || m_bUpdating;
        SetStatus(kClosingStatus);
    }
    SetStopFlag(1);
    ClearSteps();
    m_host.DropQueued();
    UpdateControls();
    WorkerCommand command;
    command.message = UM_TOOL_CALL;
    command.step = kIdleForClose;
    m_host.PostToWorker(std::move(command));
}

void CKorvixCusDlg::OnDestroy() {
    // After the first half of a reboot cycle the settings are saved already
    // and the configuration is gone.
    if (!m_bReleased) SaveSettings();
    m_view.StopWatchTimer();
}

} // namespace korvix
