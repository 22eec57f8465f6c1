// Plays the user for the GUI tests: finds a dialog of another process by its
// caption, reads or fills its controls and presses its buttons.
//
//   dialog_driver [--wait SECONDS] wait-close CAPTION
//   dialog_driver [--wait SECONDS] answer CAPTION EDIT_ID TEXT BUTTON_ID [--stay]
//   dialog_driver [--wait SECONDS] text CAPTION CONTROL_ID
//   dialog_driver [--wait SECONDS] wait-text CAPTION CONTROL_ID TEXT
//   dialog_driver [--wait SECONDS] click CAPTION BUTTON_ID
//   dialog_driver [--wait SECONDS] double-click CAPTION BUTTON_ID
//   dialog_driver [--wait SECONDS] check CAPTION BOX_ID 0|1
//   dialog_driver [--wait SECONDS] select CAPTION COMBO_ID INDEX
//   dialog_driver [--wait SECONDS] set-text CAPTION EDIT_ID TEXT
//   dialog_driver [--wait SECONDS] state CAPTION CONTROL_ID
//   dialog_driver [--wait SECONDS] wait-state CAPTION CONTROL_ID "VISIBLE ENABLED CHECKED"
//   dialog_driver [--wait SECONDS] close CAPTION
//   dialog_driver [--wait SECONDS] post-close CAPTION
//   dialog_driver [--wait SECONDS] ping CAPTION MS
//   dialog_driver [--wait SECONDS] enter CAPTION EDIT_ID
//   dialog_driver [--wait SECONDS] owner CAPTION
//   dialog_driver [--wait SECONDS] watch CAPTION TEXT_ID BAR_ID
//   dialog_driver [--wait SECONDS] caption CAPTION
//
// wait-close presses the dialog's OK button (id 1); answer puts TEXT into the
// edit and presses the button; both then wait for the dialog to go away,
// unless --stay says it is expected to remain. text prints a control's text;
// wait-text waits until it holds TEXT and prints it. click presses a button
// and leaves; check sets a box as a click would; select picks a list entry as
// the user would; set-text types into an edit; state prints "visible enabled
// checked" as 0 or 1 each, wait-state waits for one; close is the close box
// (posted: it may ask first). ping succeeds when the dialog's thread answers
// within MS milliseconds. enter clicks into an edit and presses Enter there, as
// a user typing would. owner prints the caption of the window that owns the
// dialog (empty for none). watch prints "MS POSITION TEXT" each time the text
// or the progress bar's position changes (caption prints the dialog's whole
// caption), until the dialog is disabled (a box
// of its own is open) or gone, or the wait ends. A CAPTION ending in '*' matches every caption that
// begins with the rest.
//
// Exit codes: 0 done, 1 no such dialog within the wait, 2 usage, 3 no such
// control, 4 the dialog still open after the press, 5 the text never came,
// 6 no answer in time.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

enum Exit {
    kDone = 0,
    kNoDialog = 1,
    kUsage = 2,
    kNoControl = 3,
    kStillOpen = 4,
    kNoText = 5,
    kNoAnswer = 6
};

DWORD g_waitMs = 10000;
// A hung target must not hang the driver.
constexpr UINT kSendTimeoutMs = 5000;

