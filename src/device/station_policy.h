// What a station lets an update do, from section "Station Policy" of
// config.ini: which images it may write, whether an image older than the
// chip's firmware is refused, and whether the dialog's choices are fixed.
// Checked before anything reaches the chip. A missing section or key leaves
// that rule off: the tool behaves as it does without a policy.
#pragma once

#include "settings/inifile.h"

#include <optional>
#include <string>
#include <vector>

namespace korvix {

inline constexpr char kStationPolicySection[] = "Station Policy";
inline constexpr char kAllowedImages[] = "Allowed Images";
inline constexpr char kRefuseDowngrade[] = "Refuse Downgrade";
inline constexpr char kLocked[] = "Locked";

struct StationPolicy {
    // The SHA-256 values (64 lower-case hexadecimal digits) of the only images
    // an update may write; none: any image. A list that is given holds only
    // what it names, even when no entry is a SHA-256 value (no image then).
    std::optional<std::vector<std::string>> allowedImages;
    // Entries of "Allowed Images" that are no SHA-256 value: they match no
    // image. Kept as written, for the log.
    std::vector<std::string> malformed;
    // An image whose version is below the one the chip runs is refused; a
    // chip in its ROM loader takes any image.
    bool refuseDowngrade = false;
    // The dialog's file, bus type and flash type choices are read-only.
    bool locked = false;

    // Whether the image with this SHA-256 (hexadecimal, any case) may be written.
    bool AllowsImage(const std::string& sha256Hex) const;
    // Any rule on.
    bool Any() const { return allowedImages || refuseDowngrade || locked; }

    bool operator==(const StationPolicy&) const = default;
};

// The policy config states. "Allowed Images": values separated by commas,
// blanks around them and the case of the digits do not matter; a key without
// any value is no list. "Refuse Downgrade", "Locked": nonzero turns them on.
StationPolicy read_station_policy(const CIniFile& config);

} // namespace korvix
