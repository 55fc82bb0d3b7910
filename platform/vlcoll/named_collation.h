// The named sequences as the key comparison's named collation: what the engine and its
// page projector order the keys of a form-0xAE sequence with. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "clcache/records/keyseg/key_spec.h"

namespace vq::vlcoll {

// The form byte of a named sequence record: the byte, the 16-byte name, zeros to 265.
inline constexpr uint8_t kNamedSequenceForm = 0xAE;

// Whether `record` (265 bytes) is a named sequence of one of the served names.
bool isServedNamedSequence(std::span<const uint8_t> record);
// Its collation; nothing for any other record.
std::optional<clcache::keyseg::NamedCollation> namedCollationOf(std::span<const uint8_t> record);

}  // namespace vq::vlcoll
