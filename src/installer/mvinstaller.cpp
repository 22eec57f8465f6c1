// MvInstaller: installs a driver package for a present device, or removes the
// devices of a hardware id together with our dummy driver packages.
//
//   MvInstaller /i <infPath> <hardwareId>
//   MvInstaller /u <hardwareId>
//
// Exit code 0 on success, -1 otherwise (a needed reboot included).
#include "installer/installer_rules.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace mvinstaller {
namespace {

// Install results.
constexpr int kInstalled = 0;
constexpr int kInstalledReboot = 1;
constexpr int kNotInstalled = 2;

// Console when there is one, UTF-8 into pipes and files otherwise.
void write_out(const std::wstring& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) return;
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr,
                        nullptr);
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void print_line(const wchar_t* text, const std::wstring& value = {}) {
    write_out(std::wstring(text) + value + L"\r\n");
}

std::wstring system_error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) text = L"error " + std::to_wstring(error);
    return text;
}

void upper_case(std::wstring& s) {
    if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
}

// The root node is re-enumerated so that devices plugged in or reset just
// before show up in the present-device walks.
void refresh_device_tree() {
    DEVINST root = 0;
    if (CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS &&
        CM_Reenumerate_DevNode(root, 0) == CR_SUCCESS)
        OutputDebugStringW(L"Refresh devnode successfully\n");
    else
        OutputDebugStringW(L"Refresh devnode FAILED\n");
}

class Installer {
  public:
    int Install(const std::wstring& inf, std::wstring id);
    DWORD Uninstall(std::wstring id);

  private:
    // Prints what failed with the system's text for the error; the error stays
    // the thread's last error and becomes the result of the uninstall.
    void Report(const wchar_t* what, DWORD error);
    // fn(devs, info) for every present device whose hardware-id list holds id
    // (upper case); fn returns false to stop the walk.
    template <typename Fn> void ForEachMatchingDevice(const std::wstring& id, Fn fn);
    std::vector<std::wstring> HardwareIds(HDEVINFO devs, SP_DEVINFO_DATA& info);
    void CleanupDriverPackages(const std::wstring& inf_dir);
    bool IsOurPackage(const std::wstring& path);
    void RemovePackage(const std::wstring& dir, const std::wstring& name);
    void DeleteFileOf(const wchar_t* label, const std::wstring& path);

    DWORD m_lastFailure = ERROR_SUCCESS;
    // Hardware ids listed by the packages that were removed.
    std::vector<std::wstring> m_packageIds;
};

void Installer::Report(const wchar_t* what, DWORD error) {
    print_line(what, L" failed: " + system_error_text(error));
    m_lastFailure = error;
    SetLastError(error);
}

std::vector<std::wstring> Installer::HardwareIds(HDEVINFO devs, SP_DEVINFO_DATA& info) {
    std::vector<BYTE> buffer(512);
    for (;;) {
        DWORD type = 0, needed = 0;
        // Two spare characters keep the list terminated whatever the registry holds.
        if (SetupDiGetDeviceRegistryPropertyW(devs, &info, SPDRP_HARDWAREID, &type, buffer.data(),
                                              static_cast<DWORD>(buffer.size() - 2 * sizeof(wchar_t)),
                                              &needed)) {
            if (type != REG_MULTI_SZ) return {};
            size_t used = needed / sizeof(wchar_t);
            std::vector<wchar_t> chars(used + 2, L'\0');
            std::memcpy(chars.data(), buffer.data(), used * sizeof(wchar_t));
            std::vector<std::wstring> ids;
            for (const wchar_t* p = chars.data(); *p; p += std::wcslen(p) + 1) {
                ids.emplace_back(p);
                upper_case(ids.back());
            }
            return ids;
        }
        DWORD error = GetLastError();
        if (error == ERROR_INSUFFICIENT_BUFFER && needed + 2 * sizeof(wchar_t) > buffer.size()) {
            buffer.assign(needed + 2 * sizeof(wchar_t), 0);
            continue;
        }
        // ERROR_INVALID_DATA: the device has no hardware ids.
        return {};
    }
}

