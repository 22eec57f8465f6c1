// Reads of the IC setting keys that the flow steps take at the moment of use.
// Without a loaded IC settings object the caller's value stands.
#pragma once

#include "settings/ictypeini.h"

#include <cstdint>
#include <type_traits>

namespace korvix::flow_settings {

template <typename T> using Reader = bool (CIcTypeIni::*)(T*) const;

template <typename T> T read(std::type_identity_t<Reader<T>> reader, T current) {
    if (const CIcTypeIni* ini = g_pIcTypeIni) (ini->*reader)(&current);
    return current;
}

} // namespace korvix::flow_settings
