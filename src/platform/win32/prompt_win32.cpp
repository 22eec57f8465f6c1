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

} // namespace korvix::platform