template <typename Fn> void Installer::ForEachMatchingDevice(const std::wstring& id, Fn fn) {
    HDEVINFO devs = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (devs == INVALID_HANDLE_VALUE) {
        Report(L"SetupDiGetClassDevs", GetLastError());
        return;
    }
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof info;
    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInfo(devs, index, &info)) {
            DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_ITEMS) Report(L"SetupDiEnumDeviceInfo", error);
            break;
        }
        bool match = false;
        for (const std::wstring& hwid : HardwareIds(devs, info))
            if (hwid == id) match = true;
        if (match && !fn(devs, info)) break;
    }
    SetupDiDestroyDeviceInfoList(devs);
}

int Installer::Install(const std::wstring& inf, std::wstring id) {
    if (!id_fits(id)) {
        print_line(L"Hardware id too long: ", std::to_wstring(id.size()) + L" characters");
        return kNotInstalled;
    }
    upper_case(id);
    refresh_device_tree();

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(inf.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        Report((L"FindFirstFile " + inf).c_str(), GetLastError());
        return kNotInstalled;
    }
    FindClose(search);
    // The system keeps the package by this path: make it absolute.
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(inf.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n > full.size()) {
        full.assign(n, L'\0');
        n = GetFullPathNameW(inf.c_str(), n, full.data(), nullptr);
    }
    if (n == 0 || n > full.size()) {
        Report(L"GetFullPathName", GetLastError());
        return kNotInstalled;
    }
    full.resize(n);

    bool present = false;
    ForEachMatchingDevice(id, [&](HDEVINFO, SP_DEVINFO_DATA&) {
        present = true;
        return false;
    });
    if (!present) {
        print_line(L"No present device with hardware id ", id);
        return kNotInstalled;
    }
    BOOL reboot = FALSE;
    if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, id.c_str(), full.c_str(), INSTALLFLAG_FORCE, &reboot)) {
        Report(L"UpdateDriverForPlugAndPlayDevices", GetLastError());
        return kNotInstalled;
    }
    return reboot ? kInstalledReboot : kInstalled;
}

DWORD Installer::Uninstall(std::wstring id) {
    if (!id_fits(id)) {
        print_line(L"Hardware id too long: ", std::to_wstring(id.size()) + L" characters");
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring windows(MAX_PATH, L'\0');
    UINT n = GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
    if (n == 0 || n >= windows.size()) {
        Report(L"GetWindowsDirectory", n ? ERROR_BUFFER_OVERFLOW : GetLastError());
        return m_lastFailure;
    }
    windows.resize(n);
    const std::wstring inf_dir = windows + L"\\INF\\";
    upper_case(id);
    refresh_device_tree();

    ForEachMatchingDevice(id, [&](HDEVINFO devs, SP_DEVINFO_DATA& info) {
        if (!SetupDiRemoveDevice(devs, &info)) Report(L"SetupDiRemoveDevice", GetLastError());
        return true;
    });
    CleanupDriverPackages(inf_dir);
    refresh_device_tree();
    // Only the failures of this run count; a stale last error from a walk that
    // ended normally does not.
    return m_lastFailure;
}

void Installer::CleanupDriverPackages(const std::wstring& inf_dir) {
    DWORD needed = 0;
    if (!SetupGetInfFileListW(inf_dir.c_str(), INF_STYLE_WIN4, nullptr, 0, &needed)) {
        Report(L"SetupGetInfFileList", GetLastError());
        return;
    }
    std::vector<wchar_t> names(needed + 2, L'\0');
    if (!SetupGetInfFileListW(inf_dir.c_str(), INF_STYLE_WIN4, names.data(), needed, &needed)) {
        Report(L"SetupGetInfFileList", GetLastError());
        return;
    }
    // Collect first: removing files while walking the list changes nothing in
    // it, but keeps the order of output easy to follow.
    std::vector<std::wstring> ours;
    for (const wchar_t* p = names.data(); *p; p += std::wcslen(p) + 1) {
        std::wstring name = p;
        if (is_oem_inf_name(name) && IsOurPackage(inf_dir + name)) ours.push_back(name);
    }
    for (const std::wstring& name : ours)
        RemovePackage(inf_dir, name);
}

bool Installer::IsOurPackage(const std::wstring& path) {
    // Other makers' packages that cannot be read are none of our business.
    HINF inf = SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_HANDLE_VALUE) return false;
    INFCONTEXT line;
    wchar_t field[MAX_PATH] = {};
    bool ours = SetupFindFirstLineW(inf, L"Version", L"Catalogfile", &line) &&
                SetupGetStringFieldW(&line, 1, field, MAX_PATH, nullptr) && is_our_catalog(field);
    if (ours) {
        print_line(L"Find Matched InfFile: ", path);
        if (SetupFindFirstLineW(inf, L"DeviceList", nullptr, &line)) {
            do {
                wchar_t id[kIdBufferChars] = {};
                if (!SetupGetStringFieldW(&line, 2, id, kIdBufferChars, nullptr)) continue;
                m_packageIds.emplace_back(id);
                print_line(L"Find Matched VIDPID: ", id);
            } while (SetupFindNextLine(&line, &line));
        }
    }
    SetupCloseInfFile(inf);
    return ours;
}

