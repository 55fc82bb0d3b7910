// FileHeader: what a record file's header area holds, and the area's byte encoding.
//
// The area keeps the specification as created (its version byte as stored), each key
// with its explicit number, segments and the index of its collating sequence in a list
// of distinct 265-byte sequences, the owner name with its access mode, and the
// security record. The record store writes the encoded area over page 0 and a chain of
// header pages (RecordStore).
//
// Encoding (little-endian): u8 format 2; u16 record length, u16 page size, u8 version,
// u16 file flags, u8 reserved duplicate pointers, u16 preallocated pages, u8 the slot's
// key pointers; u8 number of sequences, 265 bytes each (the default first, then the
// others in key order); u8 number of keys, per key in ascending numbers u8 key number,
// u8 sequence index (0xFF: none), u8 number of segments and 8 bytes per segment (u16 position, u16
// length, u16 flags, u8 extended type, u8 null value); u8 1 when an owner name is set
// (else 0), u8 its access mode, its 8 bytes; u16 security-record length and the record.
// decode accepts only what encode writes and what the create checks let through, so a
// damaged area can never build a file the store cannot serve.
//
// A plain value type: no locking, never blocks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vcde/owner_name_scramble.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::store {

// An owner name as stored: 8 bytes, blank-padded.
using OwnerName = std::array<uint8_t, kOwnerNameBytes>;

// Owner access-mode bit 0: an open without the name gets a read-only cursor. The
// other bits are stored and reported only.
inline constexpr uint8_t kOwnerModeReadWithoutName = 0x01;

struct FileHeader {
  static constexpr size_t kMaxSecurityRecord = 248;

  FileSpec spec;  // as created, with the keys added and dropped since; no figures
  std::optional<OwnerName> ownerName;
  uint8_t ownerMode = 0;
  std::vector<uint8_t> securityRecord;  // opaque, at most kMaxSecurityRecord bytes
  // Duplicate pointers per slot of the keys as created: the cache format's slot
  // length keeps them whatever indexes come and go (RecordGeometry).
  uint8_t slotKeyPointers = 0;

  std::vector<uint8_t> encode() const;
  // kStatusIoError for bytes that encode no valid header (a damaged file).
  static Status decode(std::span<const uint8_t> bytes, FileHeader* out);
};

}  // namespace vcde::store
