// The provider's two algorithms, from OpenSSL: HKDF-SHA256 (salt "VQCSP-1", info the
// bit count as a little-endian u32) cut to 16 bytes, and AES-128-CTR with a zero
// counter block, which is its own inverse. Never logs; clears what it allocated.
#pragma once

#include <cstdint>
#include <span>

namespace velqor::vqcsp {

// Derives 16 bytes into `out` from `key`: false when OpenSSL fails.
bool deriveKey(uint32_t bits, std::span<const uint8_t> key, std::span<uint8_t, 16> out);
// Applies the key stream of `key` to `data` in place: false when OpenSSL fails.
bool applyKeyStream(std::span<const uint8_t, 16> key, std::span<uint8_t> data);

}  // namespace velqor::vqcsp
