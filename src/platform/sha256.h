// SHA-256 of a byte block. The platform's own where it has one (Windows CNG),
// otherwise the small implementation here; both must give the standard digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvix::platform {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> data);
// The implementation of our own; sha256 uses it where the platform has none.
Sha256Digest sha256_portable(std::span<const uint8_t> data);
// Lower-case hex, 64 characters.
std::string to_hex(const Sha256Digest& digest);

} // namespace korvix::platform
