// The INI reader: load any bytes, ask every reader about what was loaded, save
// and load again. Invariants: Load and LoadText agree; every lookup returns the
// first entry of its name; a saved file reads back the same, and a refused save
// leaves the file as it was.
#include "fuzz/fuzz_support.h"
#include "settings/inifile.h"

#include <cstddef>
#include <cstdint>
#include <string>

using korvix::CIniFile;
using korvix::ini_to_int;
using namespace korvix::fuzz;

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_folded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

void check_readers(const CIniFile& ini) {
    const std::string def = "\x01missing";
    for (size_t s = 0; s < ini.SectionCount(); ++s) {
        const std::string& name = ini.SectionName(s);
        const int first = ini.SectionIndex(name);
        if (first < 0 || static_cast<size_t>(first) > s) fail("SectionIndex misses or passes its section");
        if (!same_folded(ini.SectionName(static_cast<size_t>(first)), name)) fail("SectionIndex name");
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
        }
        if (ini.EntryIndex(static_cast<int>(s), def) != -1) fail("EntryIndex finds a missing name");
    }
    if (ini.ReadString("Korvix Config", def, "d") != "d") fail("missing entry is not the default");
    if (ini.ReadInt("Korvix Log", def, -5) != -5) fail("missing number is not the default");
    if (ini.ReadString(-1, "k", "d") != "d" ||
        ini.EntryIndex(static_cast<int>(ini.SectionCount()), "k") != -1)
        fail("index guards");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_stdout();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string in = scratch_dir() + "in.ini";
    const std::string out = scratch_dir() + "out.ini";
    write_file(in, bytes);

    CIniFile ini(in);
    const bool loaded = ini.Load();
    CIniFile text;
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const bool textLoaded = text.LoadText(bom ? bytes.substr(3) : bytes);
    if (loaded != textLoaded || !text.SameContent(ini) || text.LoadStoppedEarly() != ini.LoadStoppedEarly())
        fail("Load and LoadText disagree");

    check_readers(ini);
    if (ini.LoadStoppedEarly()) return 0; // such a file is never saved over

    const std::string before = "sentinel\n";
    write_file(out, before);
    ini.SetPath(out);
    if (ini.Save()) {
        CIniFile back(out);
        back.Load();
        if (back.LoadStoppedEarly() || !back.SameContent(ini)) fail("saved file reads back differently");
        // Saving what was read back gives the same bytes.
        const std::string first = read_file(out);
        if (!back.Save() || read_file(out) != first) fail("second save differs");
    } else if (read_file(out) != before) {
        fail("refused save changed the file");
    }
    return 0;
}
