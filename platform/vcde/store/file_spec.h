// FileSpec: the file specification that a create takes and a stat answers.
//
// Create form (little-endian): u16 record length @0 (the fixed part), u16 page size
// @2, u8 number of keys @4, u8 version @5, u16 file flags @10, u8 reserved duplicate
// pointers @12, u16 preallocated pages @14; then 16 bytes per key segment, the
// segments of key 0 first: u16 position (from 1) @0, u16 length @2, u16 flags @4, u8
// extended type @10, u8 null value @11; then 265 bytes of collating sequence when a
// segment has kSegmentAlternateSequence. A key ends at its first segment without
// kSegmentMoreSegments. The record-access library sends 473 bytes, zeros after the
// segments.
//
// Stat form: the same layout with the record count @6, keys per index @6 of each
// segment, the key number @14 and the sequence's place @15, byte 5 the version only
// when asked for (key number -1), 0x0100 in every segment's flags and, for a segment
// created without it, the type 14 (binary) or 0 in its place; after the segments the
// default sequence and then the others, 265 bytes each.
//
// Keys keep their numbers: op 31 adds one under a free number, op 32 drops one and
// leaves a gap. Each key orders by at most one sequence: the file's default or
// another one.
//
// Keys are served on every type the key library compares, and DATETIME
// (KeyComparator); a segment without kSegmentExtendedType is a string, or an unsigned
// binary with kSegmentBinary. File flags are kept and reported, not acted on.
//
// A plain value type: no locking, never blocks.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/vcde/store/store_status.h"

namespace vcde::store {

inline constexpr uint16_t kSegmentDuplicates = 0x0001;
inline constexpr uint16_t kSegmentModifiable = 0x0002;
inline constexpr uint16_t kSegmentBinary = 0x0004;
inline constexpr uint16_t kSegmentNullKey = 0x0008;
inline constexpr uint16_t kSegmentMoreSegments = 0x0010;
inline constexpr uint16_t kSegmentAlternateSequence = 0x0020;
inline constexpr uint16_t kSegmentDescending = 0x0040;
// Unique keys over a nullable column: only null values repeat.
inline constexpr uint16_t kSegmentDuplicateEntries = 0x0080;
inline constexpr uint16_t kSegmentExtendedType = 0x0100;
inline constexpr uint16_t kSegmentAnySegmentNull = 0x0200;
inline constexpr uint16_t kSegmentCaseInsensitive = 0x0400;

inline constexpr uint16_t kFileVariableRecords = 0x0001;
inline constexpr uint16_t kFileBlankTruncation = 0x0002;
inline constexpr uint16_t kFilePreallocation = 0x0004;
inline constexpr uint16_t kFileCompressed = 0x0008;

inline constexpr uint8_t kKeyTypeString = 0;
inline constexpr uint8_t kKeyTypeInteger = 1;
inline constexpr uint8_t kKeyTypeUnsignedBinary = 14;
inline constexpr uint8_t kKeyTypeAutoincrement = 15;

struct KeySegment {
  uint16_t position = 1;  // first byte in the record, counted from 1
  uint16_t length = 0;
  uint16_t flags = 0;
  uint32_t keysInIndex = 0;  // stat only
  uint8_t extendedType = 0;
  uint8_t nullValue = 0;
  uint8_t keyNumber = 0;  // the key's number: in create order, sparse after drops
  // The place of the key's sequence: 0 the file's default, n the n-th of the others.
  uint8_t collatingSequence = 0;
};

struct FileSpec {
  static constexpr size_t kHeaderBytes = 16;
  static constexpr size_t kSegmentBytes = 16;
  static constexpr size_t kCollatingSequenceBytes = 265;
  static constexpr uint8_t kCollatingSequenceSignature = 0xAC;
  // The size of the create request the record-access library sends.
  static constexpr size_t kCreateFormBytes = 473;
  // Longest key (all segments of one key), the size of the caller's key buffer.
  static constexpr size_t kMaxKeyLength = 255;
  static constexpr size_t kMaxKeys = 119;
  // Op 31's form: 16-byte segments up to the one without more segments.
  static constexpr size_t kKeyFormSegmentBytes = kSegmentBytes;

  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint8_t keyCount = 0;
  uint8_t version = 0;
  uint32_t recordCount = 0;  // stat only
  uint16_t fileFlags = 0;
  uint8_t reservedDuplicatePointers = 0;
  uint16_t preallocatedPages = 0;
  std::vector<KeySegment> segments;        // all keys' segments in key-number order
  std::vector<uint8_t> collatingSequence;  // the default: empty, or kCollatingSequenceBytes
  // Distinct sequences of keys added later, in key order, other than the default.
  std::vector<std::vector<uint8_t>> otherSequences;

