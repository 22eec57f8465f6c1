#include "settings/ictypeini.h"

#include "report/logger.h"
#include "platform/fs.h"
#include "settings/ic_keys.h"

namespace korvix {

namespace {

struct DefaultImage {
    uint32_t id;
    uint32_t size;
};

constexpr DefaultImage kDefaultImages[] = {
    {3282, 16},  {3283, 16},  {3284, 16},  {3309, 8},   {6251, 128}, {6281, 128}, {6282, 128},
    {6401, 128}, {6309, 128}, {6402, 112}, {6403, 128}, {6404, 40},  {6405, 128},
};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

bool default_image(uint32_t id, std::vector<uint8_t>& out) {
    for (const auto& image : kDefaultImages) {
        if (image.id != id) continue;
        out.assign(image.size, 0xFF);
        out[0] = static_cast<uint8_t>(id);
        out[1] = static_cast<uint8_t>(id >> 8);
        return true;
    }
    return false;
}

CIcTypeIni::CIcTypeIni(std::string folder) : m_folder(std::move(folder)) {
    if (m_folder.empty()) m_folder = platform::program_dir();
    if (!platform::is_separator(m_folder.back())) m_folder += platform::path_separator();

    m_memoryNames = {
        {"Efuse", PROJECT_EFUSE},   {"Flash", PROJECT_FLASH},
        {"Eeprom", PROJECT_EEPROM}, {"SerialFlash", PROJECT_SERIAL_FLASH},
        {"EFUSE", PROJECT_EFUSE},   {"FLASH", PROJECT_FLASH},
        {"EEPROM", PROJECT_EEPROM}, {"SERIALFLASH", PROJECT_SERIAL_FLASH},
    };
    m_busNames = {
        {"USB", BUS_CLASS_USB},
        {"PCIE", BUS_CLASS_PCIE},
        {"SM", BUS_CLASS_SM},
        {"CC", BUS_CLASS_CC},
    };
    m_icTypes = {
        {"EFU_6282B", 3282}, {"EFU_6282C", 3283}, {"EFU_6282D", 3284}, {"EFU_6282", 3284}, {"EFP_6309", 3309},
        {"EEU_6251", 6251},  {"EEU_6281", 6281},  {"EEU_6282", 6282},  {"EEU_6401", 6401}, {"EEP_6309", 6309},
        {"EEU_7301", 6402},  {"EEU_7311", 6403},  {"EFU_7311", 6404},  {"EEU_7312", 6405},
    };
}

bool CIcTypeIni::LoadUserSetting(const CIniFile* config) {
    if (!config) return false;
    m_iniName = config->ReadString(ic_keys::kConfigSection, ic_keys::kIniName, std::string());
    return true;
}

bool CIcTypeIni::SaveIniName(CIniFile* config) const {
    return config && config->WriteString(ic_keys::kConfigSection, ic_keys::kIniName, m_iniName, true);
}

void CIcTypeIni::ScanIniFiles() {
    m_iniList.clear();
    m_iniFiles.clear();
    for (const std::string& name : platform::list_files(m_folder, ".ini")) {
        // Only this exact spelling is the tool's own configuration file.
        if (name == ic_keys::kConfigFileName) continue;
        m_iniList.push_back(upper(name));
        m_iniFiles.push_back(name);
    }
}

bool CIcTypeIni::Reload() {
    Clear();
    if (m_iniList.empty()) {
        m_iniName.clear();
        return false;
    }
    size_t chosen = 0;
    if (m_iniList.size() > 1) {
        for (size_t i = 0; i < m_iniList.size(); ++i) {
            if (m_iniList[i] == m_iniName) {
                chosen = i;
                break;
            }
        }
    }
    m_iniName = m_iniList[chosen];
    SetPath(m_folder + m_iniFiles[chosen]);
    return Load();
}

void CIcTypeIni::Parse_ProjectType() {
    LogScope scope(LOG_APP, "CIcTypeIni::Parse_ProjectType");
    const int section = SectionIndex(ic_keys::kConfigSection);

    uint8_t value;
    if (MemoryTypeOf(ReadString(section, ic_keys::kProjectType, std::string()), &value))
        m_projectType = value;
    if (BusClassOf(ReadString(section, ic_keys::kBusType, std::string()), &value)) m_busClass = value;
    m_customizeSilence = static_cast<uint32_t>(ReadInt(section, ic_keys::kCustomizeSilence, 0));

    scope.Log("PROJECT_ProjectType : %d\n", m_projectType);
    scope.Log("PROJECT_BusType : %d\n", m_busClass);
}

bool CIcTypeIni::DefaultImageType(uint32_t* id) const {
    uint32_t found = 0;
    const bool ok = HasIcSettingFiles() &&
                    IcTypeOf(ReadString(ic_keys::kConfigSection, ic_keys::kDefBin, std::string()), &found);
    if (id) *id = found;
    return ok;
}

bool CIcTypeIni::MemoryTypeOf(const std::string& name, uint8_t* type) const {
    auto it = m_memoryNames.find(name);
    if (it == m_memoryNames.end()) return false;
    if (type) *type = it->second;
    return true;
}

bool CIcTypeIni::BusClassOf(const std::string& name, uint8_t* busClass) const {
    auto it = m_busNames.find(name);
    if (it == m_busNames.end()) return false;
    if (busClass) *busClass = it->second;
    return true;
}

bool CIcTypeIni::IcTypeOf(const std::string& name, uint32_t* id) const {
    auto it = m_icTypes.find(name);
    if (it == m_icTypes.end()) return false;
    if (id) *id = it->second;
    return true;
}

} // namespace korvix
