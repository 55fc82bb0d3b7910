// KeySpec: how one key of a data file is laid out and ordered: its segments in key
// order, each with its place in the record, its length, flags, extended type and null
// value, and the key's collating sequence. The key's own flags (duplicates, null key,
// entry form) are those of its first segment. A key image is the segments' values one
// after the other, except for keys whose entries hold the whole record, whose segments
// are read at their record offsets.
//
// A plain value type: no locking, never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "clcache/records/keyseg/collating_sequence.h"

namespace clcache::keyseg {

// Segment flags.
inline constexpr uint16_t kSegmentDuplicates = 0x0001;
inline constexpr uint16_t kSegmentModifiable = 0x0002;
// Without an extended type the segment is an unsigned little-endian integer.
inline constexpr uint16_t kSegmentBinary = 0x0004;
// The key is null when every segment holds its null value.
inline constexpr uint16_t kSegmentNullWhenAll = 0x0008;
inline constexpr uint16_t kSegmentMoreSegments = 0x0010;
inline constexpr uint16_t kSegmentAlternateSequence = 0x0020;
inline constexpr uint16_t kSegmentDescending = 0x0040;
// Duplicates are separate entries: the record address follows the key.
inline constexpr uint16_t kSegmentDuplicateEntries = 0x0080;
inline constexpr uint16_t kSegmentExtendedType = 0x0100;
// The key is null when any segment holds its null value.
inline constexpr uint16_t kSegmentNullWhenAny = 0x0200;
// Strings fold A-Z to a-z; a null indicator compares its values.
inline constexpr uint16_t kSegmentCaseInsensitive = 0x0400;
// The entry holds the whole record; segments compare at their record offsets.
inline constexpr uint16_t kSegmentWholeRecord = 0x4000;
inline constexpr uint16_t kSegmentIncomplete = 0x8000;

// Extended types (valid with kSegmentExtendedType), named as the data dictionary
// names its column types; the ones it does not name by what they hold.
inline constexpr uint8_t kTypeString = 0;
inline constexpr uint8_t kTypeInteger = 1;
inline constexpr uint8_t kTypeFloat = 2;
inline constexpr uint8_t kTypeDate = 3;
inline constexpr uint8_t kTypeTime = 4;
inline constexpr uint8_t kTypeDecimal = 5;
inline constexpr uint8_t kTypeMoney = 6;
inline constexpr uint8_t kTypeLogical = 7;
inline constexpr uint8_t kTypeNumeric = 8;
inline constexpr uint8_t kTypeBfloat = 9;
inline constexpr uint8_t kTypeLstring = 10;
inline constexpr uint8_t kTypeZstring = 11;
inline constexpr uint8_t kTypeNote = 12;
inline constexpr uint8_t kTypeLvar = 13;
inline constexpr uint8_t kTypeUnsignedBinary = 14;
inline constexpr uint8_t kTypeAutoincrement = 15;
inline constexpr uint8_t kTypeBit = 16;
inline constexpr uint8_t kTypeNumericSts = 17;
inline constexpr uint8_t kTypeNumericSa = 18;
inline constexpr uint8_t kTypeCurrency = 19;
inline constexpr uint8_t kTypeTimestamp = 20;
inline constexpr uint8_t kTypeBlob = 21;
inline constexpr uint8_t kTypeWideString = 25;
inline constexpr uint8_t kTypeWideZstring = 26;
inline constexpr uint8_t kTypeGuid = 27;
inline constexpr uint8_t kTypeLeadingOverpunch = 28;
inline constexpr uint8_t kTypeLeadingSign = 29;
inline constexpr uint8_t kTypeDatetime = 30;
inline constexpr uint8_t kTypeTrailingOverpunch = 31;
// A one-byte null indicator; the column's value segment follows it.
inline constexpr uint8_t kTypeNullIndicator = 255;

struct KeySegment {
  uint16_t offset = 0;  // first byte in the record, from 0
  uint16_t length = 0;
  uint16_t flags = 0;
  uint8_t type = 0;  // extended type, valid with kSegmentExtendedType
  uint8_t nullValue = 0;

  // The type the segment compares as: its extended type, else unsigned binary with
  // kSegmentBinary, else a string.
  uint8_t comparedType() const {
    if (flags & kSegmentExtendedType) return type;
    return (flags & kSegmentBinary) ? kTypeUnsignedBinary : kTypeString;
  }
  bool descending() const { return (flags & kSegmentDescending) != 0; }
  // Where the value lies in a key image, `keyOffset` being the length of the
  // segments before it.
  size_t valueOffset(size_t keyOffset) const { return (flags & kSegmentWholeRecord) ? offset : keyOffset; }
};

// The comparison of a named collating sequence (form 0xAE), which its owner supplies:
// -1, 0 or +1 for two byte runs; `context` is handed back unread.
struct NamedCollation {
  int (*compare)(const void* context, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) = nullptr;
  const void* context = nullptr;
};

struct KeySpec {
  std::vector<KeySegment> segments;        // in key order
  std::optional<CollatingTable> sequence;  // for segments with kSegmentAlternateSequence
  // A named sequence for those segments instead of the table: it orders their string,
  // lstring and zstring values (the lengths as the type gives them).
  std::optional<NamedCollation> named;

  uint16_t flags() const { return segments.empty() ? 0 : segments.front().flags; }
  // Equal keys are told apart by the record address that follows them in the entry.
  bool hasDuplicateEntries() const { return (flags() & (kSegmentDuplicateEntries | kSegmentWholeRecord)) != 0; }
  size_t keyLength() const {
    size_t length = 0;
    for (const KeySegment& s : segments) length += s.length;
    return length;
  }
};

}  // namespace clcache::keyseg
