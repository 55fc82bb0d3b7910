/*
 * Pins the stored byte forms and the size arithmetic of the record-file format against literal
 * bytes and numbers. The cases climb from the pointer codecs to the page headers, the control
 * record, the key descriptors and the allocation-table entries, which are built on those codecs,
 * so a codec fault can show up in several tests at once. Comparing raw bytes as well as reading
 * values back catches a put and a get that are wrong in the same way. The tests share no state,
 * and the formats are picked on both sides of the layout changes at 0x700, 0x800 and 0x950.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "clcache/files/format/descriptor_format.h"
#include "clcache/files/format/fcr_format.h"
#include "clcache/files/format/page_format.h"
#include "clcache/files/format/pat_format.h"
#include "clcache/files/format/pointer_codecs.h"

namespace clcache::format {
namespace {

// Takes ints so that byte literals need no casts; each is cut to 8 bits, so a value above 255
// would wrap silently.
std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }
std::vector<uint8_t> four(const uint8_t* p) { return std::vector<uint8_t>(p, p + 4); }

TEST(PointerCodecsTest, Hs32ExchangesTheHalves) {
  uint8_t b[4];
  putHs32(b, 10);
  EXPECT_EQ(four(b), bytes({0, 0, 0x0A, 0}));
  // The high half 0x0001 is stored first as 01 00, then the low half 0x0206 as 06 02.
  putHs32(b, 0x00010206);
  EXPECT_EQ(four(b), bytes({0x01, 0x00, 0x06, 0x02}));
  EXPECT_EQ(getHs32(b), 0x00010206u);
}

// PG3 and FP4 put the two low bytes in opposite places; a codec mix-up shows here.
TEST(PointerCodecsTest, Pg3AndFp4AreDistinctForms) {
  uint8_t b[4];
  // The kind 0x80 goes to byte 1, which getPg3 skips, so the page comes back without it.
  putPg3(b, 0x123456, 0x80);
  EXPECT_EQ(four(b), bytes({0x12, 0x80, 0x56, 0x34}));
  EXPECT_EQ(getPg3(b), 0x123456u);
  putFp4(b, {0x123456, 7});
  EXPECT_EQ(four(b), bytes({0x12, 0x56, 0x34, 0x07}));
  EXPECT_EQ(getFp4(b), (FragmentPointer{0x123456, 7}));
  // The none value fills all four bytes, the kind byte too. With kind 0 in byte 1 the form would
  // be FF 00 FF FF and read back as page 0xFFFFFF.
  putPg3(b, kNoPage);
  EXPECT_EQ(getPg3(b), kNoPage);
  putFp4(b, {});
  EXPECT_EQ(four(b), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(getFp4(b).none());
  // FF FF FF FE is fragment 254 of page 0xFFFFFF, not the end.
  uint8_t nearEnd[4] = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(getFp4(nearEnd), (FragmentPointer{0xFFFFFF, 254}));
  uint8_t six[6];
  putFp6(six, {0x01020304, 0x0506});
  EXPECT_EQ(std::vector<uint8_t>(six, six + 6), bytes({4, 3, 2, 1, 6, 5}));
  EXPECT_EQ(getFp6(six), (FragmentPointer{0x01020304, 0x0506}));
  putFp6(six, {});
  EXPECT_TRUE(getFp6(six).none());
}

TEST(PageFormatTest, VersionBytesRenderAsTheHighestFormatAtOrBelow) {
  struct Case {
    uint8_t v;
    int format;
  };
  // The cases sit at the edges of each range: 0x6F still falls back to 0x620 and 0x94 to 0x900,
  // while 0x5F and 0x96 lie just outside and give no format.
  for (Case c : {Case{0x5F, 0}, Case{0x60, 0x600}, Case{0x61, 0x610}, Case{0x62, 0x620}, Case{0x6F, 0x620},
                 Case{0x70, 0x700}, Case{0x7F, 0x700}, Case{0x80, 0x800}, Case{0x8F, 0x800}, Case{0x90, 0x900},
                 Case{0x94, 0x900}, Case{0x95, 0x950}, Case{0x96, 0}}) {
    auto f = formatOfVersionByte(c.v);
    // A rejected byte yields an empty optional, which is folded to 0 to match the table; no format
    // word is 0.
    EXPECT_EQ(f.value_or(0), c.format) << int(c.v);
  }
}

TEST(PageFormatTest, HeaderGeometryByFormat) {
  struct Case {
    uint16_t format;
    uint32_t word, data, index, count, right, variable, varCount, pointer;
  };
  // The count and right-link offsets follow from the index header size, less 6 and less 4: at
  // 0x950, 16 gives 10 and 12. The fragment pointer grows at 0x800 and then stays at 6 bytes.
  for (Case c : {Case{0x700, 4, 6, 12, 6, 8, 12, 10, 4}, Case{0x800, 6, 8, 14, 8, 10, 16, 14, 6},
                 Case{0x950, 8, 10, 16, 10, 12, 18, 16, 6}}) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(pageWordOffset(c.format), c.word);
    EXPECT_EQ(dataHeaderBytes(c.format), c.data);
    EXPECT_EQ(indexHeaderBytes(c.format), c.index);
    EXPECT_EQ(indexCountOffset(c.format), c.count);
    EXPECT_EQ(indexRightOffset(c.format), c.right);
    EXPECT_EQ(variableHeaderBytes(c.format), c.variable);
    EXPECT_EQ(variableCountOffset(c.format), c.varCount);
    EXPECT_EQ(fragmentPointerBytes(c.format), c.pointer);
  }
  std::array<uint8_t, 8> page{};
  putIdentity(page.data(), 0x700, 2, indexKind(0x700, 0));
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 4), bytes({0, 0x80, 2, 0}));
  // The new layout writes the page as a plain u32 and the kind 0x8003 after it, covering the four
  // bytes left by the old form, so the buffer needs no reset.
  putIdentity(page.data(), 0x800, 2, indexKind(0x800, 3));
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 6), bytes({2, 0, 0, 0, 3, 0x80}));
}

TEST(FcrFormatTest, PageSizeTables) {
  EXPECT_FALSE(pageSizeAllowed(0x950, 512));
  EXPECT_TRUE(pageSizeAllowed(0x900, 16384));
  EXPECT_FALSE(pageSizeAllowed(0x700, 8192));
  struct Case {
    uint16_t format;
    uint32_t size, allocation, entries, usable, limit;
  };
  // Below 0x800 the entry counts are computed, not looked up: for 512 bytes, (512 - 8) / 4 gives
  // 126 usable, and 2 more make 128 table entries. From 0x800 they come from the table.
  for (Case c : {Case{0x700, 512, 512, 128, 126, 8}, Case{0x620, 4096, 4096, 1024, 1022, 119},
                 Case{0x800, 512, 2048, 320, 312, 8}, Case{0x900, 16384, 16384, 2560, 2558, 119},
                 Case{0x950, 1024, 4096, 480, 476, 97}, Case{0x950, 16384, 16384, 1600, 1598, 420},
                 // Missing from the table: its last column.
                 Case{0x950, 3072, 16384, 1600, 1598, 420}}) {
    // The trace prints the format word in decimal, so 0x950 appears as 2384.
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.size));
    PageSizeConstants k = pageSizeConstants(c.format, c.size);
    EXPECT_EQ(k.allocationSize, c.allocation);
    EXPECT_EQ(k.tableEntries, c.entries);
    EXPECT_EQ(k.usableEntries, c.usable);
    EXPECT_EQ(k.keySegmentLimit, c.limit);
    EXPECT_EQ(patEntriesPerPage(c.format, c.size), c.entries);
  }
  EXPECT_EQ(fcrImageBytes(0x700, 1024), 1024u);
  EXPECT_EQ(fcrImageBytes(0x800, 512), 2048u);
}

TEST(FcrFormatTest, FieldOffsetsByFormat) {
  EXPECT_EQ(fcrUsageCountOffset(0x700), 4u);
  EXPECT_EQ(fcrUsageCountOffset(0x900), 6u);
  EXPECT_EQ(fcrUsageCountOffset(0x950), 8u);
  EXPECT_EQ(fcrPageSizeOffset(0x700), 8u);
  EXPECT_EQ(fcrPageSizeOffset(0x800), 42u);
  // The last PAT index changes at 0x700, inside the old layout, so 0x620 and 0x700 differ here
  // although they share the other offsets checked below.
  EXPECT_EQ(fcrLastPatOffset(0x620), 80u);
  EXPECT_TRUE(fcrLastPatIsWord(0x620));
  EXPECT_EQ(fcrLastPatOffset(0x700), 76u);
  EXPECT_EQ(fcrKeyMapOffsetField(0x700), 120u);
  EXPECT_EQ(fcrKeyMapOffsetField(0x800), 122u);
  EXPECT_EQ(fcrDescriptorsOffset(0x700), 272u);
  EXPECT_EQ(fcrDescriptorsOffset(0x800), 408u);
  EXPECT_EQ(fcrDefaultSequenceOffset(0x700), 266u);
  EXPECT_EQ(fcrDefaultSequenceOffset(0x950), 404u);
  EXPECT_EQ(fcrFileFlagsOffset(0x700), 262u);
  EXPECT_EQ(fcrCompressedLengthOffset(0x800), 402u);
}

TEST(FcrFormatTest, Crc32IsTheStandardOne) {
  std::string text = "123456789";
  EXPECT_EQ(crc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
  // With no bytes the all-ones start value meets the all-ones final XOR, which leaves 0.
  EXPECT_EQ(crc32({}), 0u);
}

TEST(DescriptorFormatTest, FingerprintOfAOneSegmentKey) {
  // Key 0 of a 0x700 file: root page 2, 10 keys, flags 0x0100, key length 4, entry
  // length 12, position 1, length 4, marker 0x80, extended type 1.
  std::vector<uint8_t> d = bytes({0, 0, 2, 0, 0, 0, 0x0A, 0, 0, 1, 4, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0,
                                  1, 0, 4, 0, 0x80, 0, 0, 0, 1, 0});
  EXPECT_EQ(keyFingerprint(d.data(), d.data() + d.size(), 0x700), 0x09C4E070u);
  // The fingerprint sums over the segments while 0x0010 says another follows.
  std::vector<uint8_t> two = d;
  // Byte 8 is the low byte of the flags, which become 0x0110. This has to precede the CRC below,
  // since the flags are among the bytes it covers.
  two[8] |= 0x10;
  two.insert(two.end(), d.begin(), d.end());
  // The first segment's share is the CRC of its bytes 8 to 29; the root page and key count in
  // bytes 0 to 7 stay out of it.
  uint32_t first = crc32(std::span<const uint8_t>(two.data() + 8, 22));
  EXPECT_EQ(keyFingerprint(two.data(), two.data() + two.size(), 0x700), first + 0x09C4E070u);
  // A chain that claims more segments than the bytes hold stops at the end.
  EXPECT_EQ(keyFingerprint(two.data(), two.data() + 30, 0x700), first);
}

TEST(DescriptorFormatTest, SequencePageAndMarkerByLayout) {
  std::array<uint8_t, 36> d{};
  putDescriptorSequence(d.data(), 0x700, 0x123456);
  EXPECT_EQ(d[25], 0x12);
  EXPECT_EQ(d[26], 0x56);
  EXPECT_EQ(d[27], 0x34);
  EXPECT_EQ(getDescriptorSequence(d.data(), 0x700), 0x123456u);
  // Without the reset byte 27 would already hold 0x34 from the old-layout write, and the check on
  // it below would prove nothing.
  d = {};
  putDescriptorSequence(d.data(), 0x800, 0x12345678);
  EXPECT_EQ(d[25], 0x78);
  EXPECT_EQ(d[27], 0x34);
  EXPECT_EQ(d[31], 0x12);
  EXPECT_EQ(getDescriptorSequence(d.data(), 0x800), 0x12345678u);
  // The marker is split like the page number: its low byte stays at 24 and its high byte goes to
  // 30, beside the page's top byte at 31.
  putDescriptorMarker(d.data(), 0x800, 0x8005);
  EXPECT_EQ(d[24], 0x05);
  EXPECT_EQ(d[30], 0x80);
}

TEST(PatFormatTest, NumbersAndEntries) {
  // PAT indexes count from 0 but their numbers from 1, so index 0 gives ...01 and index 2 gives
  // ...03.
  EXPECT_EQ(patPageNumber(0x600, 0), 0x50500001u);
  EXPECT_EQ(patPageNumber(0x700, 2), 0x50000003u);
  EXPECT_EQ(patEntriesStart(0x620), 8u);
  EXPECT_EQ(patEntriesStart(0x800), 20u);
  EXPECT_EQ(patEntriesStart(0x950), 16u);
  std::array<uint8_t, 8> e{};
  // Below 0x800 the entry is a PG3 with the kind in byte 1, and the unit count passed in is
  // dropped.
  putPatEntry(e.data(), 0x700, 0x010203, 0x81, 1);
  EXPECT_EQ(std::vector<uint8_t>(e.begin(), e.begin() + 4), bytes({0x01, 0x81, 0x03, 0x02}));
  putPatEntry(e.data(), 0x950, 5, 0x8001, 1);
  EXPECT_EQ(std::vector<uint8_t>(e.begin(), e.end()), bytes({5, 0, 0, 0, 1, 0x80, 1, 0}));
}

}  // namespace
}  // namespace clcache::format
