// Fuzz entry for keyseg: outside bytes become a key specification (with or without a
// 265-byte collating sequence) and two key images, which go to CompareKeys both ways,
// KeyIsNull and the null-indicator tests. Each image is copied to a buffer of exactly
// its size, so a read past it shows. Results must be -1, 0 or +1, and where two null
// values compare equal the order must be antisymmetric.
//
// Input: u8 segment count (mod 9), u8 mode bits (bit 0: 0x10, 1: 0x40, 2: 0x80,
// 3: 0x200), u8 options (bit 0: a sequence record follows, 1: the first image has an
// address, 2: the second has one); per segment u16 offset, u8 length, u16 flags, u8
// type, u8 null value; the sequence record (265 bytes); the addresses (u32 each); u8
// length of the first image, the first image, and the rest as the second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "clcache/records/keyseg/collating_sequence.h"
#include "clcache/records/keyseg/compare_keys.h"
#include "clcache/records/keyseg/key_nulls.h"

namespace {

using clcache::keyseg::KeyImage;
using clcache::keyseg::KeySegment;
using clcache::keyseg::KeySpec;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t left() const { return size_ - at_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return uint16_t(byte() | byte() << 8); }
  uint32_t dword() { return uint32_t(word() | uint32_t(word()) << 16); }
  std::span<const uint8_t> bytes(size_t n) {
    n = std::min(n, left());
    std::span<const uint8_t> s(data_ + at_, n);
    at_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A copy of `bytes` in a buffer of its own size.
std::unique_ptr<uint8_t[]> Copy(std::span<const uint8_t> bytes) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  KeySpec spec;
  const size_t segments = in.byte() % 9;
  const uint8_t modeBits = in.byte();
  const uint8_t options = in.byte();
  const uint16_t mode = uint16_t(((modeBits & 1) ? 0x10 : 0) | ((modeBits & 2) ? 0x40 : 0) |
                                 ((modeBits & 4) ? 0x80 : 0) | ((modeBits & 8) ? 0x200 : 0));
  for (size_t i = 0; i < segments; ++i) {
    KeySegment s;
    s.offset = in.word();
    s.length = in.byte();
    s.flags = in.word();
    s.type = in.byte();
    s.nullValue = in.byte();
    spec.segments.push_back(s);
  }
  if (options & 1) {
    std::span<const uint8_t> record = in.bytes(clcache::keyseg::kCollatingSequenceBytes);
    std::unique_ptr<uint8_t[]> copy = Copy(record);
    spec.sequence = clcache::keyseg::ResolveCollatingSequence({copy.get(), record.size()});
  }
  std::optional<uint32_t> firstAddress;
  std::optional<uint32_t> secondAddress;
  if (options & 2) firstAddress = in.dword();
  if (options & 4) secondAddress = in.dword();
  std::span<const uint8_t> firstBytes = in.bytes(in.byte());
  std::span<const uint8_t> secondBytes = in.bytes(in.left());
  std::unique_ptr<uint8_t[]> first = Copy(firstBytes);
  std::unique_ptr<uint8_t[]> second = Copy(secondBytes);
  const KeyImage a{{first.get(), firstBytes.size()}, firstAddress};
  const KeyImage b{{second.get(), secondBytes.size()}, secondAddress};

  int matched = -1;
  const int ab = clcache::keyseg::CompareKeys(spec, a, b, mode, &matched);
  const int ba = clcache::keyseg::CompareKeys(spec, b, a, mode);
  Check(ab >= -1 && ab <= 1 && ba >= -1 && ba <= 1);
  Check(matched >= 0 && size_t(matched) <= spec.segments.size());
  if (mode & clcache::keyseg::kCompareNullsEqual) Check(ab == -ba);
  (void)clcache::keyseg::KeyIsNull(a.bytes, spec);
  (void)clcache::keyseg::KeyIsNull(b.bytes, spec);
  (void)clcache::keyseg::KeyHasNullIndicator(spec);
  (void)clcache::keyseg::SearchKeyHasNull(a.bytes, spec);
  return 0;
}
