/*
 * Answers three questions about nulls in keys. KeyIsNull and SearchKeyHasNull walk the segments
 * with a running offset and fetch values through ValueOf, which checks bounds, so a short key
 * gives no value instead of a read past its end. KeyHasNullIndicator looks at the specification
 * alone.
 */
#include "clcache/records/keyseg/key_nulls.h"

#include <algorithm>
#include <optional>

namespace clcache::keyseg {
namespace {

using Value = std::optional<std::span<const uint8_t>>;

// The value of `segment` in `key`; nothing when the key is too short for it.
Value ValueOf(std::span<const uint8_t> key, const KeySegment& segment, size_t keyOffset) {
  const size_t at = segment.valueOffset(keyOffset);
  if (at > key.size() || segment.length > key.size() - at) return std::nullopt;
  return key.subspan(at, segment.length);
}

bool IndicatorSet(const Value& value) { return value && !value->empty() && value->front() != 0; }

bool HoldsNullValue(const Value& value, uint8_t nullValue) {
  // A missing value is not null, but a zero-length one is, since all_of holds for an empty range.
  return value && std::all_of(value->begin(), value->end(), [nullValue](uint8_t c) { return c == nullValue; });
}

}  // namespace

bool KeyIsNull(std::span<const uint8_t> key, const KeySpec& spec) {
  const bool any = (spec.flags() & kSegmentNullWhenAny) != 0;
  const bool all = (spec.flags() & kSegmentNullWhenAll) != 0;
  if (!any && !all) return false;
  const std::vector<KeySegment>& segments = spec.segments;
  size_t keyOffset = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const KeySegment& segment = segments[i];
    const Value value = ValueOf(key, segment, keyOffset);
    keyOffset += segment.length;
    bool isNull;
    if (segment.comparedType() == kTypeNullIndicator) {
      isNull = IndicatorSet(value);
      // The offset still moves past the value, so the next segment is read from its own place.
      if (i + 1 < segments.size()) keyOffset += segments[++i].length;  // the pair is one unit
    } else {
      isNull = HoldsNullValue(value, segment.nullValue);
    }
    // When both flags are set, the any rule wins.
    if (any && isNull) return true;
    if (!any && !isNull) return false;
  }
  // Reaching the end means no unit was null under the any rule, or every unit was under the all
  // rule.
  return !any;
}

bool KeyHasNullIndicator(const KeySpec& spec) {
  return std::any_of(spec.segments.begin(), spec.segments.end(),
                     [](const KeySegment& s) { return s.comparedType() == kTypeNullIndicator; });
}

bool SearchKeyHasNull(std::span<const uint8_t> key, const KeySpec& spec) {
  size_t keyOffset = 0;
  for (const KeySegment& segment : spec.segments) {
    if (segment.comparedType() == kTypeNullIndicator && IndicatorSet(ValueOf(key, segment, keyOffset))) return true;
    keyOffset += segment.length;
  }
  return false;
}

}  // namespace clcache::keyseg
