/*
 * Reads a page's kind and count fields and compares them with what was asked and with the page
 * size. Both checks use StoredPageKind, which hides the difference between the old and new
 * layouts, and both pass any page of a format before 0x600.
 */
#include "clcache/pages/access/page_validate.h"

#include "clcache/files/format/page_format.h"

namespace fmt = clcache::format;

namespace {

constexpr uint16_t kFirstKindedFormat = 0x600;
constexpr uint16_t kIndexKindBase = 0x8000;
constexpr uint8_t kOldIndexKindBase = 0x80;

}  // namespace

uint16_t StoredPageKind(uint16_t format, const uint8_t* page) {
  if (fmt::newLayout(format)) return fmt::getU16(page + fmt::kKindOffsetNew);
  const uint8_t kind = page[1];
  // A stored 0x81 becomes 0x8001; bytes below 0x80 are returned unchanged.
  return kind >= kOldIndexKindBase ? uint16_t(kIndexKindBase + (kind - kOldIndexKindBase)) : kind;
}

bool PageKindAccepted(uint16_t format, const uint8_t* page, uint16_t kind) {
  if (kind == kAnyPageKind || kind == kAnyPageKindToo || format < kFirstKindedFormat) return true;
  return StoredPageKind(format, page) == kind;
}

bool PageCountsFit(uint16_t format, const uint8_t* page, uint32_t pageSize, std::optional<uint32_t> entryLength) {
  if (format < kFirstKindedFormat) return true;
  const uint16_t kind = StoredPageKind(format, page);
  if (kind >= kIndexKindBase) {
    const uint32_t header = fmt::indexHeaderBytes(format);
    // The header test also keeps the subtraction below from wrapping.
    if (!entryLength || header > pageSize) return false;
    // 64 bits wide, since a 16-bit count times a 32-bit entry length can overflow 32 bits.
    const uint64_t entries = fmt::getU16(page + fmt::indexCountOffset(format));
    return entries * *entryLength <= pageSize - header;
  }
  if (kind == fmt::kKindVariable) {
    const uint64_t fragments = fmt::getU16(page + fmt::variableCountOffset(format));
    return fragments * 2 + fmt::variableHeaderBytes(format) <= pageSize;
  }
  return true;
}
