// Plays the user for the GUI tests: finds a dialog of another process by its
// caption, reads or fills its controls and presses its buttons.
//
//   dialog_driver [--wait SECONDS] wait-close CAPTION
//   dialog_driver [--wait SECONDS] answer CAPTION EDIT_ID TEXT BUTTON_ID [--stay]
//   dialog_driver [--wait SECONDS] text CAPTION CONTROL_ID
//
// wait-close presses the dialog's OK button (id 1); answer puts TEXT into the
// edit and presses the button; both then wait for the dialog to go away,
// unless --stay says it is expected to remain. text prints a control's text.
//
// Exit codes: 0 done, 1 no such dialog within the wait, 2 usage, 3 no such
// control, 4 the dialog still open after the press.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

enum Exit { kDone = 0, kNoDialog = 1, kUsage = 2, kNoControl = 3, kStillOpen = 4 };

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

// Visible means past WM_INITDIALOG, so its own initial values are in place.
HWND find_dialog(const wchar_t* caption) {
    const ULONGLONG end = GetTickCount64() + g_waitMs;
    for (;;) {
        HWND dialog = FindWindowW(L"#32770", caption);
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

int print_text(const wchar_t* caption, int controlId) {
    HWND dialog = find_dialog(caption);
    if (!dialog) return kNoDialog;
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) {
        say(L"dialog_driver: no control %ls\n", std::to_wstring(controlId));
        return kNoControl;
    }
    // WM_GETTEXT, not GetWindowTextW: across processes the latter gives
    // only the caption the control was created with.
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
    say(L"%ls\n", text);
    return kDone;
}

int usage() {
    std::fputs("usage: dialog_driver [--wait SECONDS] wait-close CAPTION\n"
               "       dialog_driver [--wait SECONDS] answer CAPTION EDIT_ID TEXT BUTTON_ID [--stay]\n"
               "       dialog_driver [--wait SECONDS] text CAPTION CONTROL_ID\n",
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
    return usage();
}
