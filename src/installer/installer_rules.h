// The installer's decisions that need no system: which form the command line
// takes, which hardware ids it accepts and which driver packages are ours.
// Kept free of Win32 so that they are checked on every build.
#pragma once

#include <array>
#include <cwchar>
#include <string>
#include <string_view>

namespace mvinstaller {

// Ids are copied into a buffer of this many characters, terminator included.
constexpr size_t kIdBufferChars = 260;

enum class Mode {
    BadArguments, // wrong count: "Invlid arguments"
    Install,
    Uninstall,
    MissingId, // the form is known but its hardware id is not there
    Unknown,   // neither "/i" nor "/u"
};

struct Request {
    Mode mode = Mode::BadArguments;
    std::wstring inf;
    std::wstring id;
};

inline bool contains(const wchar_t* text, std::wstring_view part) {
    return std::wstring_view(text).find(part) != std::wstring_view::npos;
}

// argv as the program got it, program name included.
inline Request parse_request(int argc, const wchar_t* const* argv) {
    Request r;
    if (argc != 3 && argc != 4) return r;
    if (contains(argv[1], L"/i")) {
        // An empty id is what a caller without an id passes: treat it as missing.
        if (argc != 4 || argv[3][0] == L'\0') {
            r.mode = Mode::MissingId;
            return r;
        }
        r.mode = Mode::Install;
        r.inf = argv[2];
        r.id = argv[3];
    } else if (contains(argv[1], L"/u")) {
        if (argv[2][0] == L'\0') {
            r.mode = Mode::MissingId;
            return r;
        }
        r.mode = Mode::Uninstall;
        r.id = argv[2];
    } else {
        r.mode = Mode::Unknown;
    }
    return r;
}

// The id and its terminator must fit the id buffer.
inline bool id_fits(std::wstring_view id) {
    return id.size() < kIdBufferChars;
}

inline wchar_t ascii_lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

inline bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Packages the system copied in under an "oemNN.inf" name.
inline bool is_oem_inf_name(std::wstring_view name) {
    return name.size() >= 3 && equal_ignoring_case(name.substr(0, 3), L"oem");
}

// Catalog names of the dummy driver packages (32-bit and 64-bit column).
inline bool is_our_catalog(std::wstring_view catalog) {
    static constexpr std::array<std::wstring_view, 2> kCatalogs{L"voruruzu32.rez", L"hlvdummy64.cat"};
    for (std::wstring_view c : kCatalogs)
        if (equal_ignoring_case(catalog, c)) return true;
    return false;
}

// The compiled companion of an INF: the same name with the extension PNF.
inline std::wstring pnf_path(const std::wstring& inf) {
    size_t dot = inf.find_last_of(L'.');
    size_t sep = inf.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (sep != std::wstring::npos && dot < sep)) return inf + L".PNF";
    return inf.substr(0, dot) + L".PNF";
}

} // namespace mvinstaller
