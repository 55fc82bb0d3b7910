// RecordGeometry: where each record slot of a file lies in the page format that the
// client cache engine reads, and the 4-byte record positions made from it.
//
// The store keeps its own pages (RecordStore); a record's position is nevertheless
// given in the cache's format, so that a position taken from this engine and one taken
// from the cache agree. Slot s lies on data page 1 + floor(s / R) at offset
// H + (s mod R) x L, and its position is page x P + offset, sent with its 16-bit halves
// exchanged (high half first). H is the data page's header: 6 below version 0x80, 8 up
// to 0x94, 10 from 0x95. L is the cache's slot length: 2 + the record length, plus 4
// (6 from version 0x80) for variable records and 2 more with blank truncation, plus 8
// per key created with duplicates (0x0001 without 0x0080) and per reserved duplicate
// pointer; a compressed file (0x08) has L = 3 + (4, or 6 from 0x80) instead. R =
// floor((P - H) / L) slots fit a page; R = 0 means no file can be made.
//
// Computed once from a specification; an immutable value: thread-safe, never blocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/record_position.h"

namespace vcde::store {

class RecordGeometry {
 public:
  static constexpr size_t kPositionBytes = 4;
  using Position = std::array<uint8_t, kPositionBytes>;

  // The geometry of `spec`, whose version byte is the stored one (0 already mapped).
  explicit RecordGeometry(const FileSpec& spec);
  // The same with the keys' duplicate pointers given: a file keeps those of its keys
  // as created when indexes are added or dropped.
  RecordGeometry(const FileSpec& spec, uint32_t keyPointers);
  // Keys whose first segment asks for duplicates (0x0001 without 0x0080): the cache
  // keeps an 8-byte pointer per slot for each.
  static uint32_t keyPointers(const FileSpec& spec);

  uint32_t pageSize() const { return pageSize_; }
  uint32_t headerBytes() const { return headerBytes_; }    // H
  uint32_t slotLength() const { return slotLength_; }      // L
  uint32_t slotsPerPage() const { return slotsPerPage_; }  // R

  // The position of slot `slot`; false when it lies beyond what 32 bits address (or
  // R is 0), so no record may take that slot.
  bool positionOf(RecordAddress slot, Position* out) const;
  // The slot a position names: false for page 0, an offset between or behind the
  // slots of a page, or a slot beyond 32 bits of slot numbers. Whether a record lives
  // there is the store's question.
  bool slotOf(std::span<const uint8_t, kPositionBytes> position, RecordAddress* out) const;

 private:
  uint32_t pageSize_;
  uint32_t headerBytes_;
  uint32_t slotLength_;
  uint32_t slotsPerPage_;
};

}  // namespace vcde::store
