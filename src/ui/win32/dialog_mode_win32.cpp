// The Win32 view of the Type-C update dialog: draws what the dialog says and
// forwards the controls' notifications and the worker's messages to it.
#include "worker/configini.h"
#include "report/messages.h"
#include "report/show_info.h"
#include "report/console_writer.h"
#include "platform/prompt.h"
#include "platform/win32/wide.h"
#include "ui/dialog_mode.h"
#include "ui/korvix_dlg.h"
#include "ui/korvix_ids.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace korvix {
namespace {

constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT_PTR kStepTimer = 2;
constexpr UINT_PTR kPulseTimer = 3;
// A prompt of the worker to run on the dialog's thread; lparam is the request.
constexpr UINT UM_RUN_PROMPT = WM_APP + 1;

// Update answers the mouse and the space bar only: as a focused push button it
// would also take Enter, and Enter must never start a flash.
LRESULT CALLBACK update_button_proc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto base = reinterpret_cast<WNDPROC>(GetPropW(button, L"KorvixBaseProc"));
    if (message == WM_GETDLGCODE) {
        const LRESULT code = CallWindowProcW(base, button, message, wparam, lparam);
        return code & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
    }
    return CallWindowProcW(base, button, message, wparam, lparam);
}

// The dialog's open Yes/No question (a message box it owns, with a No button)
// is answered No.
BOOL CALLBACK dismiss_question(HWND window, LPARAM owner) {
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) && std::wcscmp(cls, L"#32770") == 0 &&
        GetDlgItem(window, IDNO))
        PostMessageW(window, WM_COMMAND, IDNO, 0);
    return TRUE;
}

// Top to bottom; a row takes space only while one of its controls is shown.
const std::vector<std::vector<int>> kRows = {
    {IDC_BUS_LABEL, IDC_BUS_TYPE},
    {IDC_FLASH_TYPE_LABEL, IDC_FLASH_TYPE},
    {IDC_DEV1, IDC_SLAVE_LABEL1, IDC_SLAVE_ADDR1, IDC_EN_SUB1, IDC_ROM_LABEL1, IDC_ROM_ADDR1,
     IDC_FLASH_LABEL1, IDC_FLASH_ADDR1},
    {IDC_DEV2, IDC_SLAVE_LABEL2, IDC_SLAVE_ADDR2, IDC_EN_SUB2, IDC_ROM_LABEL2, IDC_ROM_ADDR2,
     IDC_FLASH_LABEL2, IDC_FLASH_ADDR2, IDC_EC_SLAVE_LABEL, IDC_EC_SLAVE_ADDR},
    {IDC_FW1_BROWSE, IDC_FW1_PATH},
    {IDC_FW1_SUM_LABEL, IDC_FW1_CHECKSUM},
    {IDC_FW2_BROWSE, IDC_FW2_PATH},
    {IDC_FW2_SUM_LABEL, IDC_FW2_CHECKSUM},
    {IDC_PROGRESS},
    {IDC_STATUS},
    {IDC_CHECK_CRC, IDC_GET_STATUS, IDC_ERASE, IDC_READ, IDC_READ_VERSION, IDC_UPDATE},
};

class Win32DialogView : public DialogView, public UiSink, public platform::PromptOwner {
  public:
    explicit Win32DialogView(HWND hwnd, DialogHost& host, const std::string& version)
        : m_hwnd(hwnd), m_thread(GetCurrentThreadId()), m_dialog(*this, host, config(), version) {
        // The script's y of a control is its offset inside its row (labels sit lower).
        for (const std::vector<int>& row : kRows)
            for (int id : row)
                m_offset[id] = ClientRect(id).top;
    }

    CKorvixCusDlg& Dialog() { return m_dialog; }

