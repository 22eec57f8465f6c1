#include "settings/userini.h"

#include <iterator>

namespace korvix {

using namespace ic_keys;

namespace {

template <typename T> bool read_row(const CIniFile& ini, UserKey key, T* value) {
    if (!value || static_cast<size_t>(key) >= std::size(kUserKeys)) return false;
    const UserKeyRow& row = row_of(key);
    if (row.bytes != sizeof(T)) return false;
    const int32_t def = static_cast<int32_t>(row.def ? *row.def : *value);
    *value = static_cast<T>(ini.ReadInt(ini.SectionIndex(row.section), row.name, def));
    return true;
}

} // namespace

bool CUserIni::Read(UserKey key, uint32_t* value) const {
    return read_row(*this, key, value);
}

bool CUserIni::Read(UserKey key, uint8_t* value) const {
    return read_row(*this, key, value);
}

bool CUserIni4::SetFlashCodeSize(uint32_t value) {
    return WriteInt(kVendorSection, kFlashCodeSize, static_cast<int32_t>(value));
}

} // namespace korvix
