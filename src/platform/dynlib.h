// Shared libraries loaded by full path.
#pragma once

#include <cstdint>
#include <string>

namespace korvix::platform {

struct DynLib {
    void* handle = nullptr;
    uint32_t error = 0; // OS error of the failed load (126 on Windows for a missing file)
};

// Loads by full path only; on Windows the search for the library's own
// dependencies leaves out the current directory.
DynLib dynlib_open(const std::string& path);
void* dynlib_symbol(const DynLib& lib, const char* name);
void dynlib_close(DynLib& lib);
// File name of a library called name: name.dll or name.so.
std::string dynlib_file_name(const std::string& name);

} // namespace korvix::platform
