#include "settings/inifile.h"

#include "report/logger.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <cstdio>
#include <utility>

namespace korvix {

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold_name(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        c = fold(c);
    return out;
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

void CIniFile::NameIndex::Add(const std::string& name, int index) {
    exact.emplace(name, index); // keeps the first of equal names
    this->folded.emplace(fold_name(name), index);
}

int CIniFile::NameIndex::Find(const std::string& name, bool caseFold) const {
    const auto& map = caseFold ? this->folded : exact;
    const auto it = map.find(caseFold ? fold_name(name) : name);
    return it == map.end() ? -1 : it->second;
}

bool CIniFile::Load() {
    m_stoppedEarly = false;
    m_stopLine = 0;
    std::optional<std::string> text = platform::read_whole_file(m_path);
    if (!text) return false;
    return LoadBytes(std::move(*text));
}

namespace {

bool is_ascii_unit(unsigned char zero, unsigned char other) {
    return zero == 0 && other != 0 && other < 0x80;
}

// What Notepad's "Unicode" and "Unicode big endian" give, with their mark or
// (saved by other tools) without: then the first two characters, ASCII in a
// settings file ('[', ';', a name, a line end), each have one zero byte. Text
// in an 8-bit encoding never holds a zero byte.
std::optional<CIniFile::Encoding> utf16_encoding(const std::string& b) {
    using Encoding = CIniFile::Encoding;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return Encoding::Utf16LeBom;
    if (b.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return Encoding::Utf16BeBom;
    if (b.size() < 4) return std::nullopt;
    if (is_ascii_unit(byte(1), byte(0)) && is_ascii_unit(byte(3), byte(2))) return Encoding::Utf16Le;
    if (is_ascii_unit(byte(0), byte(1)) && is_ascii_unit(byte(2), byte(3))) return Encoding::Utf16Be;
    return std::nullopt;
}

bool big_endian(CIniFile::Encoding e) {
    return e == CIniFile::Encoding::Utf16Be || e == CIniFile::Encoding::Utf16BeBom;
}

bool has_utf16_mark(CIniFile::Encoding e) {
    return e == CIniFile::Encoding::Utf16LeBom || e == CIniFile::Encoding::Utf16BeBom;
}

bool is_utf16(CIniFile::Encoding e) {
    return e == CIniFile::Encoding::Utf16Le || e == CIniFile::Encoding::Utf16Be || has_utf16_mark(e);
}

} // namespace

bool CIniFile::LoadBytes(std::string text) {
    m_stoppedEarly = false;
    m_stopLine = 0;
    // Only a load into nothing gives bytes that stand for the whole content.
    const bool fresh = m_sections.empty() && m_headerComments.empty();
    std::string original;
    if (m_bKeepEncoding && fresh) original = text;
    m_asRead.reset();
    size_t start = 0;
    if (std::optional<Encoding> utf16 = utf16_encoding(text)) {
        m_encoding = *utf16;
        const size_t mark = has_utf16_mark(*utf16) ? 2 : 0;
        text = platform::utf16_bytes_to_utf8(std::string_view(text).substr(mark), big_endian(*utf16));
    } else {
        // A byte-order mark written by an editor would otherwise fail the first line.
        start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        m_encoding = start ? Encoding::Utf8Bom : Encoding::Utf8;
        if (m_bKeepEncoding && !start && !platform::is_valid_utf8(text)) {
            if (std::optional<std::string> utf8 = platform::ansi_to_utf8(text)) {
                text = std::move(*utf8);
                m_encoding = Encoding::Ansi;
            }
        }
    }
    const bool loaded = ParseLines(text, start);
    if (m_bKeepEncoding && fresh && !m_stoppedEarly)
        m_asRead = AsRead{m_sections, m_names, m_headerComments, std::move(original)};
    return loaded;
}

std::string CIniFile::StopNotice() const {
    if (!m_stoppedEarly) return {};
    std::string why;
    char text[96];
    if (m_stopAtMark) {
        why = "begins with a byte-order mark";
    } else if (m_stopByte == '\t') {
        why = "begins with a TAB";
    } else if (m_stopByte >= 0x80) {
        why = "begins with a character outside ASCII";
    } else {
        std::snprintf(text, sizeof text, "begins with the control character 0x%02X", m_stopByte);
        why = text;
    }
    std::snprintf(text, sizeof text, "%d", m_stopLine);
    return "Settings file " + m_path + " was read only up to line " + text + ", which " + why +
           "; the settings from there on are not in force.";
}

bool CIniFile::LoadText(const std::string& text) {
    m_stoppedEarly = false;
    m_stopLine = 0;
    return ParseLines(text, 0);
}

// The file is read as text: a carriage return right before a line feed belongs
// to the line end, as a text-mode read on Windows gives it; then one more
// trailing carriage return is dropped from the line. A file without any line
// feed but with carriage returns was saved with CR line ends (old Mac editors):
// read as one line it would lose every key after the first.
bool CIniFile::ParseLines(const std::string& text, size_t start) {
    // Entries before any header create the empty-named section; that alone
    // does not make the file an INI file.
    const bool hadSections = !m_sections.empty();
    bool sawHeader = false;
    std::string section;
    std::string line;
    int lineNo = 0;
    const bool crLineEnds =
        text.find('\n', start) == std::string::npos && text.find('\r', start) != std::string::npos;
    const char lineEnd = crLineEnds ? '\r' : '\n';
    for (size_t at = start; at < text.size();) {
        size_t end = text.find(lineEnd, at);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        size_t length = end - at;
        if (ended && length > 0 && text[end - 1] == '\r') --length;
        line.assign(text, at, length);
        at = ended ? end + 1 : end;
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
            m_stopLine = lineNo;
            m_stopByte = first;
            m_stopAtMark = line.compare(0, 3, "\xEF\xBB\xBF") == 0;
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
    return hadSections || sawHeader;
}

std::string CIniFile::SaveText() const {
    std::string out;
    for (const auto& c : m_headerComments)
        out += ";" + c + "\n";
    if (!m_headerComments.empty()) out += "\n";
    for (size_t s = 0; s < m_sections.size(); ++s) {
        out += "[" + m_names[s] + "]\n";
        const key& k = m_sections[s];
        for (const auto& c : k.comments)
            out += ";" + c + "\n";
        for (size_t e = 0; e < k.names.size(); ++e) {
            out += k.names[e];
            if (!k.values[e].empty()) out += "=" + k.values[e];
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

bool CIniFile::SameContent(const CIniFile& other) const {
    if (m_names != other.m_names || m_headerComments != other.m_headerComments) return false;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const key& a = m_sections[s];
        const key& b = other.m_sections[s];
        if (a.names != b.names || a.values != b.values || a.comments != b.comments) return false;
    }
    return true;
}

bool CIniFile::Unchanged(const AsRead& asRead) const {
    if (m_names != asRead.names || m_headerComments != asRead.headerComments) return false;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const key& a = m_sections[s];
        const key& b = asRead.sections[s];
        if (a.names != b.names || a.values != b.values || a.comments != b.comments) return false;
    }
    return true;
}

bool CIniFile::ReadsBackAs(const std::string& bytes) const {
    CIniFile check;
    check.m_bCaseFold = m_bCaseFold;
    check.m_bDuplicates = m_bDuplicates;
    check.m_bKeepEncoding = m_bKeepEncoding;
    check.LoadBytes(bytes);
    return !check.LoadStoppedEarly() && check.SameContent(*this);
}

std::optional<std::string> CIniFile::SaveOutput(bool* exact) const {
    *exact = false;
    // Nothing changed: the file stays as the operator's editor left it.
    if (m_bKeepEncoding && m_asRead && Unchanged(*m_asRead)) {
        *exact = true;
        return m_asRead->bytes;
    }
    const std::string text = SaveText();
    // Read the text back before the file is touched: what the format cannot
    // hold would otherwise change the settings' meaning on the next start.
    CIniFile check;
    check.m_bCaseFold = m_bCaseFold;
    check.m_bDuplicates = m_bDuplicates;
    check.LoadText(text);
    if (!check.SameContent(*this)) {
        debug_trace("%s: content would not read back as written; file left as it was\n", m_path.c_str());
        return std::nullopt;
    }
    const std::string marked = "\xEF\xBB\xBF" + text;
    // A name that begins with a zero byte would make the text look like UTF-16.
    if (!m_bKeepEncoding) return ReadsBackAs(text) ? text : marked;
    std::optional<std::string> bytes;
    if (m_encoding == Encoding::Ansi) {
        bytes = platform::utf8_to_ansi(text);
        if (!bytes) debug_trace("%s: the ANSI code page cannot hold the content\n", m_path.c_str());
    } else if (m_encoding == Encoding::Utf8Bom) {
        bytes = marked;
    } else if (is_utf16(m_encoding)) {
        // As Notepad writes it: CR LF line ends.
        std::string crlf;
        crlf.reserve(text.size() + text.size() / 8);
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        bytes = (has_utf16_mark(m_encoding) ? std::string(big_endian(m_encoding) ? "\xFE\xFF" : "\xFF\xFE")
                                            : std::string()) +
                platform::utf8_to_utf16_bytes(crlf, big_endian(m_encoding));
        *exact = true;
    } else {
        bytes = text;
    }
    // Bytes that the next start would take for another encoding (ANSI text
    // that happens to be UTF-8) are not written: UTF-8 with its mark reads
    // back as it stands.
    if (!bytes || !ReadsBackAs(*bytes)) {
        if (bytes)
            debug_trace("%s: would read back otherwise; saved as UTF-8 with its mark\n", m_path.c_str());
        *exact = false;
        bytes = marked;
    }
    return bytes;
}

std::optional<std::string> CIniFile::SaveBytes() const {
    bool exact = false;
    return SaveOutput(&exact);
}

bool CIniFile::Save() const {
    bool exact = false;
    const std::optional<std::string> bytes = SaveOutput(&exact);
    if (!bytes) return false;
    // Text mode for what was made here: the line ends are the platform's.
    std::FILE* f = platform::open_file(m_path, exact ? "wb" : "w");
    if (!f) return false;
    bool ok = bytes->empty() || std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    // A full disk shows up only at the flush; report it instead of claiming success.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

void CIniFile::Clear() {
    m_asRead.reset();
    m_sections.clear();
    m_names.clear();
    m_headerComments.clear();
    m_sectionIndex = NameIndex();
    m_entryIndex.clear();
}

int CIniFile::SectionIndex(const std::string& section) const {
    return m_sectionIndex.Find(section, m_bCaseFold);
}

int CIniFile::EntryIndex(int section, const std::string& name) const {
    if (m_sections.empty() || section < 0 || static_cast<size_t>(section) >= m_sections.size()) return -1;
    return m_entryIndex[static_cast<size_t>(section)].Find(name, m_bCaseFold);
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
        m_entryIndex[static_cast<size_t>(s)].Add(name, static_cast<int>(k.names.size()) - 1);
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
    m_entryIndex.emplace_back();
    const int index = static_cast<int>(m_sections.size()) - 1;
    m_sectionIndex.Add(section, index);
    return index;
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
