#include "platform/prompt.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace korvix::platform {

void message_box(const std::string& text, const std::string& caption, BoxIcon icon) {
    UINT flags = MB_OK;
    if (icon == BoxIcon::Error) flags |= MB_ICONERROR;
    if (icon == BoxIcon::Information) flags |= MB_ICONINFORMATION;
    MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), flags);
}

namespace {

// Dialog resource 377 and its controls (src/ui/win32/flash_size.rc).
constexpr int kFlashSizeDialog = 377;
constexpr int kFlashSizeEdit = 1811;
constexpr int kFlashSizeOk = 1775;
constexpr int kFlashSizeCancel = 1812;

struct FlashSizeState {
    uint32_t value;
};

INT_PTR CALLBACK flash_size_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* state = reinterpret_cast<FlashSizeState*>(lp);
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        SetDlgItemInt(dlg, kFlashSizeEdit, state->value, FALSE);
        return TRUE;
    }
    case WM_COMMAND: {
        auto* state = reinterpret_cast<FlashSizeState*>(GetWindowLongPtrW(dlg, DWLP_USER));
        switch (LOWORD(wp)) {
        case kFlashSizeOk:
        case IDOK: {
            BOOL ok = FALSE;
            UINT v = GetDlgItemInt(dlg, kFlashSizeEdit, &ok, FALSE);
            if (!ok) {
                // The numeric field check: the dialog stays open on the field.
                MessageBoxW(dlg, L"Please enter an unsigned integer.", L"Korvix", MB_OK | MB_ICONEXCLAMATION);
                SetFocus(GetDlgItem(dlg, kFlashSizeEdit));
                return TRUE;
            }
            state->value = v;
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        case kFlashSizeCancel:
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

} // namespace

std::optional<uint32_t> ask_flash_size(uint32_t proposedKiB) {
    FlashSizeState state{proposedKiB};
    INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kFlashSizeDialog), nullptr,
                                flash_size_proc, reinterpret_cast<LPARAM>(&state));
    // -1: the program carries no such dialog; treated as Cancel.
    if (r != IDOK) return std::nullopt;
    return state.value;
}

} // namespace korvix::platform
