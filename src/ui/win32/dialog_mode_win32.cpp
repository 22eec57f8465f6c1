#include "platform/win32/wide.h"
#include "ui/dialog_mode.h"
#include "ui/win32/resource.h"

#include <windows.h>

namespace korvix {
namespace {

INT_PTR CALLBACK placeholder_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* version = reinterpret_cast<const std::string*>(lparam);
        std::wstring title = L"Korvix " + platform::widen(*version);
        SetWindowTextW(dialog, title.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

void run_dialog_mode(const std::string& version_text) {
    SetThreadLocale(1033);
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_KORVIX_MAIN), nullptr, placeholder_proc,
                    reinterpret_cast<LPARAM>(&version_text));
}

} // namespace korvix
