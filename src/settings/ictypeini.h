// The IC settings object: finds the IC setting files in the program folder,
// chooses and loads one, and derives the project type, the bus class, the
// customise-silence switch and the chip's default image from it.
#pragma once

#include "settings/userini.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvix {

enum ProjectType : uint8_t {
    PROJECT_EFUSE = 0,
    PROJECT_FLASH = 1,
    PROJECT_EEPROM = 2,
    PROJECT_SERIAL_FLASH = 3,
};

enum BusClass : uint8_t {
    BUS_CLASS_USB = 0,
    BUS_CLASS_PCIE = 1,
    BUS_CLASS_SM = 2,
    BUS_CLASS_CC = 3,
};

class CIcTypeIni : public CUserIni4 {
  public:
    // folder: where the IC setting files lie; empty means the program's folder.
    explicit CIcTypeIni(std::string folder = {});

    // The folder scanned and loaded from, with its trailing separator.
    const std::string& Folder() const { return m_folder; }

    // "Ini Name" of the configuration into the IC setting file name. The
    // caller passes the configuration object; null reads nothing.
    bool LoadUserSetting(const CIniFile* config);
    // The IC setting file name back into "Ini Name"; the configuration is
    // written to disk by its owner.
    bool SaveIniName(CIniFile* config) const;

    void ScanIniFiles();
    // Chooses the IC setting file and loads it. False when none was chosen or
    // its load did not complete; the readers then use what was read, if any.
    bool Reload();
    // Project type and bus class of the chosen file, kept when a key is
    // missing or unknown, and its "Customize Silence".
    void Parse_ProjectType();
    uint8_t ProjectType() const { return m_projectType; }
    uint8_t BusClass() const { return m_busClass; }
    uint32_t CustomizeSilence() const { return m_customizeSilence; }

    bool HasIcSettingFiles() const { return !m_iniList.empty(); }
    // The IC type id named by "Def Bin"; false (id 0 with no files) when there
    // is none.
    bool DefaultImageType(uint32_t* id) const;

    // Upper-cased, as compared and shown.
    const std::string& IniName() const { return m_iniName; }
    const std::vector<std::string>& IniList() const { return m_iniList; }

    // Exact, case-sensitive lookups in the name tables.
    bool MemoryTypeOf(const std::string& name, uint8_t* type) const;
    bool BusClassOf(const std::string& name, uint8_t* busClass) const;
    bool IcTypeOf(const std::string& name, uint32_t* id) const;

  private:
    std::string m_folder;
    std::string m_iniName;
    // Upper-cased names, and the names as listed for opening on file systems
    // that tell case apart.
    std::vector<std::string> m_iniList;
    std::vector<std::string> m_iniFiles;
    uint8_t m_projectType = PROJECT_FLASH;
    uint8_t m_busClass = BUS_CLASS_USB;
    uint32_t m_customizeSilence = 0;
    std::map<std::string, uint8_t> m_memoryNames;
    std::map<std::string, uint8_t> m_busNames;
    std::map<std::string, uint32_t> m_icTypes;
};

// The built-in default image of an IC type id: the id in its first two bytes
// (little-endian), 0xFF in the rest. False, out unchanged, for an unknown id.
bool default_image(uint32_t id, std::vector<uint8_t>& out);

} // namespace korvix
