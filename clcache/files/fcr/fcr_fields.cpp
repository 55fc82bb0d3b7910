/*
 * Reads single fields from the raw bytes of an FCR, where the place, width and meaning of many
 * fields depend on the format version. FcrCheck comes first: it accepts or refuses the bytes and
 * yields the version and page size that the other readers take as arguments. Those readers get a
 * bare pointer and check no bounds, so they need a buffer that has passed the check. No state is
 * kept between calls.
 */
#include "clcache/files/fcr/fcr_fields.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "clcache/files/format/fcr_format.h"
#include "clcache/request/status.h"

namespace clcache::fcr {
namespace {

using namespace clcache::format;

constexpr uint16_t kFormat300 = 0x300, kFormat400 = 0x400, kFormat500 = 0x500;
constexpr uint16_t kRejected = VcdeStatusValue(VcdeStatus::kZeroRecordLength);

// These versions count when the signature is present; 0x300, 0x400 and 0x500 are accepted when its
// four bytes are zero.
bool knownNewSignatureVersion(uint16_t v) {
  switch (v) {
    case kFormat600: case kFormat610: case kFormat620: case kFormat700:
    case kFormat800: case kFormat900: case kFormat950:
      return true;
    default:
      return false;
  }
}

int16_t getI16(const uint8_t* p) { return int16_t(getU16(p)); }

uint64_t getU64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// The page size must suit the version and also stay within the caller's own limit.
int PageSizeAllowed(uint16_t version, uint32_t pageSize, uint32_t limit) {
  return pageSize <= limit && pageSizeAllowed(version, pageSize) ? 1 : 0;
}

// Every refusal gives the same status and leaves the outputs unwritten. A negative stored version
// is the owner flag: -0x500 yields version 0x500 with the flag true. ownerFlag may be null.
uint16_t FcrCheck(std::span<const uint8_t> fcr, uint16_t* version, uint32_t* pageSize, bool* ownerFlag) {
  if (fcr.size() < kFcrMinimumBytes) return kRejected;
  const uint8_t* p = fcr.data();
  // An int: the absolute value of -0x8000 must not wrap into a known version.
  int raw;
  uint16_t v;
  if (getU32(p + kFcrSignatureOffset) == 0) {
    raw = getI16(p + 6);
    int a = raw < 0 ? -raw : raw;
    if (a != kFormat300 && a != kFormat400 && a != kFormat500) return kRejected;
    v = uint16_t(a);
  } else if (getU32(p + kFcrSignatureOffset) == kFcrSignature) {
    raw = getI16(p + kFcrVersion);
    int a = raw < 0 ? -raw : raw;
    if (a > 0xFFFF || !knownNewSignatureVersion(uint16_t(a))) return kRejected;
    v = uint16_t(a);
  } else {
    return kRejected;
  }
  uint32_t size = getU16(p + fcrPageSizeOffset(v));
  // The cap is 16384 bytes for the new layout and 4096 for the older ones, on top of the version's
  // own rule.
  if (!PageSizeAllowed(v, size, newLayout(v) ? 16384 : 4096)) return kRejected;
  // In this version the word at 14 may be 0 or 1, so bit 0, which FcrOwnerInfo tests, is the one
  // bit that can be set.
  if (v == kFormat950 && getU16(p + 14) > 1) return kRejected;
  *version = v;
  *pageSize = size;
  if (ownerFlag) *ownerFlag = raw < 0;
  return 0;
}

// Versions below 0x600 keep a 16-bit count at a fixed offset; later ones keep 32 bits at an offset
// that depends on the version.
uint32_t FcrUsageCount(uint16_t version, const uint8_t* fcr) {
  if (version < kFormat600) return getU16(fcr + 4);
  return getU32(fcr + fcrUsageCountOffset(version));
}

// The version is ignored here and in the next reader, since both counts lie at the same offset
// throughout.
uint32_t FcrPageCount(const uint8_t* fcr, uint16_t) { return getHs32(fcr + kFcrPageCount); }
uint32_t FcrRecordCount(const uint8_t* fcr, uint16_t) { return getHs32(fcr + kFcrRecordCount); }

uint32_t FcrUnitLength(const uint8_t* fcr, uint16_t version, uint32_t pageSize) {
  return version >= kFormat950 ? getU16(fcr + kFcrUnitLength950) : pageSize;
}

uint32_t FcrLastPatIndex(const uint8_t* fcr, uint16_t version) {
  // Versions below 0x600 have no such field, so 0 is returned without reading the bytes.
  if (version < kFormat600) return 0;
  return fcrLastPatIsWord(version) ? getU16(fcr + fcrLastPatOffset(version)) : getU32(fcr + fcrLastPatOffset(version));
}

// From 0x950 this byte is shared: 0x23 means mode 3 here and cipher kind 2 in the next reader.
// Earlier versions use the whole byte as the mode and report kind 0.
uint8_t FcrOwnerAccessMode(const uint8_t* fcr, uint16_t version) {
  uint8_t b = fcr[kFcrOwnerAccess];
  return version >= kFormat950 ? uint8_t(b & 0x0F) : b;
}
uint8_t FcrOwnerCipherKind(const uint8_t* fcr, uint16_t version) {
  return version >= kFormat950 ? uint8_t(fcr[kFcrOwnerAccess] >> 4) : 0;
}

uint8_t FcrKeyFieldA(const uint8_t* fcr, uint16_t version) { return fcr[newLayout(version) ? 348 : 216]; }
uint8_t FcrKeyFieldB(const uint8_t* fcr, uint16_t version) { return fcr[newLayout(version) ? 349 : 217]; }
uint64_t FcrStamp(const uint8_t* fcr, uint16_t version) { return getU64(fcr + (newLayout(version) ? 356 : 224)); }

uint32_t FcrReservedBits(const uint8_t* fcr, uint16_t version) {
  // A zero byte in the new layout stands for 8. Older layouts store nothing here: the answer is 8
  // from 0x700 on and 0 before.
  if (newLayout(version)) return fcr[351] ? fcr[351] : 8;
  return version >= kFormat700 ? 8 : 0;
}

uint32_t FcrKeyNumber(const uint8_t* fcr, uint16_t version) {
  if (newLayout(version)) return getU32(fcr + 352);
  // The older layout has one byte for the number, so 125 (0x7D) is widened to 0x7F7D and any other
  // value is returned as it is.
  return fcr[223] == 125 ? 0x7F7D : fcr[223];
}

bool FcrLargeFile(const uint8_t* fcr, uint16_t version) {
  return version >= kFormat950 && (getU16(fcr + fcrFileFlagsOffset(version)) & 0x2000) != 0;
}

FcrStoredData FcrStoredDataRef(const uint8_t* fcr, uint16_t version) {
  if (newLayout(version)) return {getU32(fcr + kFcrStoredData), getU16(fcr + kFcrStoredData + 4)};
  // The older layout packs page and fragment into four bytes, whereas the new one has a 32-bit
  // page followed by a 16-bit fragment.
  FragmentPointer f = getFp4(fcr + kFcrStoredData);
  return {f.page, uint16_t(f.fragment)};
}

uint32_t KeySegmentLimit(uint16_t version, uint32_t pageSize) {
  // For these versions a 512-byte page gives 8 and a 1024-byte page gives 24.
  if (version < kFormat600) return pageSize <= 512 ? 8 : 24;
  return pageSizeConstants(version, pageSize).keySegmentLimit;
}

TableEntries TableEntriesPerPage(uint16_t version, uint32_t pageSize) {
  // Both counts are 0 for these versions, so a caller must not divide by them.
  if (version < kFormat600) return {0, 0};
  const PageSizeConstants c = pageSizeConstants(version, pageSize);
  return {c.tableEntries, c.usableEntries};
}

// *length is the buffer's capacity on entry and the byte count on return. A short buffer gets the
// needed length and no data, so the caller can retry. The long form has 27 bytes: the 9-byte image
// plus a tail of 4 + 2 + 4 + 4 + 2 + 2 = 18.
uint16_t FcrOwnerInfo(const uint8_t* fcr, uint8_t* out, uint32_t* length, uint16_t version, bool ownerFlag) {
  const bool longForm = version >= kFormat950 && ownerFlag && (fcr[14] & 1) != 0;
  const uint32_t need = longForm ? 27 : kFcrOwnerImageBytes;
  if (*length < need) {
    *length = need;
    return VcdeStatusValue(VcdeStatus::kBufferTooShort);
  }
  // The 8 name bytes at 46 and the byte at 54 lie together.
  std::memcpy(out, fcr + kFcrOwnerImage, kFcrOwnerImageBytes);
  if (longForm) {
    // The order of these entries is the order of the output, not of the FCR, so it must not be
    // sorted by offset.
    static constexpr struct {
      uint32_t offset, bytes;
    } kTail[] = {{108, 4}, {112, 2}, {16, 4}, {104, 4}, {44, 2}, {102, 2}};
    uint8_t* o = out + kFcrOwnerImageBytes;
    for (const auto& f : kTail) {
      std::memcpy(o, fcr + f.offset, f.bytes);
      o += f.bytes;
    }
  }
  *length = need;
  return 0;
}

// zlib's table-sliced CRC: the same standard CRC-32 as the format's, several times
// faster over whole pages.
uint32_t Crc32(const uint8_t* bytes, size_t length) {
  uint32_t c = 0;
  while (length > 0) {
    // zlib takes a 32-bit length, so longer input goes in pieces of at most 2^30 bytes, each
    // continuing from the last value. Empty input gives 0.
    const uInt n = uInt(std::min<size_t>(length, 1u << 30));
    c = uint32_t(::crc32(c, bytes, n));
    bytes += n;
    length -= n;
  }
  return c;
}

}  // namespace clcache::fcr
