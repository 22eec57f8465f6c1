// Prints what a user's Windows sees of a binary's resources, one "key=value"
// line each: the version strings, the embedded program manifest and the
// number of icons. Reads the files as data, so binaries of either width work.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print_version(const wchar_t* path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (!size) {
        std::wprintf(L"version=none\n");
        return;
    }
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) return;
    struct Translation {
        WORD language, code_page;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < sizeof *translation) {
        std::wprintf(L"version=no translation\n");
        return;
    }
    for (const wchar_t* key : {L"FileDescription", L"FileVersion", L"OriginalFilename", L"ProductName",
                               L"CompanyName", L"LegalCopyright"}) {
        wchar_t query[128];
        swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                 translation->code_page, key);
        wchar_t* value = nullptr;
        if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) && value)
            std::wprintf(L"%ls=%ls\n", key, value);
    }
}

BOOL CALLBACK count_icon(HMODULE, LPCWSTR, LPWSTR, LONG_PTR param) {
    ++*reinterpret_cast<int*>(param);
    return TRUE;
}

// The image sizes of an icon group, as Explorer chooses among them.
BOOL CALLBACK print_icon_sizes(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR) {
    HRSRC found = FindResourceW(module, name, type);
    const BYTE* group = found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
    if (!group || SizeofResource(module, found) < 6) return TRUE;
    // The group header (reserved, type, count) and 14-byte entries that begin
    // with the width; 0 stands for 256.
    const unsigned count = group[4] | group[5] << 8;
    if (SizeofResource(module, found) < 6 + 14 * count) return TRUE;
    std::wstring sizes;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned width = group[6 + 14 * i];
        sizes += (i ? L" " : L"") + std::to_wstring(width ? width : 256);
    }
    std::wprintf(L"icon sizes=%ls\n", sizes.c_str());
    return TRUE;
}

void print_resources(const wchar_t* path) {
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::wprintf(L"load=failed %lu\n", GetLastError());
        return;
    }
    int icons = 0;
    EnumResourceNamesW(module, RT_GROUP_ICON, count_icon, reinterpret_cast<LONG_PTR>(&icons));
    std::wprintf(L"icons=%d\n", icons);
    EnumResourceNamesW(module, RT_GROUP_ICON, print_icon_sizes, 0);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    if (!found) {
        std::wprintf(L"manifest=none\n");
    } else {
        HGLOBAL loaded = LoadResource(module, found);
        const char* text = static_cast<const char*>(LockResource(loaded));
        std::string manifest(text, SizeofResource(module, found));
        // One line, so a test can search it.
        for (char& c : manifest)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("manifest=%s\n", manifest.c_str());
        std::fflush(stdout);
    }
    FreeLibrary(module);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        std::wprintf(L"file=%ls\n", argv[i]);
        print_version(argv[i]);
        std::fflush(stdout);
        print_resources(argv[i]);
        std::fflush(stdout);
    }
    return 0;
}
