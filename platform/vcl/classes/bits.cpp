/*
 * Keeps the bits in 64-bit words, index / 64 choosing the word and index % 64 the bit, with the
 * bits past Size in the last word kept clear.
 */
#include "platform/vcl/classes/bits.h"

#include <bit>
#include <limits>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

[[noreturn]] void BitsError() { throw EListError(SBitsIndexError); }

}  // namespace

bool TBits::Bits(int32_t index) const {
  if (index < 0) BitsError();
  if (index >= size_) return false;
  return (words_[index / 64] >> (index % 64)) & 1;
}

void TBits::SetBits(int32_t index, bool value) {
  // The largest index is refused because index + 1 would overflow below.
  if (index < 0 || index == std::numeric_limits<int32_t>::max()) BitsError();
  if (index >= size_) SetSize(index + 1);
  const uint64_t mask = uint64_t{1} << (index % 64);
  if (value) {
    words_[index / 64] |= mask;
  } else {
    words_[index / 64] &= ~mask;
  }
}

void TBits::SetSize(int32_t size) {
  if (size < 0) BitsError();
  // Rounds up to whole words: 64 bits take one word, 65 take two.
  words_.resize((static_cast<size_t>(size) + 63) / 64, 0);
  // Bits past a shrunk size read as clear when it grows again.
  if (size % 64 != 0) words_.back() &= (uint64_t{1} << (size % 64)) - 1;
  size_ = size;
}

int32_t TBits::OpenBit() const {
  for (size_t w = 0; w < words_.size(); ++w) {
    if (words_[w] != ~uint64_t{0}) {
      // With word 0 full and the three lowest bits of word 1 set, this gives 64 + 3 = 67.
      const auto index = static_cast<int32_t>(w * 64 + std::countr_one(words_[w]));
      return index < size_ ? index : size_;
    }
  }
  return size_;
}

}  // namespace vcl
