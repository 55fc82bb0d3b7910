// Page-allocation-table (PAT) pages: their logical numbers, the entry layout by format
// and the entries one PAT page maps.
//
// Header-only, standard library only; pure functions: thread-safe, never block.
#pragma once

#include <cstdint>

#include "clcache/files/format/fcr_format.h"

namespace clcache::format {

// The logical number of the PAT page with index h.
inline uint32_t patPageNumber(uint16_t format, uint32_t h) {
  return (format < kFormat700 ? 0x50500000u : 0x50000000u) + h + 1;
}
inline uint32_t patPageMask(uint16_t format) { return format < kFormat700 ? 0xFFFF0000u : 0xFF000000u; }
inline uint32_t patEntriesStart(uint16_t format) { return format >= kFormat950 ? 16 : newLayout(format) ? 20 : 8; }
inline uint32_t patEntryBytes(uint16_t format) { return format >= kFormat950 ? 8 : newLayout(format) ? 6 : 4; }
// The logical pages one PAT page maps (the table entries of the page-size tables).
inline uint32_t patEntriesPerPage(uint16_t format, uint32_t pageSize) {
  return pageSizeConstants(format, pageSize).tableEntries;
}
// Bytes of a PAT page image: the page size below 0x800, the allocation size from it.
inline uint32_t patPageBytes(uint16_t format, uint32_t pageSize) { return fcrImageBytes(format, pageSize); }

// One entry: the physical page, the kind of the page it names (0 unused) and, at
// 0x950, the unit count.
inline void putPatEntry(uint8_t* e, uint16_t format, uint32_t physical, uint16_t kind, uint16_t units) {
  if (newLayout(format)) {
    putU32(e, physical);
    putU16(e + 4, kind);
    if (format >= kFormat950) putU16(e + 6, units);
  } else {
    putPg3(e, physical, uint8_t(kind));
  }
}

}  // namespace clcache::format
