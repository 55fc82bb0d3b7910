// The named collating sequences: the code that the collation library serves to the
// client cache and that the engine orders its 0xAE-sequence keys with, so that both
// agree on every key. Each sequence maps a byte (or a 16-bit unit below 256) and
// compares the mapped strings lexicographically, a proper prefix first; mapped-equal
// strings then compare raw the same way, so the order is total and equal means
// identical. Pure functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vq::vlcoll {

enum class NamedSequence : uint8_t {
  kBinary,    // "BINARY": bytes as they are
  kCaseFold,  // "CASEFOLD": a-z as A-Z
  kLatin1Ci,  // "LATIN1_CI": a-z and the Latin-1 letters 0xE0-0xFE but 0xF7 as their capitals
};

// Length of a sequence name as stored and passed: blank-padded to 16.
inline constexpr size_t kSequenceNameLength = 16;

// The sequence of `name` (trailing blanks trimmed, matched exactly); nullopt for any other.
std::optional<NamedSequence> namedSequence(std::string_view name);
// The same for a stored 16-byte name.
std::optional<NamedSequence> namedSequence(std::span<const uint8_t, kSequenceNameLength> name);

// Form 0 compares bytes; form 1 compares 16-bit little-endian units (lengths in bytes;
// an odd length's last byte is a unit's low half). Answers -1, 0 or +1.
int compareNamed(NamedSequence sequence, std::span<const uint8_t> a, std::span<const uint8_t> b, uint32_t form = 0);

}  // namespace vq::vlcoll
