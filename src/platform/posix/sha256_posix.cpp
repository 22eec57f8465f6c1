#include "platform/sha256.h"

namespace korvix::platform {

Sha256Digest sha256(std::span<const uint8_t> data) {
    return sha256_portable(data);
}

} // namespace korvix::platform
