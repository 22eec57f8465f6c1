// The key list itself: every row read through CUserIni::Read, so a row added
// to kUserKeys is tested without a line here.
#include "settings/ic_keys.h"
#include "settings/userini.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using korvix::CUserIni4;
using korvix::ic_keys::kUserKeys;
using korvix::ic_keys::UserKey;
using korvix::ic_keys::UserKeyRow;
using korvix::test::TempDir;

namespace {

// Reads a row into a variable of its own width; the result widened.
bool read(const CUserIni4& ini, const UserKeyRow& row, uint32_t* v) {
    if (row.bytes == 4) return ini.Read(row.key, v);
    uint8_t b = static_cast<uint8_t>(*v);
    const bool ok = ini.Read(row.key, &b);
    *v = b;
    return ok;
}

uint32_t width_mask(const UserKeyRow& row) {
    return row.bytes == 1 ? 0xFFu : 0xFFFFFFFFu;
}

// A distinct value per row, wider than a byte so truncation shows.
uint32_t value_of(size_t i) {
    return 0x12345600u + static_cast<uint32_t>(i);
}

// Hex, octal and decimal in turn.
std::string spelt(size_t i) {
    char text[32];
    const char* format = i % 3 == 0 ? "0x%X" : i % 3 == 1 ? "0%o" : "%u";
    std::snprintf(text, sizeof text, format, value_of(i));
    return text;
}

std::string file_with_every_entry() {
    std::string text;
    for (const char* section : {korvix::ic_keys::kConfigSection, korvix::ic_keys::kVendorSection}) {
        text += std::string("[") + section + "]\n";
        for (size_t i = 0; i < std::size(kUserKeys); ++i)
            if (std::string(kUserKeys[i].section) == section)
                text += std::string(kUserKeys[i].name) + "=" + spelt(i) + "\n";
    }
    return text;
}

TEST(UserKeys, MissingEntryGivesTheRowsDefaultOrKeepsTheCallersValue) {
    TempDir dir;
    CUserIni4 empty;
    CUserIni4 other(dir.write("ic.ini", "[Korvix Config]\nUnrelated=7\n[Vendor Info M1]\nUnrelated=7\n"));
    ASSERT_TRUE(other.Load());
    for (const CUserIni4* ini : {&empty, &other}) {
        for (const UserKeyRow& row : kUserKeys) {
            const uint32_t start = 0xDEADBEEFu & width_mask(row);
            uint32_t v = start;
            EXPECT_TRUE(read(*ini, row, &v)) << row.name;
            EXPECT_EQ(v, row.def.value_or(start)) << row.name;
        }
    }
}

TEST(UserKeys, PresentEntryIsParsedAndTruncatedToTheRowsWidth) {
    TempDir dir;
    CUserIni4 ini(dir.write("ic.ini", file_with_every_entry()));
    ASSERT_TRUE(ini.Load());
    for (size_t i = 0; i < std::size(kUserKeys); ++i) {
        const UserKeyRow& row = kUserKeys[i];
        uint32_t v = 0;
        EXPECT_TRUE(read(ini, row, &v)) << row.name;
        EXPECT_EQ(v, value_of(i) & width_mask(row)) << row.name << " = " << spelt(i);
    }
}

TEST(UserKeys, NullOrOtherWidthVariableReadsNothing) {
    TempDir dir;
    CUserIni4 ini(dir.write("ic.ini", file_with_every_entry()));
    ASSERT_TRUE(ini.Load());
    for (const UserKeyRow& row : kUserKeys) {
        EXPECT_FALSE(ini.Read(row.key, static_cast<uint32_t*>(nullptr))) << row.name;
        EXPECT_FALSE(ini.Read(row.key, static_cast<uint8_t*>(nullptr))) << row.name;
        uint32_t wide = 0xA5A5A5A5u;
        uint8_t narrow = 0xA5;
        if (row.bytes == 1)
            EXPECT_FALSE(ini.Read(row.key, &wide)) << row.name;
        else
            EXPECT_FALSE(ini.Read(row.key, &narrow)) << row.name;
        EXPECT_EQ(wide, 0xA5A5A5A5u) << row.name;
        EXPECT_EQ(narrow, 0xA5) << row.name;
    }
    uint32_t v = 1;
    EXPECT_FALSE(ini.Read(UserKey::Count, &v));
    EXPECT_EQ(v, 1u);
}

// Two rows on one entry would read each other's value. Names compare
// without regard to case, as the reader looks them up.
TEST(UserKeys, EveryRowHasAnEntryOfItsOwn) {
    std::set<std::string> seen;
    for (const UserKeyRow& row : kUserKeys) {
        std::string id = std::string(row.section) + "/" + row.name;
        for (char& c : id)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        EXPECT_TRUE(seen.insert(id).second) << row.name;
    }
}

} // namespace