void Installer::RemovePackage(const std::wstring& dir, const std::wstring& name) {
    using UninstallOemInfFn = BOOL(WINAPI*)(PCWSTR, DWORD, PVOID);
    // Looked up at run time: systems before Vista do not have it.
    HMODULE setupapi = GetModuleHandleW(L"Setupapi.dll");
    auto uninstall = setupapi ? reinterpret_cast<UninstallOemInfFn>(reinterpret_cast<void*>(
                                    GetProcAddress(setupapi, "SetupUninstallOEMInfW")))
                              : nullptr;
    if (uninstall) {
        // A refusal (a read-only INF, say) is only noted: the files are deleted
        // below, and a failure there is what counts.
        if (!uninstall(name.c_str(), SUOI_FORCEDELETE, nullptr)) {
            DWORD error = GetLastError();
            print_line(L"SetupUninstallOEMInf failed: ", system_error_text(error));
            SetLastError(error);
        }
        print_line(L"UninstallOEMInfFn: ", name);
    }
    // Whatever the system left behind goes too.
    const std::wstring inf = dir + name;
    DeleteFileOf(L"DeleteInfFiles: ", inf);
    DeleteFileOf(L"DeletePnfFiles: ", pnf_path(inf));
}

void Installer::DeleteFileOf(const wchar_t* label, const std::wstring& path) {
    print_line(label, path);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return; // the system removed it already
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        Report((L"Delete " + path).c_str(), GetLastError());
        return;
    }
    if (!DeleteFileW(path.c_str())) Report((L"Delete " + path).c_str(), GetLastError());
}

} // namespace
} // namespace mvinstaller

int wmain(int argc, wchar_t** argv) {
    using namespace mvinstaller;
    if (argc != 3 && argc != 4) {
        print_line(L"Invlid arguments");
        return -1;
    }
    for (int i = 0; i < argc; ++i)
        print_line((L"argv[" + std::to_wstring(i) + L"] = ").c_str(), argv[i]);
    Request request = parse_request(argc, argv);
    Installer installer;
    switch (request.mode) {
    case Mode::Install:
        return installer.Install(request.inf, request.id) == kInstalled ? 0 : -1;
    case Mode::Uninstall:
        return installer.Uninstall(request.id) == ERROR_SUCCESS ? 0 : -1;
    case Mode::MissingId:
        print_line(L"Missing hardware id");
        return -1;
    default:
        return -1;
    }
}
