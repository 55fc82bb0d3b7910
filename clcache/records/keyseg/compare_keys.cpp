/*
 * Walks the segments in order until one differs, two nulls must not match, or an image ends. The
 * walk leaves three things for the tail of the function: an order, the number of matched segments,
 * and the mark that two nulls stayed unequal. Addresses are looked at only when no segment has
 * given an order, so they break ties and never override a key difference.
 */
#include "clcache/records/keyseg/compare_keys.h"

#include "clcache/records/keyseg/segment_types.h"

namespace clcache::keyseg {
namespace {

// Subtracts instead of adding, so a large offset cannot wrap: with 10 bytes, offset 8 and length
// 4, the 4 exceeds the 2 left.
bool Holds(std::span<const uint8_t> image, size_t at, size_t length) {
  return at <= image.size() && length <= image.size() - at;
}

int Directed(const KeySegment& segment, int c) { return segment.descending() ? -c : c; }

}  // namespace

int CompareKeys(const KeySpec& spec, const KeyImage& first, const KeyImage& second, uint16_t mode,
                int* matchedSegments) {
  const CollatingTable* sequence = spec.sequence ? &*spec.sequence : nullptr;
  const std::vector<KeySegment>& segments = spec.segments;
  int matched = 0;
  int result = 0;
  // Two null values without kCompareNullsEqual: the addresses decide, else the first
  // is greater, so that two nulls never collide.
  bool nullsUnequal = false;
  size_t keyOffset = 0;
  for (size_t i = 0; i < segments.size() && result == 0 && !nullsUnequal; ++i) {
    const KeySegment& segment = segments[i];
    const size_t at = segment.valueOffset(keyOffset);
    keyOffset += segment.length;
    // The break leaves the result at 0, so the addresses may still decide.
    if (!Holds(first.bytes, at, segment.length) || !Holds(second.bytes, at, segment.length)) break;
    const uint8_t* a = first.bytes.data() + at;
    const uint8_t* b = second.bytes.data() + at;
    if (segment.comparedType() != kTypeNullIndicator) {
      std::optional<int> named;
      if (spec.named && (segment.flags & kSegmentAlternateSequence)) named = CompareNamedValues(segment, a, b, *spec.named);
      result = Directed(segment, named ? *named : CompareSegmentValues(segment, a, b, sequence));
      if (result == 0) ++matched;
      continue;
    }
    const uint8_t nullA = segment.length ? a[0] : 0;
    const uint8_t nullB = segment.length ? b[0] : 0;
    if (nullA == 0 && nullB == 0) {
      ++matched;  // the value segment compares next
    } else if (nullA == 0 || nullB == 0) {
      result = Directed(segment, nullA != 0 ? 1 : -1);  // a null sorts after every value
    } else if (!(mode & kCompareNullsEqual)) {
      nullsUnequal = true;
    } else if ((segment.flags & kSegmentCaseInsensitive) && nullA != nullB) {
      result = Directed(segment, nullA < nullB ? -1 : 1);
    } else {
      // Both null: the value segment is passed over unread.
      ++matched;
      if (i + 1 < segments.size()) {
        // The offset must advance past the skipped value too, or later segments would be read from
        // the wrong place.
        keyOffset += segments[++i].length;
        ++matched;
      }
    }
  }
  if (matchedSegments != nullptr) *matchedSegments = matched;
  if (result != 0) return result;
  const bool byAddress = ((mode & kCompareAddressAfterEqual) && spec.hasDuplicateEntries()) ||
                         (mode & kCompareAddressAlways) || nullsUnequal;
  if (byAddress && first.address && second.address && !segments.empty()) {
    const uint32_t x = *first.address;
    const uint32_t y = *second.address;
    // A descending last segment reverses the addresses as well: 1 against 2 then gives +1.
    return Directed(segments.back(), x < y ? -1 : (x > y ? 1 : 0));
  }
  return nullsUnequal ? 1 : 0;
}

}  // namespace clcache::keyseg