    // ---- DialogView
    void SetCaption(const std::string& text) override {
        SetWindowTextW(m_hwnd, platform::widen(text).c_str());
    }
    void FillList(int id, const std::vector<std::string>& labels) override {
        HWND list = GetDlgItem(m_hwnd, id);
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        for (size_t i = 0; i < labels.size(); ++i) {
            const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0,
                                            reinterpret_cast<LPARAM>(platform::widen(labels[i]).c_str()));
            SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        }
    }
    void SelectItem(int id, int index) override { SendDlgItemMessageW(m_hwnd, id, CB_SETCURSEL, index, 0); }
    int SelectedItem(int id) override {
        const LRESULT at = SendDlgItemMessageW(m_hwnd, id, CB_GETCURSEL, 0, 0);
        if (at == CB_ERR) return -1;
        return static_cast<int>(SendDlgItemMessageW(m_hwnd, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    }
    void SetText(int id, const std::string& text) override {
        std::string shown = text;
        // One-line fields show no line end.
        if (id != IDC_STATUS)
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
                shown.pop_back();
        // The button the model renames keeps an access key in each of its names.
        if (id == IDC_UPDATE && (shown == "Update" || shown == "Cancel")) shown = "&" + shown;
        m_settingText = true;
        SetDlgItemTextW(m_hwnd, id, platform::widen(shown).c_str());
        m_settingText = false;
    }
    void SetCheck(int id, bool checked) override {
        CheckDlgButton(m_hwnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    bool Checked(int id) override { return IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED; }
    void Show(int id, bool shown) override { ShowWindow(GetDlgItem(m_hwnd, id), shown ? SW_SHOW : SW_HIDE); }
    void Enable(int id, bool enabled) override {
        HWND control = GetDlgItem(m_hwnd, id);
        EnableWindow(control, enabled);
        // The focus starts on the bus list; while start-up kept it disabled the
        // focus moved on to the next field, so it goes back once it is enabled.
        if (id == IDC_BUS_TYPE && enabled && !m_startFocused) {
            m_startFocused = true;
            SendMessageW(m_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        }
    }
    void SetLayout(DialogLayout) override { Flow(); }
    void SetProgress(int percent) override {
        SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETPOS, percent, 0);
    }
    bool ShowBox(const std::string& text, const std::string& caption, Box kind) override {
        UINT flags = MB_OK;
        if (kind == Box::Error) flags = MB_OK | MB_ICONERROR;
        if (kind == Box::Information) flags = MB_OK | MB_ICONINFORMATION;
        if (kind == Box::OkCancel) flags = MB_OKCANCEL | MB_ICONQUESTION;
        if (kind == Box::YesNo) flags = MB_YESNO | MB_ICONQUESTION;
        int answer = IDCANCEL;
        Modal([&] {
            answer =
                MessageBoxW(m_hwnd, platform::widen(text).c_str(), platform::widen(caption).c_str(), flags);
        });
        return answer == IDOK || answer == IDYES;
    }
    void DismissQuestion() override {
        EnumThreadWindows(GetCurrentThreadId(), dismiss_question, reinterpret_cast<LPARAM>(m_hwnd));
    }
    std::optional<std::string> ChooseFirmwareFile() override {
        std::optional<std::string> chosen;
        Modal([&] { chosen = platform::choose_file(platform::FileChoice::Open, m_hwnd); });
        return chosen;
    }
    void StartStepTimer(uint32_t ms) override {
        SetTimer(m_hwnd, kStepTimer, std::max<uint32_t>(ms, 1), nullptr);
    }
    void StartWatchTimer(uint32_t ms) override { SetTimer(m_hwnd, kWatchTimer, ms, nullptr); }
    void StopWatchTimer() override { KillTimer(m_hwnd, kWatchTimer); }
    void StartPulseTimer(uint32_t ms) override { SetTimer(m_hwnd, kPulseTimer, ms, nullptr); }
    void StopPulseTimer() override { KillTimer(m_hwnd, kPulseTimer); }
    void Close() override { PostMessageW(m_hwnd, WM_CLOSE, 0, 0); }
    void EndDialog() override {
        set_ui_sink(nullptr);
        ::EndDialog(m_hwnd, IDCANCEL);
    }

    // ---- PromptOwner: the worker's boxes, the flash size question and Save As.
    void* Window() override { return m_hwnd; }
    void RunOnOwnerThread(const std::function<void()>& show) override {
        if (GetCurrentThreadId() == m_thread) {
            Modal(show);
            return;
        }
        PromptRequest request{&show, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (!request.done || !PostMessageW(m_hwnd, UM_RUN_PROMPT, 0, reinterpret_cast<LPARAM>(&request))) {
            // No way to the dialog: shown here rather than lost.
            show();
        } else {
            WaitForSingleObject(request.done, INFINITE);
        }
        if (request.done) CloseHandle(request.done);
    }
    // A request of the worker reached the dialog's thread: now, or after the box open here.
    void OnPromptRequest(LPARAM lparam) {
        m_waiting.push_back(reinterpret_cast<PromptRequest*>(lparam));
        RunWaitingPrompts();
    }

    // ---- UiSink: the worker's messages arrive as window messages.
    void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        PostMessageW(m_hwnd, message, wparam, lparam);
    }
    int StopRequested() override { return static_cast<int>(m_dialog.GetStopFlag()); }

    bool SettingText() const { return m_settingText; }

  private:
    struct PromptRequest {
        const std::function<void()>* show;
        HANDLE done;
    };

    // One prompt at a time: whatever the worker asks meanwhile waits its turn.
    void Modal(const std::function<void()>& show) {
        ++m_modal;
        show();
        --m_modal;
        RunWaitingPrompts();
    }
    void RunWaitingPrompts() {
        while (m_modal == 0 && !m_waiting.empty()) {
            PromptRequest* request = m_waiting.front();
            m_waiting.pop_front();
            ++m_modal;
            (*request->show)();
            --m_modal;
            SetEvent(request->done);
        }
    }

    // Places the rows that have a shown control one under the other and fits
    // the window to them.
    void Flow() {
        RECT unit{0, 0, 4, 8};
        MapDialogRect(m_hwnd, &unit);
        const int dy = unit.bottom; // 8 dialog units
        int y = dy / 2 + 2;
        for (const std::vector<int>& row : kRows) {
            bool shown = false;
            int height = 0;
            for (int id : row) {
                HWND item = GetDlgItem(m_hwnd, id);
                if (!(GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE)) continue;
                shown = true;
                RECT r;
                GetWindowRect(item, &r);
                const int h = id == IDC_BUS_TYPE || id == IDC_FLASH_TYPE ? dy * 3 / 2 : r.bottom - r.top;
                height = std::max(height, h);
            }
            if (!shown) continue;
            for (int id : row)
                SetWindowPos(GetDlgItem(m_hwnd, id), nullptr, ClientRect(id).left, y + m_offset[id], 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            y += height + dy / 2;
        }
        RECT client;
        RECT window;
        GetWindowRect(m_hwnd, &window);
        GetClientRect(m_hwnd, &client);
        RECT wanted{0, 0, client.right, y + dy / 2};
        AdjustWindowRectEx(&wanted, static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_EXSTYLE)));
        SetWindowPos(m_hwnd, nullptr, 0, 0, window.right - window.left, wanted.bottom - wanted.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(m_hwnd, nullptr, TRUE);
    }

    RECT ClientRect(int id) const {
        RECT r{};
        GetWindowRect(GetDlgItem(m_hwnd, id), &r);
        MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    HWND m_hwnd;
    DWORD m_thread;
    int m_modal = 0;
    std::deque<PromptRequest*> m_waiting;
    std::map<int, int> m_offset;
    CKorvixCusDlg m_dialog;
    bool m_settingText = false;
    bool m_startFocused = false; // the bus list has had its first focus
};

// Dialog mode has no console: the flows' console lines go nowhere.
class NoConsole : public ConsoleOutput {
  public:
    bool Interactive() override { return false; }
    int Write(const std::string&, ConsoleColor, bool) override { return 0; }
};

struct DialogStart {
    DialogHost* host;
    const std::string* version;
};

std::string edit_text(HWND dialog, int id) {
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return platform::narrow(text);
}

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* view = reinterpret_cast<Win32DialogView*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        const auto* start = reinterpret_cast<const DialogStart*>(lparam);
        view = new Win32DialogView(hwnd, *start->host, *start->version);
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(view));
        HINSTANCE instance = GetModuleHandleW(nullptr);
        HICON big =
            static_cast<HICON>(LoadImageW(instance, L"KORVIX_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                          GetSystemMetrics(SM_CYICON), 0));
        HICON small =
            static_cast<HICON>(LoadImageW(instance, L"KORVIX_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), 0));
        if (big) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        if (small) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        SendDlgItemMessageW(hwnd, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
        set_ui_sink(view);
        platform::set_prompt_owner(view);
        HWND update = GetDlgItem(hwnd, IDC_UPDATE);
        SetPropW(update, L"KorvixBaseProc",
                 reinterpret_cast<HANDLE>(SetWindowLongPtrW(update, GWLP_WNDPROC,
                                                            reinterpret_cast<LONG_PTR>(update_button_proc))));
        view->Dialog().OnInitDialog();
        // The focus starts on the bus list, never on a button that writes.
        SetFocus(GetDlgItem(hwnd, IDC_BUS_TYPE));
        return FALSE;
    }
    case WM_COMMAND: {
        if (!view) break;
        CKorvixCusDlg& dialog = view->Dialog();
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        switch (id) {
        case IDC_BUS_TYPE:
            if (code == CBN_SELCHANGE) dialog.OnBusTypeChanged();
            return TRUE;
        case IDC_FLASH_TYPE:
            if (code == CBN_SELCHANGE) dialog.OnFlashTypeChanged();
            return TRUE;
        case IDC_SLAVE_ADDR1:
        case IDC_SLAVE_ADDR2:
        case IDC_EC_SLAVE_ADDR:
        case IDC_ROM_ADDR1:
        case IDC_FLASH_ADDR1:
        case IDC_ROM_ADDR2:
        case IDC_FLASH_ADDR2:
            if (code == EN_CHANGE && !view->SettingText()) dialog.OnAddressEdit(id, edit_text(hwnd, id));
            return TRUE;
        case IDC_DEV1:
        case IDC_DEV2:
        case IDC_EN_SUB1:
        case IDC_EN_SUB2:
            if (code == BN_CLICKED) dialog.OnDeviceBoxClicked();
            return TRUE;
        case IDC_FW1_BROWSE:
            dialog.OnFw1Browse();
            return TRUE;
        case IDC_FW2_BROWSE:
            dialog.OnFw2Browse();
            return TRUE;
        case IDC_UPDATE:
            dialog.OnUpdate();
            return TRUE;
        case IDC_READ:
            dialog.OnRead();
            return TRUE;
        case IDC_ERASE:
            dialog.OnErase();
            return TRUE;
        case IDC_READ_VERSION:
            dialog.OnReadVersion();
            return TRUE;
        case IDC_GET_STATUS:
            dialog.OnGetStatus();
            return TRUE;
        case IDC_CHECK_CRC:
            dialog.OnCheckCrc();
            return TRUE;
        case IDOK:
            // Enter does not close the dialog.
            return TRUE;
        case IDCANCEL:
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        }
        break;
    }
    case WM_TIMER:
        if (!view) break;
        if (wparam == kStepTimer) {
            KillTimer(hwnd, kStepTimer);
            view->Dialog().OnStepTimer();
        } else if (wparam == kWatchTimer) {
            view->Dialog().OnWatchTimer();
        } else if (wparam == kPulseTimer) {
            view->Dialog().OnPulseTimer();
        }
        return TRUE;
    case WM_CLOSE:
        if (!view) break;
        // Never waits here: the dialog ends itself once the worker is idle.
        view->Dialog().OnClose();
        return TRUE;
    case UM_RUN_PROMPT:
        if (!view) break;
        view->OnPromptRequest(lparam);
        return TRUE;
    case WM_DESTROY:
        if (!view) break;
        view->Dialog().OnDestroy();
        set_ui_sink(nullptr);
        platform::set_prompt_owner(nullptr);
        if (HWND update = GetDlgItem(hwnd, IDC_UPDATE))
            SetWindowLongPtrW(update, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(RemovePropW(update, L"KorvixBaseProc")));
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        delete view;
        return TRUE;
    default:
        if (view && ((message >= UM_INIT_DONE && message <= UM_TIME_LEFT) || message == UM_STEP_DONE ||
                     message == UM_SAVE_DONE)) {
            view->Dialog().OnMessage(message, wparam, lparam);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

void run_dialog_mode(const std::string& version_text, DialogHost& host) {
    SetThreadLocale(1033);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    NoConsole noConsole;
    set_console_output(&noConsole);
    DialogStart start{&host, &version_text};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_KORVIX_TYPEC), nullptr, dialog_proc,
                    reinterpret_cast<LPARAM>(&start));
    set_console_output(nullptr);
}

} // namespace korvix
