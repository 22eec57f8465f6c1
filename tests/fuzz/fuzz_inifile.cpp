// The INI reader: take any bytes as a file's content, with the reader's
// switches (keep the encoding, take duplicates, compare names exactly) as the
// input's first byte says; ask every reader about what was loaded and about
// the product's own keys, save and load again, all in memory. Invariants: a file
// without a byte-order mark reads as its text does; every lookup returns the
// first entry of its name, as a plain search through the sections finds it;
// numbers read as a 32-bit strtoul reads them; what is saved reads back the
// same, in the same encoding, and an unchanged file kept as read is saved
// byte for byte.
#include "fuzz/fuzz_support.h"
#include "settings/ic_keys.h"
#include "settings/inifile.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using korvix::CIniFile;
using korvix::ini_to_int;
using namespace korvix::fuzz;

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string& a, const std::string& b, bool caseFold) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (caseFold ? fold(a[i]) != fold(b[i]) : a[i] != b[i]) return false;
    return true;
}

// Lookups the slow way: the first section of the name, then its first entry of the name.
std::optional<std::string> find_plainly(const CIniFile& ini, const std::string& section,
                                        const std::string& name) {
    for (size_t s = 0; s < ini.SectionCount(); ++s) {
        if (!same_name(ini.SectionName(s), section, ini.m_bCaseFold)) continue;
        const CIniFile::key& k = ini.Section(s);
        for (size_t e = 0; e < k.names.size(); ++e)
            if (same_name(k.names[e], name, ini.m_bCaseFold)) return k.values[e];
        return std::nullopt;
    }
    return std::nullopt;
}

// strtoul on 32 bits, where the host's 64-bit strtoull gives the same digits.
void check_number(const std::string& text) {
    const char* p = text.c_str();
    if (text.size() != std::strlen(p)) return; // strtoull stops at a NUL
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p == ' ' || (*p >= '\t' && *p <= '\r') || *p == '+' || *p == '-') return; // no second sign or blank
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, nullptr, 0);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return; // saturates: checked by the unit tests
    const uint32_t expected =
        negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
    if (static_cast<uint32_t>(ini_to_int(text)) != expected) fail("ini_to_int differs from strtoul");
}

void check_readers(const CIniFile& ini) {
    const std::string def = "\x01missing";
    for (size_t s = 0; s < ini.SectionCount(); ++s) {
        const std::string& name = ini.SectionName(s);
        const int first = ini.SectionIndex(name);
        if (first < 0 || static_cast<size_t>(first) > s) fail("SectionIndex misses or passes its section");
        if (!same_name(ini.SectionName(static_cast<size_t>(first)), name, ini.m_bCaseFold))
            fail("SectionIndex name");
        const CIniFile::key& k = ini.Section(s);
        if (k.names.size() != k.values.size()) fail("names and values differ in length");
        for (size_t e = 0; e < k.names.size(); ++e) {
            const int at = ini.EntryIndex(static_cast<int>(s), k.names[e]);
            if (at < 0 || static_cast<size_t>(at) > e) fail("EntryIndex misses or passes its entry");
            const std::string value = k.values[static_cast<size_t>(at)];
            if (ini.ReadString(static_cast<int>(s), k.names[e], def) != value) fail("ReadString by index");
            if (ini.ReadInt(static_cast<int>(s), k.names[e], 77) != ini_to_int(value))
                fail("ReadInt by index");
            if (static_cast<size_t>(first) == s) {
                if (ini.ReadString(name, k.names[e], def) != value) fail("ReadString by name");
                if (ini.ReadInt(name, k.names[e], 77) != ini_to_int(value)) fail("ReadInt by name");
            }
            check_number(value);
        }
        if (ini.EntryIndex(static_cast<int>(s), def) != -1) fail("EntryIndex finds a missing name");
    }
    if (ini.ReadString("Korvix Config", def, "d") != "d") fail("missing entry is not the default");
    if (ini.ReadInt("Korvix Log", def, -5) != -5) fail("missing number is not the default");
    if (ini.ReadString(-1, "k", "d") != "d" ||
        ini.EntryIndex(static_cast<int>(ini.SectionCount()), "k") != -1)
        fail("index guards");
}

// The keys the tool reads, by the names it uses, grouped by section.
struct ProductSection {
    std::string name;
    std::vector<std::string> keys;
};

