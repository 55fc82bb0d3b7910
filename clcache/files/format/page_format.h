// Page formats of the record files the client cache engine reads: the format versions,
// the page header of each (identity, kind, page word, 0x950 flags) and the geometry of
// data, index, variable and collating-sequence pages.
//
// Format words 0x600, 0x610, 0x620, 0x700 keep the old layout (kind in identity byte
// 1, page numbers in PG3); 0x800, 0x900 and 0x950 the new one (u32 identity, u16 kind
// at 4). Header-only, standard library only; pure functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <optional>

#include "clcache/files/format/pointer_codecs.h"

namespace clcache::format {

inline constexpr uint16_t kFormat600 = 0x600;
inline constexpr uint16_t kFormat610 = 0x610;
inline constexpr uint16_t kFormat620 = 0x620;
inline constexpr uint16_t kFormat700 = 0x700;
inline constexpr uint16_t kFormat800 = 0x800;
inline constexpr uint16_t kFormat900 = 0x900;
inline constexpr uint16_t kFormat950 = 0x950;

// The format a stored version byte renders as: the highest known one at or below it.
inline std::optional<uint16_t> formatOfVersionByte(uint8_t v) {
  if (v < 0x60 || v > 0x95) return std::nullopt;
  if (v == 0x60) return kFormat600;
  if (v == 0x61) return kFormat610;
  if (v < 0x70) return kFormat620;
  if (v < 0x80) return kFormat700;
  if (v < 0x90) return kFormat800;
  if (v < 0x95) return kFormat900;
  return kFormat950;
}

inline bool newLayout(uint16_t format) { return format >= kFormat800; }

// Page kinds.
inline constexpr uint16_t kKindData = 0x44;
inline constexpr uint16_t kKindSequence = 0x41;
inline constexpr uint16_t kKindPat = 0x50;
inline constexpr uint16_t kKindVariable = 0x56;
// The kind (and descriptor marker) of index n's pages.
inline uint16_t indexKind(uint16_t format, uint8_t index) {
  return newLayout(format) ? uint16_t(0x8000 + index) : uint16_t(0x80 + index);
}

// Page header.
inline constexpr uint32_t kKindOffsetNew = 4;
inline constexpr uint32_t kPageFlagsOffset950 = 6;
inline constexpr uint16_t kPageFlagEncoded = 0x0002;
inline constexpr uint16_t kDataPageBit = 0x8000;
inline uint32_t pageWordOffset(uint16_t format) { return format >= kFormat950 ? 8 : newLayout(format) ? 6 : 4; }

inline void putIdentity(uint8_t* page, uint16_t format, uint32_t number, uint16_t kind) {
  if (newLayout(format)) {
    putU32(page, number);
    putU16(page + kKindOffsetNew, kind);
  } else {
    putPg3(page, number, uint8_t(kind));
  }
}
// A page number as a child, root or sequence reference: PG3 without kind, or u32.
inline void putPageRef(uint8_t* p, uint16_t format, uint32_t page) {
  if (newLayout(format))
    putU32(p, page);
  else
    putPg3(p, page);
}
inline uint32_t getPageRef(const uint8_t* p, uint16_t format) { return newLayout(format) ? getU32(p) : getPg3(p); }

// Data pages: slots from the header on.
inline uint32_t dataHeaderBytes(uint16_t format) { return format >= kFormat950 ? 10 : newLayout(format) ? 8 : 6; }

// Index pages: {child, key, address[, last address]} entries from the header on.
inline uint32_t indexHeaderBytes(uint16_t format) { return format >= kFormat950 ? 16 : newLayout(format) ? 14 : 12; }
inline uint32_t indexCountOffset(uint16_t format) { return indexHeaderBytes(format) - 6; }
inline uint32_t indexRightOffset(uint16_t format) { return indexHeaderBytes(format) - 4; }

// Variable pages: fragments from the header on, the fragment table from the end.
inline uint32_t variableHeaderBytes(uint16_t format) { return format >= kFormat950 ? 18 : newLayout(format) ? 16 : 12; }
inline uint32_t variableCountOffset(uint16_t format) { return variableHeaderBytes(format) - 2; }
inline uint32_t fragmentTableEntry(uint32_t pageSize, uint32_t fragment) { return pageSize - 2 - 2 * fragment; }
inline constexpr uint16_t kFreeFragment = 0xFFFF;
inline uint32_t fragmentPointerBytes(uint16_t format) { return newLayout(format) ? 6 : 4; }
inline void putFragmentPointer(uint8_t* p, uint16_t format, FragmentPointer f) {
  if (newLayout(format))
    putFp6(p, f);
  else
    putFp4(p, f);
}
inline FragmentPointer getFragmentPointer(const uint8_t* p, uint16_t format) {
  return newLayout(format) ? getFp6(p) : getFp4(p);
}

// Collating-sequence pages: the 265-byte sequence record after the data-page header.
inline uint32_t sequenceOffset(uint16_t format) { return dataHeaderBytes(format); }
inline constexpr uint32_t kSequenceRecordBytes = 265;

// Slot of a data page: usage word, fixed part, then for variable records the
// variable-part pointer and, with blank truncation, the u16 blank count; compressed
// records hold a fragment pointer, a pad byte and the usage word instead.
inline uint32_t compressedUsageOffset(uint16_t format) { return fragmentPointerBytes(format) + 1; }

}  // namespace clcache::format
