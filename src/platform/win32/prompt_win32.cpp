#include "platform/prompt.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace korvix::platform {

// Runs show(owner window) where the open dialog wants its prompts; without a
// dialog, on this thread with no owner.
template <class Show> auto with_owner(Show show) {
    PromptOwner* owner = prompt_owner();
    if (!owner) return show(static_cast<HWND>(nullptr));
    decltype(show(static_cast<HWND>(nullptr))) result{};
    owner->RunOnOwnerThread([&] { result = show(static_cast<HWND>(owner->Window())); });
    return result;
}

void system_message_box(const std::string& text, const std::string& caption, BoxIcon icon) {
    UINT flags = MB_OK;
    if (icon == BoxIcon::Error) flags |= MB_ICONERROR;
    if (icon == BoxIcon::Information) flags |= MB_ICONINFORMATION;
    with_owner(
        [&](HWND owner) { return MessageBoxW(owner, widen(text).c_str(), widen(caption).c_str(), flags); });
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

// The field as a whole: blanks around decimal digits that fit 32 bits.
// GetDlgItemInt would take "12x" as 12 and "-5" as a huge value, and the field's
// digits-only style does not stop pasting.
bool read_unsigned(HWND dlg, int id, uint32_t* value) {
    // A size of 0 reads nothing, and from 4 GiB up the byte count wraps.
    constexpr uint64_t kMostKiB = 0xFFFFFFFFull >> 10;
    wchar_t text[32] = {};
    const int n = GetDlgItemTextW(dlg, id, text, 32);
    if (n <= 0 || n >= 31) return false;
    int i = 0;
    while (text[i] == L' ' || text[i] == L'\t')
        ++i;
    uint64_t v = 0;
    int digits = 0;
    for (; text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
        v = v * 10 + static_cast<uint64_t>(text[i] - L'0');
        if (v > 0xFFFFFFFFull) return false;
    }
    while (text[i] == L' ' || text[i] == L'\t')
        ++i;
    if (digits == 0 || text[i] != 0 || v == 0 || v > kMostKiB) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Over the window it belongs to, not wherever the screen's centre is.
void center_on_owner(HWND dlg) {
    HWND owner = GetWindow(dlg, GW_OWNER);
    if (!owner) return;
    RECT o, d;
    GetWindowRect(owner, &o);
    GetWindowRect(dlg, &d);
    const int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2;
    const int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2;
    SetWindowPos(dlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK flash_size_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* state = reinterpret_cast<FlashSizeState*>(lp);
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        SetDlgItemInt(dlg, kFlashSizeEdit, state->value, FALSE);
        center_on_owner(dlg);
        return TRUE;
    }
    case WM_COMMAND: {
        auto* state = reinterpret_cast<FlashSizeState*>(GetWindowLongPtrW(dlg, DWLP_USER));
        switch (LOWORD(wp)) {
        case kFlashSizeOk:
        case IDOK: {
            uint32_t v = 0;
            if (!read_unsigned(dlg, kFlashSizeEdit, &v)) {
                // The field check: one box, and the question stays open on the field.
                MessageBoxW(dlg, L"Please enter a flash size from 1 to 4194303 K Byte.", L"Korvix",
                            MB_OK | MB_ICONEXCLAMATION);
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
    const INT_PTR r = with_owner([&](HWND owner) {
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kFlashSizeDialog), owner,
                               flash_size_proc, reinterpret_cast<LPARAM>(&state));
    });
    // -1: the program carries no such dialog; treated as Cancel.
    if (r != IDOK) return std::nullopt;
    return state.value;
}

} // namespace korvix::platform

#include <commdlg.h>

namespace korvix::platform {

std::optional<std::string> choose_file_owned(FileChoice kind, HWND owner);

uint32_t double_click_ms() {
    return GetDoubleClickTime();
}

std::optional<std::string> choose_file(FileChoice kind, void* givenOwner) {
    if (givenOwner) return choose_file_owned(kind, static_cast<HWND>(givenOwner));
    return with_owner([&](HWND owner) { return choose_file_owned(kind, owner); });
}

std::optional<std::string> choose_file_owned(FileChoice kind, HWND owner) {
    // The filter as the common dialog wants it: pairs separated by NULs.
    static const wchar_t kFilter[] = L"Binary Files (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    std::wstring path(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrDefExt = L"bin";
    BOOL ok;
    if (kind == FileChoice::Open) {
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        ok = GetOpenFileNameW(&ofn);
    } else {
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        ok = GetSaveFileNameW(&ofn);
    }
    if (!ok) return std::nullopt;
    path.resize(wcsnlen(path.c_str(), path.size()));
    return narrow(path);
}

} // namespace korvix::platform
