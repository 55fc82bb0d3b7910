// The byte forms of page numbers, record addresses and fragment pointers in the
// record-file format the client cache engine reads.
//
// HS32: a u32 stored with its two 16-bit halves exchanged (high half first), each
// half little-endian: record counts, page counts, key counts and byte-form addresses.
// PG3: a page number of the formats below 0x800: byte 0 bits 16-23, byte 2 bits 0-7,
// byte 3 bits 8-15, byte 1 the page kind (in an identity) or 0. FP4: a fragment
// pointer below 0x800: byte 0 bits 16-23, byte 1 bits 0-7, byte 2 bits 8-15, byte 3
// the fragment. FP6: u32 page and u16 fragment. PG3 and FP4 put the low bytes in
// different places, which is why they are two codecs. All ones means none in each.
//
// Header-only, standard library only; pure functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <optional>

namespace clcache::format {

inline constexpr uint32_t kNoPage = 0xFFFFFFFF;

inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void putU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline uint32_t getU32(const uint8_t* p) { return uint32_t(getU16(p)) | (uint32_t(getU16(p + 2)) << 16); }
inline void putU32(uint8_t* p, uint32_t v) {
  putU16(p, uint16_t(v));
  putU16(p + 2, uint16_t(v >> 16));
}

inline uint32_t getHs32(const uint8_t* p) { return (uint32_t(getU16(p)) << 16) | getU16(p + 2); }
inline void putHs32(uint8_t* p, uint32_t v) {
  putU16(p, uint16_t(v >> 16));
  putU16(p + 2, uint16_t(v));
}

// PG3. `kind` goes to byte 1 (0 outside identities); pages above 24 bits do not fit
// and are the caller's fault.
inline void putPg3(uint8_t* p, uint32_t page, uint8_t kind = 0) {
  if (page == kNoPage) {
    putU32(p, kNoPage);
    return;
  }
  p[0] = uint8_t(page >> 16);
  p[1] = kind;
  p[2] = uint8_t(page);
  p[3] = uint8_t(page >> 8);
}
// The page of a PG3 form (byte 1 ignored); kNoPage for all ones.
inline uint32_t getPg3(const uint8_t* p) {
  if (getU32(p) == kNoPage) return kNoPage;
  return (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 8) | p[2];
}

struct FragmentPointer {
  uint32_t page = kNoPage;
  uint16_t fragment = 0xFFFF;
  bool none() const { return page == kNoPage; }
  bool operator==(const FragmentPointer&) const = default;
};

inline void putFp4(uint8_t* p, FragmentPointer f) {
  if (f.none()) {
    putU32(p, kNoPage);
    return;
  }
  p[0] = uint8_t(f.page >> 16);
  p[1] = uint8_t(f.page);
  p[2] = uint8_t(f.page >> 8);
  p[3] = uint8_t(f.fragment);
}
inline FragmentPointer getFp4(const uint8_t* p) {
  if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF) return {};
  return {(uint32_t(p[0]) << 16) | (uint32_t(p[2]) << 8) | p[1], p[3]};
}
inline void putFp6(uint8_t* p, FragmentPointer f) {
  putU32(p, f.page);
  putU16(p + 4, f.none() ? uint16_t(0xFFFF) : f.fragment);
}
inline FragmentPointer getFp6(const uint8_t* p) {
  uint32_t page = getU32(p);
  if (page == kNoPage) return {};
  return {page, getU16(p + 4)};
}

// Byte-form record address: page x page size + offset, in HS32.
inline void putAddress(uint8_t* p, uint32_t page, uint32_t pageSize, uint32_t offset) {
  putHs32(p, page * pageSize + offset);
}

}  // namespace clcache::format
