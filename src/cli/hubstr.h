// String helpers of the command-line parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

class CHubStr {
  public:
    // ASCII letters only, so every byte keeps its position: a word found in
    // the upper-case line can be cut from the original line at the same place.
    static std::string MakeUpper(const std::string& s);

    // The next word at or after pos (words are separated by blanks, tabs and
    // line feeds): its start and length, or false when none is left. pos moves
    // past the word.
    static bool NextWord(const std::string& s, size_t& pos, size_t& start, size_t& length);

    // Marks the quoted parts of a line: a double quote that begins a word opens
    // one, the next double quote (or the end of the line) closes it. Both
    // quotes are marked. Quotes inside a word are ordinary characters.
    static std::vector<bool> QuotedParts(const std::string& s);

    // A copy of s in which every marked character is replaced by one that is
    // neither a blank nor part of any option, so that searches for options and
    // word breaks never look inside quotes. Positions are kept.
    static std::string HideQuoted(const std::string& s, const std::vector<bool>& quoted);

    // A word as the user meant it: when it begins with a double quote, that
    // quote and the one that closes it are removed.
    static std::string Unquote(const std::string& word);

    // Decimal as the C run-time's atoi reads it: optional sign, digits up to the
    // first other character, 0 for none; saturates instead of overflowing.
    static int32_t DecToInt(const std::string& s);

    // Slave address text: "0x" (any case) then hexadecimal, otherwise decimal;
    // digits up to the first other character, empty gives 0; saturates.
    static uint32_t AddrToInt(const std::string& s);

    // The strict forms the parser accepts: the whole word is the number and it
    // is at most max. A sign, a missing digit or any text after the digits
    // gives nothing, so a typo is refused instead of read as another value.
    static std::optional<uint32_t> WordToDec(const std::string& word, uint32_t max);
    static std::optional<uint32_t> WordToAddr(const std::string& word, uint32_t max);
};

} // namespace korvix
