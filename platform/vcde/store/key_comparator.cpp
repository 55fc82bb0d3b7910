#include "platform/vcde/store/key_comparator.h"

#include <cstring>

namespace vcde::store {
namespace {

// The collating sequence's weights follow its signature byte and 8-byte name.
constexpr size_t kSequenceWeights = 9;

uint64_t littleEndian(const uint8_t* p, uint16_t length) {
  uint64_t v = 0;
  for (uint16_t i = 0; i < length; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

int64_t signExtended(uint64_t v, uint16_t length) {
  unsigned shift = 64 - 8 * length;
  return int64_t(v << shift) >> shift;
}

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

uint8_t upper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
}

}  // namespace

KeyComparator::KeyComparator(const FileSpec& spec, uint32_t keyNumber) {
  size_t first = 0, count = 0;
  if (!spec.keySegments(keyNumber, &first, &count)) return;
  duplicates_ = spec.keyAllowsDuplicates(keyNumber);
  for (size_t i = first; i < first + count; ++i) {
    const KeySegment& s = spec.segments[i];
    uint8_t type = (s.flags & kSegmentExtendedType) ? s.extendedType : kKeyTypeString;
    segments_.push_back({uint16_t(s.position - 1), s.length, s.flags, type});
    keyLength_ += s.length;
  }
  if (spec.collatingSequence.size() == FileSpec::kCollatingSequenceBytes) {
    sequence_.assign(spec.collatingSequence.begin() + kSequenceWeights,
                     spec.collatingSequence.end());
  }
}

std::vector<uint8_t> KeyComparator::extract(std::span<const uint8_t> record) const {
  std::vector<uint8_t> key;
  key.reserve(keyLength_);
  for (const Segment& s : segments_) {
    key.insert(key.end(), record.begin() + s.offset, record.begin() + s.offset + s.length);
  }
  return key;
}

int KeyComparator::compare(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  size_t offset = 0;
  for (const Segment& s : segments_) {
    int c = compareSegment(s, a.data() + offset, b.data() + offset);
    if (c != 0) return (s.flags & kSegmentDescending) ? -c : c;
    offset += s.length;
  }
  return 0;
}

int KeyComparator::compareSegment(const Segment& s, const uint8_t* a, const uint8_t* b) const {
  switch (s.type) {
    case kKeyTypeInteger:
      return order(signExtended(littleEndian(a, s.length), s.length),
                   signExtended(littleEndian(b, s.length), s.length));
    case kKeyTypeUnsignedBinary:
      return order(littleEndian(a, s.length), littleEndian(b, s.length));
    default:
      break;
  }
  bool mapped = (s.flags & kSegmentAlternateSequence) && !sequence_.empty();
  bool folded = (s.flags & kSegmentCaseInsensitive) != 0;
  if (!mapped && !folded) return order(std::memcmp(a, b, s.length), 0);
  for (uint16_t i = 0; i < s.length; ++i) {
    uint8_t x = mapped ? sequence_[a[i]] : upper(a[i]);
    uint8_t y = mapped ? sequence_[b[i]] : upper(b[i]);
    if (x != y) return order(x, y);
  }
  return 0;
}

}  // namespace vcde::store