void say(const wchar_t* format, const std::wstring& text) {
    wchar_t line[1024];
    std::swprintf(line, sizeof line / sizeof line[0], format, text.c_str());
    char utf8[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (n > 1) std::fwrite(utf8, 1, static_cast<size_t>(n - 1), stdout);
    std::fflush(stdout);
}

struct PrefixSearch {
    std::wstring prefix;
    HWND found = nullptr;
};

BOOL CALLBACK match_prefix(HWND window, LPARAM lp) {
    auto* search = reinterpret_cast<PrefixSearch*>(lp);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (std::wcsncmp(text, search->prefix.c_str(), search->prefix.size()) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

HWND find_window(const wchar_t* caption) {
    const size_t n = std::wcslen(caption);
    if (n == 0 || caption[n - 1] != L'*') return FindWindowW(L"#32770", caption);
    PrefixSearch search{std::wstring(caption, n - 1)};
    EnumWindows(match_prefix, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Visible means past WM_INITDIALOG, so its own initial values are in place.
HWND find_dialog(const wchar_t* caption) {
    const ULONGLONG end = GetTickCount64() + g_waitMs;
    for (;;) {
        HWND dialog = find_window(caption);
        if (dialog && IsWindowVisible(dialog)) return dialog;
        if (GetTickCount64() >= end) {
            say(L"dialog_driver: no dialog \"%ls\"\n", caption);
            return nullptr;
        }
        Sleep(50);
    }
}

bool wait_gone(HWND dialog) {
    const ULONGLONG end = GetTickCount64() + g_waitMs;
    while (IsWindow(dialog) && IsWindowVisible(dialog)) {
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
    return true;
}

bool parse_id(const wchar_t* text, int* id) {
    wchar_t* rest = nullptr;
    long value = std::wcstol(text, &rest, 0);
    if (rest == text || *rest != L'\0' || value < 0 || value > 0xFFFF) return false;
    *id = static_cast<int>(value);
    return true;
}

// Posted, not sent: the press may open a message box, which would hold a
// sent message until someone closes it.
int press(HWND dialog, int buttonId, bool stay) {
    HWND button = GetDlgItem(dialog, buttonId);
    if (button) {
        PostMessageW(button, BM_CLICK, 0, 0);
    } else if (buttonId == IDOK) {
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    } else {
        say(L"dialog_driver: no button %ls\n", std::to_wstring(buttonId));
        return kNoControl;
    }
    if (stay) return kDone;
    if (!wait_gone(dialog)) {
        say(L"dialog_driver: dialog still open after pressing %ls\n", std::to_wstring(buttonId));
        return kStillOpen;
    }
    return kDone;
}

int wait_close(const wchar_t* caption) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    return press(dialog, IDOK, false);
}

int answer(const wchar_t* caption, int editId, const wchar_t* text, int buttonId, bool stay) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND edit = GetDlgItem(dialog, editId);
    if (!edit) {
        say(L"dialog_driver: no edit %ls\n", std::to_wstring(editId));
        return kNoControl;
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &ignored);
    return press(dialog, buttonId, stay);
}

HWND find_control(HWND dialog, int controlId) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) say(L"dialog_driver: no control %ls\n", std::to_wstring(controlId));
    return control;
}

// WM_GETTEXT, not GetWindowTextW: across processes the latter gives only the
// caption the control was created with.
std::wstring control_text(HWND control) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
    // What the operator reads: a button's or a label's access-key mark is
    // drawn as an underline, not as a character ("&&" is one "&").
    wchar_t cls[32] = {};
    GetClassNameW(control, cls, 32);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const bool marks =
        _wcsicmp(cls, L"Button") == 0 || (_wcsicmp(cls, L"Static") == 0 && !(style & SS_NOPREFIX));
    if (!marks) return text;
    std::wstring shown;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L'&' && p[1]) ++p;
        shown += *p;
    }
    return shown;
}

// Tab, as the keyboard gives it to the control that has the focus; then the
// id of the control the focus went to.
// The window of the dialog's thread that has the keyboard focus; null for none.
HWND focused_window(HWND dialog) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

int say_control_id(HWND control) {
    say(L"%ls\n", std::to_wstring(control ? GetDlgCtrlID(control) : 0));
    return kDone;
}

int press_tab(const wchar_t* caption) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND from = focused_window(dialog);
    if (!from) return kNoControl;
    PostMessageW(from, WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(from, WM_KEYUP, VK_TAB, 0xC00F0001);
    HWND to = from;
    for (int i = 0; i < 50 && to == from; ++i) {
        Sleep(20);
        to = focused_window(dialog);
    }
    return say_control_id(to);
}

// The control of the dialog's thread that has the keyboard focus: its id, 0 for none.
int print_focus(const wchar_t* caption) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    return say_control_id(focused_window(dialog));
}

int print_text(const wchar_t* caption, int controlId) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND control = find_control(dialog, controlId);
    if (!control) return kNoControl;
    say(L"%ls\n", control_text(control));
    return kDone;
}

int wait_text(const wchar_t* caption, int controlId, const wchar_t* wanted) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND control = find_control(dialog, controlId);
    if (!control) return kNoControl;
    const ULONGLONG end = GetTickCount64() + g_waitMs;
    for (;;) {
        const std::wstring text = control_text(control);
        if (text.find(wanted) != std::wstring::npos) {
            say(L"%ls\n", text);
            return kDone;
        }
        if (GetTickCount64() >= end) {
            say(L"dialog_driver: text is \"%ls\"\n", text);
            return kNoText;
        }
        Sleep(50);
    }
}

int click(const wchar_t* caption, int buttonId) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    return press(dialog, buttonId, true);
}

