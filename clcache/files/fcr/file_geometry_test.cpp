#include <gtest/gtest.h>

#include "clcache/files/fcr/file_geometry.h"

namespace clcache::fcr {
namespace {

// The record is not copyable (its counters are atomics): filled in place.
void fileOf(VcdeOpenFile& f, uint16_t version, uint32_t pageSize, uint32_t unit, uint32_t pagesPerSegment,
            uint32_t reserved) {
  f.version = version;
  f.pageSize = pageSize;
  f.unitLength = unit;
  f.pagesPerSegment = pagesPerSegment;
  f.reservedBits = reserved;
  FileGeometry(f, {});
}

TEST(FileGeometry, FirstAllocationBytesOf0x600) {
  VcdeOpenFile v6, v7;
  fileOf(v6, 0x600, 4096, 4096, 1, 0);
  fileOf(v7, 0x700, 4096, 4096, 1, 0);
  EXPECT_EQ(v6.firstAllocationBytes, 125837312u);
  EXPECT_EQ(v7.firstAllocationBytes, 0u);
}

TEST(FileGeometry, SmallPagesTakeTheDiagnosticRequestLimit) {
  struct Case {
    uint32_t diagnostics, limit, pageSize, expected;
  } cases[] = {{0x400, 2048, 2048, 400}, {0x400, 300, 2048, 300}, {0x400, 2048, 4096, 2048}, {0, 2048, 2048, 2048}};
  for (const Case& c : cases) {
    VcdeOpenFile f;
    f.version = 0x900;
    f.pageSize = f.unitLength = c.pageSize;
    GeometrySettings s;
    s.diagnostics = c.diagnostics;
    s.ioRequestLimit = c.limit;
    FileGeometry(f, s);
    EXPECT_EQ(f.ioRequestLimit, c.expected);
  }
}

TEST(FileSizeLimits, Version700) {
  VcdeOpenFile f;
  fileOf(f, 0x700, 4096, 4096, 65536, 8);
  FileSizeLimits(f, {});
  EXPECT_EQ(f.segmentCount, 32u);
  EXPECT_EQ(f.largestPageCount, 2097152u);
  EXPECT_EQ(f.largestFileKb, 8388608u);
  // Past 0x200000 KB per segment: 16 segments.
  VcdeOpenFile big;
  fileOf(big, 0x700, 4096, 4096, 0x100000, 8);
  FileSizeLimits(big, {});
  EXPECT_EQ(big.segmentCount, 16u);
  EXPECT_EQ(big.largestPageCount, 16u * 0x100000);
}

TEST(FileSizeLimits, LargestFileSettingCapsCountAndSegments) {
  VcdeOpenFile f;
  fileOf(f, 0x900, 4096, 4096, 1000, 8);
  FileSizeLimits(f, {});
  const uint64_t uncapped = f.largestFileKb;
  ASSERT_GT(uncapped, 40000u);
  GeometrySettings s;
  s.largestFileKb = 40000;
  FileSizeLimits(f, s);
  EXPECT_EQ(f.largestFileKb, 40000u);
  EXPECT_EQ(f.largestPageCount, 10000u);
  EXPECT_EQ(f.segmentCount, 10u);
  // A cap above the computed figure changes nothing.
  s.largestFileKb = uncapped + 1;
  FileSizeLimits(f, s);
  EXPECT_EQ(f.largestFileKb, uncapped);
}

TEST(FileSizeLimits, NewFormats) {
  // 0x900, unit = page, R = 8: 2^24 pages, 256 segments of 65536.
  VcdeOpenFile f;
  fileOf(f, 0x900, 4096, 4096, 65536, 8);
  FileSizeLimits(f, {});
  EXPECT_EQ(f.largestPageCount, 1u << 24);
  EXPECT_EQ(f.segmentCount, 256u);
  EXPECT_EQ(f.largestFileKb, 4096u * ((1u << 24) / 1024));
  // R = 1: 0xFFFFFFFF pages as written, in 256 segments; past B KB the count is cut
  // to B / L x 1024 and the segments recomputed.
  VcdeOpenFile r1;
  fileOf(r1, 0x950, 4096, 4096, 0x1000000, 1);
  FileSizeLimits(r1, {});
  EXPECT_EQ(r1.segmentCount, 4u);
  EXPECT_EQ(r1.largestFileKb, 0x10000000u);
  EXPECT_EQ(r1.largestPageCount, 0x10000000u / 4096 * 1024);
  // A unit below the page: B / L x 1024.
  VcdeOpenFile units;
  fileOf(units, 0x950, 4096, 1024, 0x100000, 8);
  FileSizeLimits(units, {});
  EXPECT_EQ(units.largestPageCount, 0x10000000u / 1024 * 1024);
  EXPECT_EQ(units.segmentCount, 256u);
  // Without setting 1029 the pages per segment shrink to the count.
  GeometrySettings noLarge;
  noLarge.largeSegments = false;
  noLarge.largestFileKb = 400;
  VcdeOpenFile small;
  fileOf(small, 0x900, 4096, 4096, 1000, 8);
  FileSizeLimits(small, noLarge);
  EXPECT_EQ(small.largestPageCount, 100u);
  EXPECT_EQ(small.pagesPerSegment, 100u);
}

TEST(FileSizeLimits, Version800UnderAnOlderEngine) {
  GeometrySettings s;
  s.engineFormat = 0x800;
  VcdeOpenFile f;
  fileOf(f, 0x800, 4096, 4096, 1000, 8);
  FileSizeLimits(f, s);
  EXPECT_EQ(f.segmentCount, 32u);
  EXPECT_EQ(f.largestPageCount, 32000u);
  VcdeOpenFile wide;
  fileOf(wide, 0x800, 4096, 4096, 0x800000, 8);
  FileSizeLimits(wide, s);
  EXPECT_EQ(wide.largestPageCount, 1u << 24);
  EXPECT_EQ(wide.segmentCount, 3u);
}

TEST(FileSizeLimits, OldFormatsKeepOneSegment) {
  for (uint16_t v : {0x500, 0x620}) {
    VcdeOpenFile f;
    fileOf(f, v, 1024, 1024, 5000, 0);
    FileSizeLimits(f, {});
    EXPECT_EQ(f.largestPageCount, 5000u);
    EXPECT_EQ(f.segmentCount, 1u);
    EXPECT_EQ(f.largestFileKb, 5000u);
  }
  VcdeOpenFile f;
  fileOf(f, 0x500, 1024, 1024, 5000, 0);
  FileSizeLimits(f, {});
  EXPECT_EQ(f.largestDataPage, 5000);
}

TEST(MaxDataPages, NeverWrapsBelowMinusOne) {
  VcdeOpenFile f;
  fileOf(f, 0x600, 4096, 4096, 1, 0);
  for (uint32_t n : {0u, 1u, 2u, 3u}) EXPECT_GE(MaxDataPages(n, f), -1) << n;
  // Past the allocation pair, n' pages: U x (n' / E + 1) + n' mod E - E + 1, less one.
  EXPECT_EQ(MaxDataPages(3 + 1024, f), 1022 * 2 - 1024 + 1 - 1);
  EXPECT_EQ(MaxDataPages(3 + 2048 + 10, f), 1022 * 3 + 10 - 1024 + 1 - 1);
}

TEST(MaxDataPages, CappedByTheAddressablePagesFrom0x800) {
  VcdeOpenFile f;
  fileOf(f, 0x900, 4096, 4096, 1, 24);  // 2^8 addressable
  EXPECT_EQ(MaxDataPages(100000, f), 255);
  f.reservedBits = 8;
  EXPECT_GT(MaxDataPages(100000, f), 255);
}

}  // namespace
}  // namespace clcache::fcr
