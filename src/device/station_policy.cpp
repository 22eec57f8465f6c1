#include "device/station_policy.h"

#include <algorithm>
#include <cctype>

namespace korvix {
namespace {

constexpr size_t kSha256HexDigits = 64;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0, end = s.size();
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

bool is_sha256_hex(const std::string& s) {
    return s.size() == kSha256HexDigits &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

} // namespace

bool StationPolicy::AllowsImage(const std::string& sha256Hex) const {
    if (!allowedImages) return true;
    const std::string wanted = lower(sha256Hex);
    return std::find(allowedImages->begin(), allowedImages->end(), wanted) != allowedImages->end();
}

StationPolicy read_station_policy(const CIniFile& config) {
    StationPolicy policy;
    const std::string list = config.ReadString(kStationPolicySection, kAllowedImages, "");
    std::vector<std::string> allowed;
    bool named = false;
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        const std::string entry =
            trimmed(list.substr(from, comma == std::string::npos ? comma : comma - from));
        if (!entry.empty()) {
            named = true;
            if (is_sha256_hex(entry))
                allowed.push_back(lower(entry));
            else
                policy.malformed.push_back(entry);
        }
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (named) policy.allowedImages = std::move(allowed);
    policy.refuseDowngrade = config.ReadInt(kStationPolicySection, kRefuseDowngrade, 0) != 0;
    policy.locked = config.ReadInt(kStationPolicySection, kLocked, 0) != 0;
    return policy;
}

} // namespace korvix
