// The file control record (page 0) of the record-file format: field offsets by
// format, the page-size tables with their per-size constants, and the CRC-32 the
// format uses for key fingerprints and compressed pages.
//
// Header-only, standard library only; pure functions: thread-safe, never block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "clcache/files/format/page_format.h"

namespace clcache::format {

inline constexpr uint32_t kFcrSignature = 0x4346;
inline constexpr uint32_t kFcrSignatureOffset = 0;
inline uint32_t fcrUsageCountOffset(uint16_t format) { return format >= kFormat950 ? 8 : newLayout(format) ? 6 : 4; }
inline uint32_t fcrPageSizeOffset(uint16_t format) { return newLayout(format) ? 42 : 8; }
inline constexpr uint32_t kFcrKeysInUse = 20;
inline constexpr uint32_t kFcrDataLength = 22;
inline constexpr uint32_t kFcrPhysicalLength = 24;
inline constexpr uint32_t kFcrRecordCount = 26;  // HS32
inline constexpr uint32_t kFcrFileSegments = 36;
inline constexpr uint32_t kFcrPageCount = 38;  // HS32
inline constexpr uint32_t kFcrOwnerImage = 46;  // 9 bytes: the name's 8, then byte 54
inline constexpr uint32_t kFcrOwnerImageBytes = 9;
inline constexpr uint32_t kFcrOwnerAccess = 55;
inline constexpr uint32_t kFcrVariableFlags = 56;
inline constexpr uint8_t kVariableTruncated = 0x01;
inline constexpr uint8_t kVariableWhole = 0x03;
inline constexpr uint32_t kFcrVersion = 74;  // i16, negative with an owner
// The last PAT index: u16 for 0x600-0x6FF, u32 from 0x700.
inline uint32_t fcrLastPatOffset(uint16_t format) { return format < kFormat700 ? 80 : 76; }
inline bool fcrLastPatIsWord(uint16_t format) { return format < kFormat700; }
inline constexpr uint32_t kFcrUnitLength950 = 80;
// Key-number map: its length (byte below 0x800, word from it) and its FCR offset.
inline constexpr uint32_t kFcrKeyMapLength = 118;
inline uint32_t fcrKeyMapOffsetField(uint16_t format) { return newLayout(format) ? 122 : 120; }
inline constexpr uint16_t kKeyNumberUnused = 0xFFFF;
// Stored data read by the security-record operation: FP4 below 0x800, FP6 from it.
inline constexpr uint32_t kFcrStoredData = 148;
inline uint32_t fcrFileFlagsOffset(uint16_t format) { return newLayout(format) ? 400 : 262; }
inline uint32_t fcrDefaultSequenceOffset(uint16_t format) { return newLayout(format) ? 404 : 266; }
inline uint32_t fcrCompressedLengthOffset(uint16_t format) { return newLayout(format) ? 402 : 270; }
inline uint32_t fcrDescriptorsOffset(uint16_t format) { return newLayout(format) ? 408 : 272; }

// Page-size tables.
struct PageSizeConstants {
  uint32_t pageSize;
  uint32_t allocationSize;  // 0 below 0x800: the page size
  uint32_t tableEntries;
  uint32_t usableEntries;
  uint32_t keySegmentLimit;
};

namespace fcr_detail {
inline constexpr std::array<PageSizeConstants, 8> kOld = {{{512, 0, 0, 0, 8},
                                                           {1024, 0, 0, 0, 23},
                                                           {1536, 0, 0, 0, 24},
                                                           {2048, 0, 0, 0, 54},
                                                           {2560, 0, 0, 0, 54},
                                                           {3072, 0, 0, 0, 54},
                                                           {3584, 0, 0, 0, 54},
                                                           {4096, 0, 0, 0, 119}}};
inline constexpr std::array<PageSizeConstants, 10> kNew = {{{512, 2048, 320, 312, 8},
                                                            {1024, 2048, 320, 316, 23},
                                                            {1536, 3072, 480, 476, 24},
                                                            {2048, 4096, 640, 636, 54},
                                                            {2560, 5120, 800, 796, 54},
                                                            {3072, 6144, 960, 956, 54},
                                                            {3584, 7168, 1120, 1116, 54},
                                                            {4096, 8192, 1280, 1276, 119},
                                                            {8192, 8192, 1280, 1278, 119},
                                                            {16384, 16384, 2560, 2558, 119}}};
inline constexpr std::array<PageSizeConstants, 5> k950 = {{{1024, 4096, 480, 476, 97},
                                                           {2048, 4096, 480, 478, 97},
                                                           {4096, 8192, 960, 956, 204},
                                                           {8192, 16384, 1600, 1596, 420},
                                                           {16384, 16384, 1600, 1598, 420}}};
inline std::span<const PageSizeConstants> table(uint16_t format) {
  if (format >= kFormat950) return k950;
  if (newLayout(format)) return kNew;
  return kOld;
}
}  // namespace fcr_detail

inline bool pageSizeAllowed(uint16_t format, uint32_t pageSize) {
  for (const PageSizeConstants& c : fcr_detail::table(format))
    if (c.pageSize == pageSize) return true;
  return false;
}
// The constants of a page size; a size missing from the table takes its last column.
inline PageSizeConstants pageSizeConstants(uint16_t format, uint32_t pageSize) {
  auto t = fcr_detail::table(format);
  PageSizeConstants c = t.back();
  for (const PageSizeConstants& e : t)
    if (e.pageSize == pageSize) c = e;
  if (!newLayout(format)) {
    c.pageSize = pageSize;
    c.allocationSize = pageSize;
    c.tableEntries = ((pageSize - 8) >> 2) + 2;
    c.usableEntries = (pageSize - 8) >> 2;
  }
  return c;
}
// Bytes of the FCR image: the page size below 0x800, the allocation size from it.
inline uint32_t fcrImageBytes(uint16_t format, uint32_t pageSize) { return pageSizeConstants(format, pageSize).allocationSize; }

// Standard CRC-32: reflected, polynomial 0xEDB88320, start and final XOR all ones.
inline uint32_t crc32(std::span<const uint8_t> bytes) {
  static constexpr auto kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace clcache::format
