// Bulk byte-order helpers of the UTF-16 and UTF-32 converters: which order a
// converter's byte-order operation stands for (found with one probe call), and
// unaligned loads and stores of 16- and 32-bit values in the machine's order. Pure
// functions; thread-safe; nothing blocks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vq::text::charset::utf_order {

// The converters store values in memory in the machine's order after their
// byte-order operation, as on the little-endian machines the encodings were made on.
static_assert(std::endian::native == std::endian::little, "the UTF converters assume a little-endian machine");

enum class Kind { kUnchanged, kSwapped, kOther };

inline constexpr uint16_t kProbe16 = 0x0102;
inline constexpr uint32_t kProbe32 = 0x01020304;

constexpr Kind kindOf16(uint16_t probeResult) {
  return probeResult == kProbe16 ? Kind::kUnchanged : probeResult == 0x0201 ? Kind::kSwapped : Kind::kOther;
}
constexpr Kind kindOf32(uint32_t probeResult) {
  return probeResult == kProbe32 ? Kind::kUnchanged : probeResult == 0x04030201 ? Kind::kSwapped : Kind::kOther;
}

struct Unchanged {
  uint16_t operator()(uint16_t value) const { return value; }
  uint32_t operator()(uint32_t value) const { return value; }
};
struct Swapped {
  uint16_t operator()(uint16_t value) const { return __builtin_bswap16(value); }
  uint32_t operator()(uint32_t value) const { return __builtin_bswap32(value); }
};

template <class T>
inline T load(const uint8_t* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}
template <class T>
inline void store(uint8_t* to, T value) {
  std::memcpy(to, &value, sizeof value);
}

}  // namespace vq::text::charset::utf_order