// As a click would leave it: the state, then the notification.
int check(const wchar_t* caption, int boxId, bool on) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND box = find_control(dialog, boxId);
    if (!box) return kNoControl;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0, SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &ignored);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(boxId, BN_CLICKED), reinterpret_cast<LPARAM>(box));
    return kDone;
}

int select_entry(const wchar_t* caption, int comboId, int index) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND combo = find_control(dialog, comboId);
    if (!combo) return kNoControl;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &ignored);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return kDone;
}

int set_text(const wchar_t* caption, int editId, const wchar_t* text) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND edit = find_control(dialog, editId);
    if (!edit) return kNoControl;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &ignored);
    return kDone;
}

std::wstring control_state(HWND control) {
    DWORD_PTR checked = 0;
    SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &checked);
    return std::to_wstring(IsWindowVisible(control) ? 1 : 0) + L" " +
           std::to_wstring(IsWindowEnabled(control) ? 1 : 0) + L" " +
           std::to_wstring(checked == BST_CHECKED ? 1 : 0);
}

// Without wanted: prints the state at once; with it: waits for that state.
int state(const wchar_t* caption, int controlId, const wchar_t* wanted) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND control = find_control(dialog, controlId);
    if (!control) return kNoControl;
    const ULONGLONG end = GetTickCount64() + g_waitMs;
    std::wstring now = control_state(control);
    while (wanted && now != wanted) {
        if (GetTickCount64() >= end) {
            say(L"dialog_driver: state is \"%ls\"\n", now);
            return kNoText;
        }
        Sleep(50);
        now = control_state(control);
    }
    say(L"%ls\n", now);
    return kDone;
}

int close_dialog(const wchar_t* caption) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (!wait_gone(dialog)) {
        say(L"dialog_driver: dialog \"%ls\" still open after closing\n", caption);
        return kStillOpen;
    }
    return kDone;
}

int ping(const wchar_t* caption, int ms) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    DWORD_PTR ignored = 0;
    const ULONGLONG start = GetTickCount64();
    const LRESULT answered =
        SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(ms), &ignored);
    say(L"%ls\n", std::to_wstring(GetTickCount64() - start));
    return answered ? kDone : kNoAnswer;
}

// A click into the edit gives it the focus; the keys then go through the
// dialog's own message loop, as typed keys do.
int enter(const wchar_t* caption, int editId) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND edit = find_control(dialog, editId);
    if (!edit) return kNoControl;
    PostMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    Sleep(200);
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(edit, WM_CHAR, L'\r', 0x001C0001);
    PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
    return kDone;
}

// A real double click on a button, through its message queue as the mouse
// gives it: down, up, the double click, up.
int double_click(const wchar_t* caption, int buttonId) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND button = find_control(dialog, buttonId);
    if (!button) return kNoControl;
    RECT r{};
    GetClientRect(button, &r);
    const LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(button, WM_LBUTTONUP, 0, at);
    PostMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(button, WM_LBUTTONUP, 0, at);
    return kDone;
}

int print_owner(const wchar_t* caption) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND owner = GetWindow(dialog, GW_OWNER);
    say(L"%ls\n", owner ? control_text(owner) : std::wstring());
    return kDone;
}

int watch(const wchar_t* caption, int textId, int barId) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND text = find_control(dialog, textId);
    HWND bar = find_control(dialog, barId);
    if (!text || !bar) return kNoControl;
    const ULONGLONG start = GetTickCount64();
    std::wstring lastText;
    DWORD_PTR lastPos = ~DWORD_PTR{0};
    while (IsWindow(dialog) && IsWindowEnabled(dialog) && GetTickCount64() - start < g_waitMs) {
        const std::wstring now = control_text(text);
        DWORD_PTR pos = 0;
        SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &pos);
        if (now != lastText || pos != lastPos) {
            say(L"%ls\n",
                std::to_wstring(GetTickCount64() - start) + L" " + std::to_wstring(pos) + L" " + now);
            lastText = now;
            lastPos = pos;
        }
        // The shortest step a test expects to see, the verify of a small
        // image, lasts about 50 ms.
        Sleep(10);
    }
    return kDone;
}

