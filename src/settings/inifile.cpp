#include "settings/inifile.h"

#include "app/logger.h"
#include "platform/fs.h"

#include <cstdio>

namespace korvix {

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string& a, const std::string& b, bool caseFold) {
    if (!caseFold) return a == b;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool write_bytes(std::FILE* f, const std::string& text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// Reads up to the next line feed; false at end of file with nothing read.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

bool is_digit_of(char c, int base, unsigned* digit) {
    unsigned d;
    if (c >= '0' && c <= '9')
        d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z')
        d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'Z')
        d = static_cast<unsigned>(c - 'A' + 10);
    else
        return false;
    if (d >= static_cast<unsigned>(base)) return false;
    *digit = d;
    return true;
}

} // namespace

// strtoul on a 32-bit unsigned long, whatever the host's long is.
int32_t ini_to_int(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    unsigned digit;
    if (i < n && text[i] == '0') {
        if (i + 2 < n && (text[i + 1] == 'x' || text[i + 1] == 'X') && is_digit_of(text[i + 2], 16, &digit)) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < n && is_digit_of(text[i], base, &digit); ++i) {
        value = value * static_cast<uint64_t>(base) + digit;
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    uint32_t result = static_cast<uint32_t>(value);
    if (overflow)
        result = 0xFFFFFFFFu;
    else if (negative)
        result = 0u - result;
    return static_cast<int32_t>(result);
}

CIniFile::CIniFile(std::string path) : m_path(std::move(path)) {}

bool CIniFile::Load() {
    m_stoppedEarly = false;
    // Binary read: one trailing CR per line is dropped below, which gives the
    // same lines as a text-mode read on every platform.
    std::FILE* f = platform::open_file(m_path, "rb");
    if (!f) return false;

    // A byte-order mark written by an editor would otherwise fail the first line.
    unsigned char bom[3];
    size_t got = std::fread(bom, 1, sizeof bom, f);
    if (!(got == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)) std::rewind(f);

    // Entries before any header create the empty-named section; that alone
    // does not make the file an INI file.
    const bool hadSections = !m_sections.empty();
    bool sawHeader = false;
    std::string section;
    std::string line;
    int lineNo = 0;
    while (read_line(f, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;

        const unsigned char first = static_cast<unsigned char>(line[0]);
        if (first < 0x20 || first > 0x7E) {
            std::printf("Failing on char %d\n", static_cast<int>(static_cast<int8_t>(first)));
            std::fflush(stdout);
            debug_trace("%s: load stopped at line %d; the rest of the file was not read", m_path.c_str(),
                        lineNo);
            m_stoppedEarly = true;
            std::fclose(f);
            return false;
        }

        const size_t p = line.find_first_of(";#[=");
        if (p == std::string::npos) {
            WriteString(section, line, std::string(), true);
        } else if (line[p] == ';' || line[p] == '#') {
            if (m_sections.empty())
                AddHeaderComment(line.substr(p + 1));
            else
                AddSectionComment(section, line.substr(p + 1));
        } else if (line[p] == '=') {
            WriteString(section, line.substr(0, p), line.substr(p + 1), true);
        } else {
            const size_t close = line.rfind(']');
            if (close != std::string::npos && close > p) {
                section = line.substr(p + 1, close - p - 1);
                AddSection(section);
                sawHeader = true;
            }
        }
    }
    std::fclose(f);
    return hadSections || sawHeader;
}

bool CIniFile::Save() const {
    std::FILE* f = platform::open_file(m_path, "w");
    if (!f) return false;
    bool ok = true;
    for (const auto& c : m_headerComments)
        ok = ok && write_bytes(f, ";" + c + "\n");
    if (!m_headerComments.empty()) ok = ok && write_bytes(f, "\n");
    for (size_t s = 0; s < m_sections.size(); ++s) {
        ok = ok && write_bytes(f, "[" + m_names[s] + "]\n");
        const key& k = m_sections[s];
        for (const auto& c : k.comments)
            ok = ok && write_bytes(f, ";" + c + "\n");
        for (size_t e = 0; e < k.names.size(); ++e) {
            if (k.values[e].empty())
                ok = ok && write_bytes(f, k.names[e] + "\n");
            else
                ok = ok && write_bytes(f, k.names[e] + "=" + k.values[e] + "\n");
        }
        ok = ok && write_bytes(f, "\n");
    }
    // A full disk shows up only at the flush; report it instead of claiming success.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

void CIniFile::Clear() {
    m_sections.clear();
    m_names.clear();
    m_headerComments.clear();
}

int CIniFile::SectionIndex(const std::string& section) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (same_name(m_names[i], section, m_bCaseFold)) return static_cast<int>(i);
    return -1;
}

int CIniFile::EntryIndex(int section, const std::string& name) const {
    if (m_sections.empty() || section < 0 || static_cast<size_t>(section) >= m_sections.size()) return -1;
    const auto& names = m_sections[static_cast<size_t>(section)].names;
    for (size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i], name, m_bCaseFold)) return static_cast<int>(i);
    return -1;
}

std::string CIniFile::ReadString(const std::string& section, const std::string& name,
                                 const std::string& def) const {
    return ReadString(SectionIndex(section), name, def);
}

std::string CIniFile::ReadString(int section, const std::string& name, const std::string& def) const {
    const int entry = EntryIndex(section, name);
    if (entry < 0) return def;
    return m_sections[static_cast<size_t>(section)].values[static_cast<size_t>(entry)];
}

int32_t CIniFile::ReadInt(const std::string& section, const std::string& name, int32_t def) const {
    return ReadInt(SectionIndex(section), name, def);
}

int32_t CIniFile::ReadInt(int section, const std::string& name, int32_t def) const {
    return ini_to_int(ReadString(section, name, std::to_string(def)));
}

bool CIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value,
                           bool create) {
    // A line feed would split the entry into other lines on the next load.
    if (section.find('\n') != std::string::npos || name.find('\n') != std::string::npos ||
        value.find('\n') != std::string::npos)
        return false;
    int s = SectionIndex(section);
    if (s < 0) {
        if (!create) return false;
        s = AddSection(section);
    }
    key& k = m_sections[static_cast<size_t>(s)];
    const int e = EntryIndex(s, name);
    if (e < 0 || m_bDuplicates) {
        if (e < 0 && !create) return false;
        k.names.push_back(name);
        k.values.push_back(value);
    } else {
        k.values[static_cast<size_t>(e)] = value;
    }
    return true;
}

bool CIniFile::WriteInt(const std::string& section, const std::string& name, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return WriteString(section, name, text, true);
}

int CIniFile::AddSection(const std::string& section) {
    m_names.push_back(section);
    m_sections.emplace_back();
    return static_cast<int>(m_sections.size()) - 1;
}

void CIniFile::AddHeaderComment(const std::string& text) {
    m_headerComments.push_back(text);
}

bool CIniFile::AddSectionComment(int section, const std::string& text) {
    if (section < 0 || static_cast<size_t>(section) >= m_sections.size()) return false;
    m_sections[static_cast<size_t>(section)].comments.push_back(text);
    return true;
}

bool CIniFile::AddSectionComment(const std::string& section, const std::string& text) {
    return AddSectionComment(SectionIndex(section), text);
}

} // namespace korvix
