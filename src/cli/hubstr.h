// String helpers of the command-line parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

    // Decimal as the C run-time's atoi reads it: optional sign, digits up to the
    // first other character, 0 for none; saturates instead of overflowing.
    static int32_t DecToInt(const std::string& s);

    // Slave address text: "0x" (any case) then hexadecimal, otherwise decimal;
    // digits up to the first other character, empty gives 0; saturates.
    static uint32_t AddrToInt(const std::string& s);
};

} // namespace korvix