int usage() {
    std::fputs("usage: dialog_driver [--wait SECONDS] wait-close CAPTION\n"
               "       dialog_driver [--wait SECONDS] answer CAPTION EDIT_ID TEXT BUTTON_ID [--stay]\n"
               "       dialog_driver [--wait SECONDS] text CAPTION CONTROL_ID\n"
               "       dialog_driver [--wait SECONDS] wait-text CAPTION CONTROL_ID TEXT\n"
               "       dialog_driver [--wait SECONDS] click CAPTION BUTTON_ID\n"
               "       dialog_driver [--wait SECONDS] check CAPTION BOX_ID 0|1\n"
               "       dialog_driver [--wait SECONDS] select CAPTION COMBO_ID INDEX\n"
               "       dialog_driver [--wait SECONDS] set-text CAPTION EDIT_ID TEXT\n"
               "       dialog_driver [--wait SECONDS] state CAPTION CONTROL_ID\n"
               "       dialog_driver [--wait SECONDS] wait-state CAPTION CONTROL_ID STATE\n"
               "       dialog_driver [--wait SECONDS] close CAPTION\n"
               "       dialog_driver [--wait SECONDS] ping CAPTION MS\n"
               "       dialog_driver [--wait SECONDS] enter CAPTION EDIT_ID\n"
               "       dialog_driver [--wait SECONDS] owner CAPTION\n"
               "       dialog_driver [--wait SECONDS] focus CAPTION\n"
               "       dialog_driver [--wait SECONDS] tab CAPTION\n"
               "       dialog_driver [--wait SECONDS] watch CAPTION TEXT_ID BAR_ID\n"
               "       dialog_driver [--wait SECONDS] caption CAPTION\n",
               stderr);
    return kUsage;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    if (i + 1 < argc && std::wcscmp(argv[i], L"--wait") == 0) {
        int seconds = 0;
        if (!parse_id(argv[i + 1], &seconds) || seconds == 0) return usage();
        g_waitMs = static_cast<DWORD>(seconds) * 1000;
        i += 2;
    }
    if (i >= argc) return usage();
    const std::wstring command = argv[i];
    const int n = argc - i - 1;
    wchar_t** a = argv + i + 1;
    int id = 0;
    int button = 0;
    if (command == L"wait-close" && n == 1) return wait_close(a[0]);
    if (command == L"answer" && (n == 4 || (n == 5 && std::wcscmp(a[4], L"--stay") == 0)) &&
        parse_id(a[1], &id) && parse_id(a[3], &button))
        return answer(a[0], id, a[2], button, n == 5);
    if (command == L"text" && n == 2 && parse_id(a[1], &id)) return print_text(a[0], id);
    if (command == L"wait-text" && n == 3 && parse_id(a[1], &id)) return wait_text(a[0], id, a[2]);
    if (command == L"click" && n == 2 && parse_id(a[1], &id)) return click(a[0], id);
    if (command == L"double-click" && n == 2 && parse_id(a[1], &id)) return double_click(a[0], id);
    if (command == L"check" && n == 3 && parse_id(a[1], &id) && parse_id(a[2], &button) && button <= 1)
        return check(a[0], id, button == 1);
    if (command == L"select" && n == 3 && parse_id(a[1], &id) && parse_id(a[2], &button))
        return select_entry(a[0], id, button);
    if (command == L"set-text" && n == 3 && parse_id(a[1], &id)) return set_text(a[0], id, a[2]);
    if (command == L"state" && n == 2 && parse_id(a[1], &id)) return state(a[0], id, nullptr);
    if (command == L"wait-state" && n == 3 && parse_id(a[1], &id)) return state(a[0], id, a[2]);
    if (command == L"close" && n == 1) return close_dialog(a[0]);
    if (command == L"post-close" && n == 1) {
        HWND dialog = find_dialog(a[0]);
        if (!dialog) return kNoDialog;
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        return kDone;
    }
    if (command == L"ping" && n == 2 && parse_id(a[1], &id)) return ping(a[0], id);
    if (command == L"enter" && n == 2 && parse_id(a[1], &id)) return enter(a[0], id);
    if (command == L"owner" && n == 1) return print_owner(a[0]);
    if (command == L"focus" && n == 1) return print_focus(a[0]);
    if (command == L"tab" && n == 1) return press_tab(a[0]);
    if (command == L"caption" && n == 1) {
        HWND dialog = find_dialog(a[0]);
        if (!dialog) return kNoDialog;
        say(L"%ls\n", control_text(dialog));
        return kDone;
    }
    if (command == L"watch" && n == 3 && parse_id(a[1], &id) && parse_id(a[2], &button))
        return watch(a[0], id, button);
    return usage();
}
