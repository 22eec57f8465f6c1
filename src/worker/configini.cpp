#include "worker/configini.h"

#include "report/logger.h"
#include "platform/fs.h"
#include "platform/system.h"

#include <memory>

namespace korvix {
namespace {
std::unique_ptr<CIniFile>& holder() {
    static std::unique_ptr<CIniFile> object;
    return object;
}
} // namespace

CIniFile& config() {
    auto& object = holder();
    if (!object) object = std::make_unique<CIniFile>();
    return *object;
}

void CConfigIni::Load() {
    CIniFile& ini = config();
    const std::string dir = platform::program_dir();
    std::string path = dir + "config.ini";
    if (!platform::path_exists(path)) {
        std::vector<std::string> others = platform::list_files(dir, ".ini");
        if (!others.empty()) path = dir + others.front();
    }
    if (platform::path_exists(path) && platform::is_read_only(path)) platform::clear_read_only(path);
    ini.SetPath(path);
    // Saved by an editor in the ANSI code page or as UTF-8: read and written back as it came.
    ini.m_bKeepEncoding = true;
    ini.Load();
}

bool CConfigIni::SaveAndFree() {
    auto& object = holder();
    if (!object) return false;
    bool saved = false;
    if (object->LoadStoppedEarly()) {
        debug_trace("Configuration %s was not read to its end; left untouched\n", object->Path().c_str());
    } else {
        saved = object->Save();
    }
    object.reset();
    return saved;
}

std::string events_target(CIniFile& ini) {
    // The environment wins: a script turns the events on for its own run.
    std::string target = platform::environment_variable("KORVIX_EVENTS").value_or("");
    if (target.empty()) target = ini.ReadString(kLogSection, "Events File", "");
    if (target.empty() || target == "-" || platform::is_absolute_path(target)) return target;
    return platform::program_dir() + target;
}

std::string history_file_path(CIniFile& ini) {
    constexpr const char* kName = "KorvixHistory.csv";
    const std::string file = ini.ReadString(kLogSection, "History File", "");
    if (!file.empty()) return platform::is_absolute_path(file) ? file : platform::program_dir() + file;
    // The log folder, resolved as the logger resolves it.
    std::string dir = ini.ReadString(kLogSection, "LogDir", "");
    if (dir.empty()) return platform::program_dir() + kName;
    if (!platform::is_absolute_path(dir)) dir = platform::current_dir() + platform::path_separator() + dir;
    if (!platform::is_separator(dir.back())) dir += platform::path_separator();
    return dir + kName;
}

} // namespace korvix
