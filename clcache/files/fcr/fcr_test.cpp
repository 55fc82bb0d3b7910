/*
 * Checks the record readers and the geometry derived from them on hand-built images. fcrImage
 * writes just the fields that the format check needs, in the layout of the chosen version, and the
 * tests then patch single bytes at the offsets under test. The table test goes through FcrApply,
 * so it covers the format check, unit length and allocation counts together, while the owner test
 * starts from a page made by the projector's builder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clcache/files/fcr/fcr_fields.h"
#include "clcache/files/fcr/file_geometry.h"
#include "clcache/files/format/pointer_codecs.h"
#include "platform/vcde/projector/testing/file_builder.h"

namespace clcache::fcr {
namespace {

using clcache::format::putU16;
using clcache::format::putU32;

// An FCR image of `version` (negative: with an owner) and `pageSize`, other fields zero.
std::vector<uint8_t> fcrImage(int version, uint32_t pageSize, size_t bytes = 4096) {
  // The sign of `version` carries the owner flag, so the layout is chosen by the magnitude while
  // the signed value is stored: -0x950 goes in as 0xF6B0.
  std::vector<uint8_t> f(bytes, 0);
  const int v = version < 0 ? -version : version;
  if (v < 0x600) {
    putU16(f.data() + 6, uint16_t(int16_t(version)));
    putU16(f.data() + 8, uint16_t(pageSize));
    return f;
  }
  putU32(f.data(), 0x4346);
  putU16(f.data() + 74, uint16_t(int16_t(version)));
  // The page size sits at 42 from 0x800 on and at 8 in the older layouts.
  putU16(f.data() + (v >= 0x800 ? 42 : 8), uint16_t(pageSize));
  // 0x950 has a unit length of its own. Left at zero it would make FcrApply return 30, so it is
  // set to a whole page.
  if (v >= 0x950) putU16(f.data() + 80, uint16_t(pageSize));
  return f;
}

struct Checked {
  uint16_t status, version;
  uint32_t pageSize;
  bool owner;
};
Checked check(const std::vector<uint8_t>& f) {
  // Starts from zeros so that a refused image leaves no uninitialised values to copy.
  Checked c{0, 0, 0, false};
  c.status = FcrCheck(f, &c.version, &c.pageSize, &c.owner);
  return c;
}

TEST(FcrCheck, OldFormatWithOwnerSign) {
  // Version 0 is a placeholder; the next two lines store 0xFB00 low byte first, which is -0x500 as
  // a signed 16-bit value.
  auto f = fcrImage(0, 512);
  f[6] = 0x00;
  f[7] = 0xFB;  // i16 -0x500
  Checked c = check(f);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.version, 0x500);
  EXPECT_EQ(c.pageSize, 512u);
  EXPECT_TRUE(c.owner);
}

TEST(FcrCheck, Refusals) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    uint16_t status;
  };
  auto revision2 = fcrImage(0x950, 4096);
  putU16(revision2.data() + 14, 2);
  auto revision1 = fcrImage(0x950, 4096);
  putU16(revision1.data() + 14, 1);
  auto badSignature = fcrImage(0x900, 4096);
  // One above the signature 0x4346 that fcrImage writes; everything else stays valid, so only the
  // signature can cause the refusal.
  putU32(badSignature.data(), 0x4347);
  auto mostNegative = fcrImage(0x600, 4096);
  // The magnitude of -0x8000 does not fit a signed 16-bit value, so removing the sign must not
  // yield a known version.
  putU16(mostNegative.data() + 74, 0x8000);
  const Case cases[] = {
      {"0x950 at 512", fcrImage(0x950, 512), 30},
      {"0x900 at 16384", fcrImage(0x900, 16384), 0},
      {"0x950 revision 2", revision2, 30},
      {"0x950 revision 1", revision1, 0},
      {"version 0x710", fcrImage(0x710, 4096), 30},
      {"old version 0x600", fcrImage(0x600, 4096), 0},
      {"old signature with 0x350", fcrImage(0x350, 512), 30},
      {"unknown signature", badSignature, 30},
      {"-0x8000 does not wrap", mostNegative, 30},
      {"0x700 at 8192", fcrImage(0x700, 8192), 30},
      {"image below 512 bytes", fcrImage(0x900, 4096, 511), 30},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.image).status, c.status) << c.what;
}

// Every version against every page size, with the figures of the page-size tables.
TEST(FcrCheck, EveryVersionAndPageSize) {
  const std::vector<uint32_t> oldSizes = {512, 1024, 1536, 2048, 2560, 3072, 3584, 4096};
  std::vector<uint32_t> newSizes = oldSizes;
  newSizes.insert(newSizes.end(), {8192, 16384});
  const std::vector<uint32_t> sizes950 = {1024, 2048, 4096, 8192, 16384};
  // Column i of each array belongs to entry i of its size list. For 0x800 at 1536, i is 2: 3072
  // allocation bytes make a pair of 2 pages, with 480 entries, 476 usable and a key-segment limit
  // of 24.
  const uint32_t newAlloc[] = {2048, 2048, 3072, 4096, 5120, 6144, 7168, 8192, 8192, 16384};
  const uint32_t newEntries[] = {320, 320, 480, 640, 800, 960, 1120, 1280, 1280, 2560};
  const uint32_t newUsable[] = {312, 316, 476, 636, 796, 956, 1116, 1276, 1278, 2558};
  const uint32_t newLimit[] = {8, 23, 24, 54, 54, 54, 54, 119, 119, 119};
  const uint32_t below600Limit[] = {8, 24, 24, 24, 24, 24, 24, 24};
  const uint32_t alloc950[] = {4096, 4096, 8192, 16384, 16384};
  const uint32_t entries950[] = {480, 480, 960, 1600, 1600};
  const uint32_t usable950[] = {476, 478, 956, 1596, 1598};
  const uint32_t limit950[] = {97, 97, 204, 420, 420};

  for (uint16_t v : {0x300, 0x400, 0x500, 0x600, 0x610, 0x620, 0x700, 0x800, 0x900, 0x950}) {
    const std::vector<uint32_t>& table = v >= 0x950 ? sizes950 : v >= 0x800 ? newSizes : oldSizes;
    // Goes through all 32 multiples of 512 up to 16384, so sizes absent from a version's table are
    // tested too and must give 30.
    for (uint32_t size = 512; size <= 16384; size += 512) {
      SCOPED_TRACE(std::to_string(v) + " " + std::to_string(size));
      auto at = std::find(table.begin(), table.end(), size);
      auto f = fcrImage(v, size);
      VcdeOpenFile file;
      const uint16_t status = FcrApply(file, f, {});
      if (at == table.end()) {
        EXPECT_EQ(status, 30);
        continue;
      }
      ASSERT_EQ(status, 0);
      EXPECT_EQ(file.version, v);
      EXPECT_EQ(file.pageSize, size);
      const size_t i = size_t(at - table.begin());
      TableEntries t = TableEntriesPerPage(v, size);
      uint32_t limit;
      if (v >= 0x950) {
        EXPECT_EQ(t.entries, entries950[i]);
        EXPECT_EQ(t.usable, usable950[i]);
        limit = limit950[i];
        // The table holds bytes. Since the image's unit is a whole page, dividing by the page size
        // gives pages: 4096 / 1024 = 4.
        EXPECT_EQ(file.allocationPair, alloc950[i] / size);
      } else if (v >= 0x800) {
        EXPECT_EQ(t.entries, newEntries[i]);
        EXPECT_EQ(t.usable, newUsable[i]);
        limit = newLimit[i];
        EXPECT_EQ(file.allocationPair, newAlloc[i] / size);
      } else {
        // From 0x600 to 0x700, two entries per page are not usable: at 4096 bytes, 4088 / 4 = 1022
        // usable of 1024.
        EXPECT_EQ(t.entries, v < 0x600 ? 0 : ((size - 8) >> 2) + 2);
        EXPECT_EQ(t.usable, v < 0x600 ? 0 : (size - 8) >> 2);
        // The first eight columns of `newLimit` also serve 0x600 to 0x700; below 0x600 the limits
        // differ, as with 24 against 23 at 1024 bytes.
        limit = v < 0x600 ? below600Limit[i] : newLimit[i];
        EXPECT_EQ(file.allocationPair, 1u);
      }
      EXPECT_EQ(KeySegmentLimit(v, size), limit);
      if (v >= 0x800) {
        EXPECT_EQ(file.firstAllocation, file.allocationPair);
        EXPECT_EQ(file.secondAllocation, file.allocationPair);
      } else {
        EXPECT_EQ(file.firstAllocation, 0u);
        EXPECT_EQ(file.secondAllocation, v >= 0x600 ? 1u : 0u);
      }
    }
  }
  // Literal figures, so that an error in the formulas above cannot hide behind the same error in
  // the code.
  EXPECT_EQ(TableEntriesPerPage(0x600, 4096).entries, 1024u);
  EXPECT_EQ(TableEntriesPerPage(0x700, 4096).usable, 1022u);
}

TEST(FcrFields, UsageCountAndReadersByVersion) {
  auto f = fcrImage(0x950, 4096);
  // The counter's offset moves from 8 in 0x950 to 6 in 0x900 and 4 in older formats. These ranges
  // overlap, so each read has to follow its own write directly.
  putU32(f.data() + 8, 77);
  EXPECT_EQ(FcrUsageCount(0x950, f.data()), 77u);
  putU32(f.data() + 6, 66);
  EXPECT_EQ(FcrUsageCount(0x900, f.data()), 66u);
  putU32(f.data() + 4, 0x00050004);
  EXPECT_EQ(FcrUsageCount(0x700, f.data()), 0x00050004u);
  // 0x500 takes just the low 16 bits of the same bytes.
  EXPECT_EQ(FcrUsageCount(0x500, f.data()), 4u);

  // Halves exchanged: the stored 01 00 02 00 reads 0x00010002.
  const uint8_t swapped[] = {0x01, 0x00, 0x02, 0x00};
  std::memcpy(f.data() + 38, swapped, 4);
  std::memcpy(f.data() + 26, swapped, 4);
  EXPECT_EQ(FcrPageCount(f.data(), 0x950), 0x00010002u);
  EXPECT_EQ(FcrRecordCount(f.data(), 0x600), 0x00010002u);

  // 0x12345 needs more than 16 bits, which shows that 0x700 reads the wide field at 76 while 0x620
  // reads the word at 80. In 0x950 that word is the unit length instead.
  putU32(f.data() + 76, 0x12345);
  putU16(f.data() + 80, 0x0400);
  EXPECT_EQ(FcrLastPatIndex(f.data(), 0x620), 0x0400u);
  EXPECT_EQ(FcrLastPatIndex(f.data(), 0x700), 0x12345u);
  EXPECT_EQ(FcrUnitLength(f.data(), 0x950, 4096), 0x0400u);
  EXPECT_EQ(FcrUnitLength(f.data(), 0x900, 4096), 4096u);

  // 0x950 splits the byte into a low half (2) and a high half (3); 0x900 returns it whole.
  f[55] = 0x32;
  EXPECT_EQ(FcrOwnerAccessMode(f.data(), 0x950), 2);
  EXPECT_EQ(FcrOwnerCipherKind(f.data(), 0x950), 3);
  EXPECT_EQ(FcrOwnerAccessMode(f.data(), 0x900), 0x32);

  // A zero byte at 351 reads as 8 in 0x900. 0x700 gives 8 and 0x620 gives 0 whatever the byte
  // holds.
  EXPECT_EQ(FcrReservedBits(f.data(), 0x900), 8u);
  f[351] = 4;
  EXPECT_EQ(FcrReservedBits(f.data(), 0x900), 4u);
  EXPECT_EQ(FcrReservedBits(f.data(), 0x700), 8u);
  EXPECT_EQ(FcrReservedBits(f.data(), 0x620), 0u);

  // 125 is 0x7D, which 0x700 returns with 0x7F00 added; 0x800 reads the field at 352 instead.
  f[223] = 125;
  EXPECT_EQ(FcrKeyNumber(f.data(), 0x700), 0x7F7Du);
  putU32(f.data() + 352, 9);
  EXPECT_EQ(FcrKeyNumber(f.data(), 0x800), 9u);

  putU16(f.data() + 400, 0x2000);
  EXPECT_TRUE(FcrLargeFile(f.data(), 0x950));
  EXPECT_FALSE(FcrLargeFile(f.data(), 0x900));

  putU32(f.data() + 148, 0x2211);
  putU16(f.data() + 152, 5);
  FcrStoredData d = FcrStoredDataRef(f.data(), 0x900);
  EXPECT_EQ(d.page, 0x2211u);
  EXPECT_EQ(d.fragment, 5);
}

TEST(FcrOwnerInfo, ShortAndLongForms) {
  vcde::projector::testing::FileBuilder builder;
  builder.version(0x95).pageSize(4096).recordLength(8).owner("ALICE", 1);
  auto result = builder.render();
  ASSERT_EQ(result.status, 0) << result.reason;
  std::vector<uint8_t> f = result.rendering.pages[0];
  f.resize(4096);
  Checked c = check(f);
  ASSERT_EQ(c.status, 0);
  ASSERT_TRUE(c.owner);
  // Distinct bytes in every field of the long form past the name.
  for (auto [from, to] : {std::pair{16, 20}, {44, 46}, {100, 116}})
    for (int i = from; i < to; ++i) f[size_t(i)] = uint8_t(i * 7 + 1);
  uint8_t out[27];
  uint32_t length = sizeof out;

  // Without bit 0 of byte 14: the 9 bytes at 46.
  ASSERT_EQ(FcrOwnerInfo(f.data(), out, &length, 0x950, true), 0);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9), std::vector<uint8_t>(f.begin() + 46, f.begin() + 55));

  f[14] |= 1;
  // One byte short of the long form. `length` is both input and output, so it is set again before
  // each call.
  length = 26;
  EXPECT_EQ(FcrOwnerInfo(f.data(), out, &length, 0x950, true), 22);
  length = sizeof out;
  ASSERT_EQ(FcrOwnerInfo(f.data(), out, &length, 0x950, true), 0);
  ASSERT_EQ(length, 27u);
  std::vector<uint8_t> expected(f.begin() + 46, f.begin() + 55);
  // Offset and size of each piece in output order, which is not the order in the record: 9 + 4 + 2
  // + 4 + 4 + 2 + 2 = 27.
  for (auto [at, n] : {std::pair{108, 4}, {112, 2}, {16, 4}, {104, 4}, {44, 2}, {102, 2}})
    expected.insert(expected.end(), f.begin() + at, f.begin() + at + n);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 27), expected);

  // No owner sign, or an older version: the short form even with the bit.
  length = 9;
  EXPECT_EQ(FcrOwnerInfo(f.data(), out, &length, 0x950, false), 0);
  length = 9;
  EXPECT_EQ(FcrOwnerInfo(f.data(), out, &length, 0x900, true), 0);
  length = 8;
  EXPECT_EQ(FcrOwnerInfo(f.data(), out, &length, 0x900, true), 22);
}

TEST(Crc32, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  // With no bytes the all-ones start meets the final XOR and gives 0, and the null pointer is not
  // read.
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

}  // namespace
}  // namespace clcache::fcr
