#include "exports/own_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <dlfcn.h>
#endif

namespace korvix::sim {

std::string own_dir() {
    std::string path;
#ifdef _WIN32
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&own_dir), &module)) {
        std::wstring buf(32768, L'\0');
        const DWORD n = GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
        buf.resize(n);
        path = platform::narrow(buf);
    }
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&own_dir), &info) && info.dli_fname) path = info.dli_fname;
#endif
    size_t i = path.size();
    while (i > 0 && path[i - 1] != '/' && path[i - 1] != '\\')
        --i;
    return path.substr(0, i);
}

} // namespace korvix::sim
