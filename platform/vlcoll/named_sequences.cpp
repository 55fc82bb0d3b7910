/*
 * Orders strings under a named sequence in up to two passes over the same loop. The first pass
 * compares mapped units; if it finds no difference, the second compares the raw ones. Units hides
 * whether a string is read as bytes or as 16-bit units, so both passes serve both forms.
 */
#include "platform/vlcoll/named_sequences.h"

#include <algorithm>

namespace vq::vlcoll {
namespace {

// Capitals lie 0x20 below their small letters: 0xE9 becomes 0xC9. 0xF7 is left out because it
// would turn into 0xD7, which is no letter.
uint32_t mapped(NamedSequence sequence, uint32_t unit) {
  switch (sequence) {
    case NamedSequence::kBinary:
      return unit;
    case NamedSequence::kCaseFold:
      return unit >= 'a' && unit <= 'z' ? unit - 0x20 : unit;
    case NamedSequence::kLatin1Ci:
      if (unit >= 'a' && unit <= 'z') return unit - 0x20;
      if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return unit - 0x20;
      return unit;
  }
  return unit;
}

// The units of a string in one form: bytes, or little-endian 16-bit units.
struct Units {
  std::span<const uint8_t> bytes;
  uint32_t form;
  // Rounds up so that an odd last byte still counts: 3 bytes are 2 units, the second with a high
  // half of 0.
  size_t count() const { return form == 1 ? (bytes.size() + 1) / 2 : bytes.size(); }
  uint32_t at(size_t i) const {
    if (form != 1) return bytes[i];
    uint32_t low = bytes[2 * i];
    return 2 * i + 1 < bytes.size() ? low | uint32_t(bytes[2 * i + 1]) << 8 : low;
  }
};

int order(NamedSequence sequence, const Units& a, const Units& b, bool map) {
  size_t n = std::min(a.count(), b.count());
  for (size_t i = 0; i < n; ++i) {
    uint32_t x = a.at(i), y = b.at(i);
    if (map) {
      // Only units below 256 are mapped; 0x0141 is compared as it stands.
      if (x < 256) x = mapped(sequence, x);
      if (y < 256) y = mapped(sequence, y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.count() != b.count()) return a.count() < b.count() ? -1 : 1;
  return 0;
}

}  // namespace

std::optional<NamedSequence> namedSequence(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name == "BINARY") return NamedSequence::kBinary;
  if (name == "CASEFOLD") return NamedSequence::kCaseFold;
  if (name == "LATIN1_CI") return NamedSequence::kLatin1Ci;
  return std::nullopt;
}

std::optional<NamedSequence> namedSequence(std::span<const uint8_t, kSequenceNameLength> name) {
  return namedSequence(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

int compareNamed(NamedSequence sequence, std::span<const uint8_t> a, std::span<const uint8_t> b, uint32_t form) {
  Units x{a, form}, y{b, form};
  int mappedOrder = order(sequence, x, y, true);
  // "abc" and "ABC" tie under kCaseFold, then 0x61 against 0x41 gives 1.
  return mappedOrder != 0 ? mappedOrder : order(sequence, x, y, false);
}

}  // namespace vq::vlcoll