  // Reads the create form from `bytes` (a larger, zero-filled buffer is fine): takes
  // keyCount keys' segments and, when a segment asks for one, the collating sequence.
  // kStatusDataBufferTooShort when `bytes` ends before them (also when the segments
  // of the last key run past the end because each says more segments follow); for a
  // version before 0x60 a form that ends with its segments carries no sequence.
  static Status parse(std::span<const uint8_t> bytes, FileSpec* out);
  // The stored version of a create's version byte: 0 is 0x60, 1-15 are multiplied by
  // 16 (both forms reach the engine), then 0x50-0x95 are taken; else
  // kStatusPageSize.
  static Status storedVersion(uint8_t given, uint8_t* out);
  // parse, storedVersion and validate: the create request as the file will hold it.
  static Status fromCreateForm(std::span<const uint8_t> bytes, FileSpec* out);

  // Checks that a file can be made, in this order: kStatusPageSize (not 512-4096 in
  // steps of 512, or a version byte outside 0x50-0x95), kStatusRecordLength (0, or
  // no slot of the record fits a data page, RecordGeometry), kStatusKeyPosition (a
  // segment starts at 0 or ends beyond the fixed part), kStatusKeyLength (a segment of
  // length 0, an integer or autoincrement segment not 1, 2, 4 or 8 bytes, a key
  // longer than kMaxKeyLength), kStatusExtendedKeyType (a type without comparison),
  // kStatusBadCollatingSequence (a sequence not starting with
  // 0xAC), kStatusNumberOfKeys (more than kMaxKeys keys, keys without their segments,
  // or a key for which 12 + 8 x (key length + 8) exceeds the page: an index page of
  // the cache's format holds 8 entries, and the library tries the next page size on
  // this status). kStatusSuccess otherwise; 0 keys are normal.
  Status validate() const;
  // The same for a file whose slots keep `slotKeyPointers` duplicate pointers (its
  // keys as created, RecordGeometry).
  Status validate(uint32_t slotKeyPointers) const;

  // The create form (counts, key numbers and sequence places left out).
  std::vector<uint8_t> serialise() const;
  // The stat form, with record count and keys per index as held here; byte 5 carries
  // the version only when `withVersion`.
  std::vector<uint8_t> statForm(bool withVersion) const;

  // Reads op 31's form for a file of `fileVersion`: the segments of one key and, when
  // one of them asks for it, the key's 265-byte sequence; kStatusDataBufferTooShort
  // when `bytes` ends before them. A file before 0x60 takes a form that ends with its
  // segments: its 0x0020 without a sequence asks for no case.
  static Status parseKey(std::span<const uint8_t> bytes, uint8_t fileVersion, std::vector<KeySegment>* segments,
                         std::vector<uint8_t>* sequence);
  // Adds key `keyNumber` with `segments` (its more-segments flags as given) and, for
  // a key asking for one, `sequence`: the file's default when it has none yet or the
  // same bytes, else one of the others. kStatusInvalidKeyNumber for a number in use or
  // beyond the last one; the caller validates the result.
  Status addKey(uint8_t keyNumber, std::vector<KeySegment> segments, std::span<const uint8_t> sequence);
  // Removes key `keyNumber` (and another sequence only it used); false when absent.
  bool dropKey(uint32_t keyNumber);

  // The numbers of the keys in use, ascending.
  std::vector<uint32_t> keyNumbers() const;
  // Index of key `keyNumber`'s first segment in `segments` and its segment count;
  // false when the key does not exist.
  bool keySegments(uint32_t keyNumber, size_t* first, size_t* count) const;
  // The sequence key `keyNumber` orders by: empty when it has none.
  std::span<const uint8_t> keySequence(uint32_t keyNumber) const;
  // Total length of key `keyNumber` (0 when it does not exist).
  uint32_t keyLength(uint32_t keyNumber) const;
  bool keyAllowsDuplicates(uint32_t keyNumber) const;

 private:
  // Gives each key its sequence's place from (key number, bytes) pairs covering every
  // key, remaking the other sequences in key order.
  void placeSequences(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& sequences);
};

}  // namespace vcde::store
