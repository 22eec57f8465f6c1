// In-memory INI file: ordered sections of ordered name/value entries and
// comments. Names and values are bytes kept exactly as read; section and
// entry names compare without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvix {

class CIniFile {
  public:
    struct key {
        std::vector<std::string> names;
        std::vector<std::string> values;
        std::vector<std::string> comments;
    };

    explicit CIniFile(std::string path = {});
    virtual ~CIniFile() = default;

    void SetPath(const std::string& path) { m_path = path; }
    const std::string& Path() const { return m_path; }

    // Adds the file's content to what is in memory. False when the file cannot
    // be opened, when a line stops the load, or when no section was found.
    bool Load();
    // Load on the bytes of a file already in memory: the byte-order mark and
    // the encoding are taken as Load takes them. A file saved as "Unicode"
    // (UTF-16, either byte order, with or without its mark) is read as the
    // text it holds, in UTF-8.
    bool LoadBytes(std::string bytes);
    // Rewrites the whole file from memory. When the file would not read back
    // as what is in memory (a name, value or comment the line format cannot
    // hold, such as one ending in a carriage return), the file is left as it
    // was and the result is false.
    bool Save() const;
    // The bytes Save writes, or nothing when it would refuse to write. Line
    // feeds end the lines of a file written in an 8-bit encoding (Save writes
    // the platform's line ends for them); a UTF-16 file and a file written
    // back as it was read are written exactly as given here.
    std::optional<std::string> SaveBytes() const;
    // The text Save writes, with a line feed for each line end.
    std::string SaveText() const;
    // Adds the lines of text to what is in memory, as Load does for a file.
    bool LoadText(const std::string& text);
    // Same sections, names, values and comments in the same order.
    bool SameContent(const CIniFile& other) const;
    void Clear();

    // True when the last Load stopped before the end of the file (a line that
    // starts with a byte outside 0x20..0x7E). Such a file must not be saved
    // over: the part that was not read would be lost.
    bool LoadStoppedEarly() const { return m_stoppedEarly; }
    // The line (counted from 1) where the last Load stopped, 0 when it did not.
    int StopLine() const { return m_stopLine; }
    // For the operator: which file stopped where and why, and that what
    // follows is not in force; empty when the last Load did not stop early.
    std::string StopNotice() const;

    int SectionIndex(const std::string& section) const;
    int EntryIndex(int section, const std::string& name) const;

    std::string ReadString(const std::string& section, const std::string& name, const std::string& def) const;
    std::string ReadString(int section, const std::string& name, const std::string& def) const;
    int32_t ReadInt(const std::string& section, const std::string& name, int32_t def) const;
    int32_t ReadInt(int section, const std::string& name, int32_t def) const;

    bool WriteString(const std::string& section, const std::string& name, const std::string& value,
                     bool create = true);
    bool WriteInt(const std::string& section, const std::string& name, int32_t value);

    int AddSection(const std::string& section);
    void AddHeaderComment(const std::string& text);
    bool AddSectionComment(int section, const std::string& text);
    bool AddSectionComment(const std::string& section, const std::string& text);

    size_t SectionCount() const { return m_sections.size(); }
    const std::string& SectionName(size_t i) const { return m_names[i]; }
    const key& Section(size_t i) const { return m_sections[i]; }

    bool m_bDuplicates = false;
    bool m_bCaseFold = true;

    // How the file's text was stored. With m_bKeepEncoding set, Load takes a
    // file that is not UTF-8 as the ANSI code page (what an editor on Windows
    // saves) and Save writes it back the way it was read, byte-order mark
    // included; a file whose content did not change since it was read is
    // written back byte for byte; a file never read is written as UTF-8.
    // UTF-16 is read whatever the flag says.
    enum class Encoding { Utf8, Utf8Bom, Ansi, Utf16Le, Utf16LeBom, Utf16Be, Utf16BeBom };
    bool m_bKeepEncoding = false;
    Encoding TextEncoding() const { return m_encoding; }

  private:
    // First index of each name, exact and case-folded, so that lookups and
    // loads stay linear in the size of the file.
    struct NameIndex {
        std::unordered_map<std::string, int> exact;
        std::unordered_map<std::string, int> folded;
        void Add(const std::string& name, int index);
        int Find(const std::string& name, bool caseFold) const;
    };

    bool ParseLines(const std::string& text, size_t start);
    // The bytes to write and whether they go out as they are (no text mode).
    std::optional<std::string> SaveOutput(bool* exact) const;
    // Whether bytes load back as what is in memory, in the encoding it has.
    bool ReadsBackAs(const std::string& bytes) const;

    // What the last complete Load gave, and the bytes it came from, while the
    // content is still the same.
    struct AsRead {
        std::vector<key> sections;
        std::vector<std::string> names;
        std::vector<std::string> headerComments;
        std::string bytes;
    };
    bool Unchanged(const AsRead& asRead) const;

    std::string m_path;
    std::vector<key> m_sections;
    std::vector<std::string> m_names;
    std::vector<std::string> m_headerComments;
    NameIndex m_sectionIndex;
    std::vector<NameIndex> m_entryIndex; // parallel to m_sections
    bool m_stoppedEarly = false;
    int m_stopLine = 0;
    unsigned char m_stopByte = 0;
    bool m_stopAtMark = false; // a UTF-8 byte-order mark
    Encoding m_encoding = Encoding::Utf8;
    std::optional<AsRead> m_asRead;
};

// Text-to-number with strtoul's automatic base: 0x hex, leading 0 octal,
// decimal otherwise; no digits give 0, overflow saturates.
int32_t ini_to_int(const std::string& text);

} // namespace korvix