const std::vector<ProductSection>& product_sections() {
    static const std::vector<ProductSection> sections = [] {
        using namespace korvix::ic_keys;
        std::vector<ProductSection> out{
            {kConfigSection, {kIniName, kProjectType, kBusType, kCustomizeSilence, kDefBin}},
            {kVendorSection, {}},
            {"Korvix Log", {"LogCategory", "LogDir"}}};
        for (const UserKeyRow& row : kUserKeys)
            out[row.section == std::string(kConfigSection) ? 0 : 1].keys.push_back(row.name);
        return out;
    }();
    return sections;
}

void check_product_keys(const CIniFile& ini) {
    const std::string def = "\x01missing";
    for (const ProductSection& section : product_sections()) {
        bool present = false;
        for (size_t s = 0; s < ini.SectionCount() && !present; ++s)
            present = same_name(ini.SectionName(s), section.name, ini.m_bCaseFold);
        if (!present) {
            // Most inputs lack the section: one lookup stands for all its keys.
            if (ini.SectionIndex(section.name) != -1) fail("a missing product section found");
            continue;
        }
        for (const std::string& name : section.keys) {
            const std::optional<std::string> plain = find_plainly(ini, section.name, name);
            if (ini.ReadString(section.name, name, def) != plain.value_or(def)) fail("product key lookup");
            if (ini.ReadInt(section.name, name, 77) != (plain ? ini_to_int(*plain) : 77))
                fail("product key number");
        }
    }
}

struct Mode {
    bool keepEncoding, duplicates, caseFold;
};

CIniFile make(const Mode& mode) {
    CIniFile ini;
    ini.m_bKeepEncoding = mode.keepEncoding;
    ini.m_bDuplicates = mode.duplicates;
    ini.m_bCaseFold = mode.caseFold;
    return ini;
}

void check_file(const std::string& bytes, const Mode& mode) {
    CIniFile ini = make(mode);
    const bool loaded = ini.LoadBytes(bytes);
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (ini.TextEncoding() == CIniFile::Encoding::Utf8Bom ? !bom : bom) fail("byte-order mark");
    if (ini.TextEncoding() == CIniFile::Encoding::Ansi && !mode.keepEncoding)
        fail("an encoding kept that was not asked for");
    if (ini.TextEncoding() == CIniFile::Encoding::Utf8 || ini.TextEncoding() == CIniFile::Encoding::Utf8Bom) {
        CIniFile text = make(mode);
        const bool textLoaded = text.LoadText(bom ? bytes.substr(3) : bytes);
        if (loaded != textLoaded || !text.SameContent(ini) ||
            text.LoadStoppedEarly() != ini.LoadStoppedEarly())
            fail("LoadBytes and LoadText disagree");
    }

    check_readers(ini);
    check_product_keys(ini);
    if (ini.LoadStoppedEarly()) return; // such a file is never saved over

    const std::optional<std::string> saved = ini.SaveBytes();
    if (!saved) return;
    // Kept as read, an unchanged file is written back byte for byte.
    if (mode.keepEncoding && *saved != bytes) fail("unchanged file not saved byte for byte");
    CIniFile back = make(mode);
    back.LoadBytes(*saved);
    if (back.LoadStoppedEarly() || !back.SameContent(ini)) fail("saved file reads back differently");
    // A value changed: what is written still reads back as what is in memory.
    if (mode.keepEncoding && ini.SectionCount() > 0) {
        ini.WriteString(ini.SectionName(0), "Download File",
                        "C:\\Fw\\Pr\xc3\xbc"
                        "fung.bin");
        if (const std::optional<std::string> changed = ini.SaveBytes()) {
            CIniFile again = make(mode);
            again.LoadBytes(*changed);
            if (again.LoadStoppedEarly() || !again.SameContent(ini))
                fail("changed file reads back differently");
        }
    }
    // Same content, and the encoding kept where asked: a second save writes the same bytes.
    if (mode.keepEncoding && back.TextEncoding() != ini.TextEncoding())
        fail("saved file reads back in another encoding");
}

} // namespace

// Input: the reader's switches (1: keep the encoding, as for config.ini;
// 2: take duplicates; 4: compare names exactly), then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    quiet_stdout();
    const Mode mode{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) == 0};
    check_file(std::string(reinterpret_cast<const char*>(data + 1), size - 1), mode);
    return 0;
}
