// ExtendedDescriptor: the filter and extractor that the extended reads (36, 37 by key;
// 38, 39 in physical order) take in the data buffer instead of a record, parsed and
// checked against the file it runs on.
//
// Layout (little-endian): u16 length @0 (extractor included), signature @2 ("EG" go on
// after the current record, "UC" examine the current record first, "FB" filter only:
// the first accepted record itself is the answer), u16 reject maximum @4 (0: the
// engine's setting), u16 term count @6, the terms, then for EG and UC the extractor.
// A term: u8 type, u16 length, u16 offset, u8 comparison (bits 0-2 the operator 1 =,
// 2 >, 3 <, 4 !=, 5 >=, 6 <=; 0x08 its own collating sequence, 0x20 the file's, 0x40
// the value is the offset of another field, 0x80 case-insensitive), u8 connector (0
// last, 1 and, 2 or), the value (2 bytes with 0x40), and with 0x08 a sequence
// reference (form 0xAC and the 8-byte name of one of the file's sequences). The
// extractor: u16 records wanted, u16 field count, per field u16 length and u16 offset;
// (0xFFFD, 0xFF04) is the record's 4-byte length, (0xFFFF, 0xFF02) its slot's 2-byte
// usage word (62, code 0, at the read while no cache session holds the file).
//
// A refused descriptor answers 62 with a code: 301 a term or field runs past the
// length, the length does not end right after the extractor, is below the header or
// beyond the data sent, or there are more than 255 terms; 302 the signature; 303 a type
// without comparison; 304 case-insensitive, 305 a sequence on a type that is not a
// string (0x80 also on null indicators); 306 operator 0; 307 operator 7; 308 connector
// 3 or more; 309 a sequence while the file has none; 310 a connector on the last term;
// 311 none on another term; 312 no records wanted; 313 a field of length 0; 314-318
// null-indicator terms (type 255) last, not joined by "and", with an operator other
// than = or !=, after another one, or followed by a term of 256 bytes or more. A
// reference of another form, or naming no sequence of the file, answers 136; system data
// (0xFFFE, 0xFF08 or 0xFF28) answers 62, code 0.
//
// On a key walk the leading terms that test the walked key's segments in order, with
// constants, as the segments compare, joined by "and" and with an operator the walk's
// direction can end on, are key-ordered: the filter ends the walk (64) when such a
// term fails in a way no later record can mend.
//
// A plain value type: parse is a pure function, thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clcache/records/keyseg/key_spec.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::server {

enum class ExtendedSignature : uint8_t { kAfterCurrent, kFromCurrent, kFilterOnly };

enum class TermOperator : uint8_t {
  kEqual = 1,
  kGreater = 2,
  kLess = 3,
  kNotEqual = 4,
  kGreaterOrEqual = 5,
  kLessOrEqual = 6,
};

struct ExtendedTerm {
  // One synthetic segment at image offset 0: the term's type, length and flags, and
  // its sequence.
  clcache::keyseg::KeySpec spec;
  uint16_t offset = 0;
  uint16_t length = 0;
  TermOperator op = TermOperator::kEqual;
  uint8_t connector = 0;                   // 0 last, 1 and, 2 or
  std::optional<uint16_t> otherOffset;     // compares with another field of the record
  std::vector<uint8_t> value;              // the constant
  bool keyOrdered = false;
  // For a key-ordered term: the walk meets its segment's values in increasing order.
  bool walkAscends = false;
};

struct ExtractorField {
  enum class Kind : uint8_t { kBytes, kRecordLength, kRecordWord };
  Kind kind = Kind::kBytes;
  uint16_t length = 0;
  uint16_t offset = 0;
};

struct ExtendedDescriptor {
  static constexpr uint16_t kStatusRefused = store::kStatusBadDescriptor;  // 62
  static constexpr uint16_t kStatusBadSequence = store::kStatusUnknownSequence;
  static constexpr uint16_t kMaxTerms = 255;

  // Where the walk goes: a key (its segments, for the key-ordered terms) or physical
  // order (no key), forward or backward.
  struct Walk {
    const clcache::keyseg::KeySpec* key = nullptr;
    bool forward = true;
  };

  ExtendedSignature signature = ExtendedSignature::kAfterCurrent;
  uint16_t rejectMaximum = 0;  // 0: the engine's setting
  std::vector<ExtendedTerm> terms;
  uint16_t recordsWanted = 0;  // EG and UC
  std::vector<ExtractorField> fields;
  // Bytes of a record the filter and the extractor can look at: the fixed part or the
  // largest end of a term or field, whichever is larger.
  uint32_t recordBytesNeeded = 0;

  // Parses `data` (the data sent) for `file`. 0, or 62 with `*code` (0 when no
  // validation code applies), or 136.
  static uint16_t parse(std::span<const uint8_t> data, const store::FileSpec& file, const Walk& walk,
                        ExtendedDescriptor* out, uint16_t* code);
};

}  // namespace vcde::server
