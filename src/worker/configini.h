// The tool configuration file: "config.ini" beside the program (or the first
// "*.ini" there when it is missing), loaded once at start and rewritten once
// at exit.
#pragma once

#include "settings/inifile.h"

#include <string>

namespace korvix {

class CConfigIni {
  public:
    // Finds, un-read-onlies and loads the file into the process-wide object.
    void Load();
    // Writes the object back and frees it. A file whose load stopped early is
    // left untouched, so the part that was never read is not lost.
    bool SaveAndFree();
};

// The process-wide configuration object; created on first use.
CIniFile& config();

// Where the update history goes: "History File" of the log section (relative
// to the program folder), otherwise KorvixHistory.csv beside the log files.
std::string history_file_path(CIniFile& config);

// Where the events go: KORVIX_EVENTS when set, else "Events File" of the log
// section (relative to the program folder); "-" is standard output; empty: off.
std::string events_target(CIniFile& config);

constexpr const char* kConfigSection = "Korvix Config";
constexpr const char* kLogSection = "Korvix Log";

} // namespace korvix
