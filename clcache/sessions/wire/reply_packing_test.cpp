// Packed replies of both layouts: a get's data, key and position record, an open's
// extension block in its two forms, a cut key, and a reply that does not fit.
#include "clcache/sessions/wire/reply_packing.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

namespace clcache::sessions::wire {
namespace {

// Builds a position block whose bytes can be told apart after packing: 41-52 hold their own index,
// so a shifted copy shows, and 100-101 read as 0x1234 in little-endian order. Byte 121 is the
// returned key length for most operations, byte 34 helps to choose the extension form, and 26 and
// 30 start the two words only the long form writes.
std::array<uint8_t, kSessionPositionBytes> positionBlock(uint8_t keyLength, uint8_t byte34 = 0) {
  std::array<uint8_t, kSessionPositionBytes> p{};
  p[38] = 0xCB;
  for (size_t i = 41; i < 53; ++i) p[i] = uint8_t(i);
  p[100] = 0x34;
  p[101] = 0x12;
  p[121] = keyLength;
  p[34] = byte34;
  p[26] = 0x11;
  p[30] = 0x22;
  return p;
}

TEST(ReplyPackingTest, NewerGetEqualReturnsDataKeyAndThePositionRecord) {
  std::vector<uint8_t> bytes(400, 0);
  WireArea area(bytes);
  area.setU16(2, kNewerLayoutTag);
  area.setU32(6, 32);
  NewerBlock p(area, 32);
  // Version 0x0700 selects the short extension form and keeps the cursor id in the u16 at block
  // offset 2.
  area.setU16(32, 0x0700);
  auto position = positionBlock(4);
  // Key buffer at 88 (4 bytes), data buffer after it (flag 0x10 without 0x8).
  Buffers buffers = requestBuffers(Layout::kNewer, {5, 0, 0, 0, 88, 4, 0});
  ASSERT_EQ(buffers.data, 92u);
  ReplyFacts f{0, 5, 0, 0, 8, 4, 0, 7, position, {}, std::nullopt, 0x1001};
  ASSERT_TRUE(packNewerReply(area, p, buffers, 255, f));
  EXPECT_EQ(area.u16(10), 0);
  EXPECT_EQ(p.dataOffset(), 92u);
  EXPECT_EQ(p.dataLength(), 8u);
  EXPECT_EQ(p.keyOffset(), 88u);
  EXPECT_EQ(p.keyLength(), 4u);
  EXPECT_EQ(p.cursorId(), 7u);
  EXPECT_EQ(p.transactionWord(), 0x1001u);
  // Reply: P + 56 + 8 data, + 4 (the key-to-data distance), then the 17-byte block.
  uint32_t e = 32 + 56 + 8 + 4;
  // 32 + 56 + 8 = 96, and the distance 92 - 88 = 4 makes 100, which is just where the 8 data bytes
  // from 92 end.
  EXPECT_EQ(area.u32(32 + 52), e);
  // Without key-lengths bytes the length word falls back to the position record's 17, so the reply
  // ends at 117.
  EXPECT_EQ(area.u16(e), 17);
  EXPECT_EQ(area.u8(e + 2), 0xCB);
  EXPECT_EQ(area.u8(e + 3), 41);
  EXPECT_EQ(area.u16(e + 15), 0x1234);
  EXPECT_EQ(area.u16(0), e + 17);
}

TEST(ReplyPackingTest, NewerOpenCarriesTheKeyLengthsInEitherForm) {
  // Each row gives version, byte 34, the expected length word and where the op-15 bytes start. The
  // last row shows that byte 34 = 1 does not give the long form to an old version.
  for (auto [version, byte34, lengthWord, at] : {std::tuple{0x0790, 1, 51, 25}, std::tuple{0x0790, 0, 43, 17},
                                                 std::tuple{0x0700, 1, 43, 17}}) {
    std::vector<uint8_t> bytes(400, 0);
    WireArea area(bytes);
    area.setU16(2, kNewerLayoutTag);
    area.setU32(6, 32);
    area.setU16(32, uint16_t(version));
    NewerBlock p(area, 32);
    auto position = positionBlock(0, uint8_t(byte34));
    std::array<uint8_t, kKeyLengthsReplyBytes> lengths{};
    // Each byte encodes its index, so 0xA2 at the start of the copy proves that the first two
    // bytes were skipped.
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = uint8_t(0xA0 + i);
    Buffers buffers = requestBuffers(Layout::kNewer, {0, 0, 200, 0, 88, 20, 0});
    ReplyFacts f{0, 0, 0, 0, 0, 20, 0, 9, position, {}, std::span<const uint8_t, 28>(lengths), 0};
    ASSERT_TRUE(packNewerReply(area, p, buffers, 255, f));
    uint32_t e = *area.u32(32 + 52);
    ASSERT_NE(e, 0u) << "op 0 writes the position back";
    EXPECT_EQ(area.u16(e), lengthWord) << version << "/" << byte34;
    EXPECT_EQ(area.u8(e + at), 0xA2) << "bytes 2-27 of the op-15 reply";
    // The position record shares the block with the op-15 bytes, so the reply grows by the open
    // length once and 17 is not added to it.
    EXPECT_EQ(area.u16(0), e + lengthWord);
  }
}

TEST(ReplyPackingTest, ALongKeyIsCutWith21AndATooSmallAreaFails) {
  std::vector<uint8_t> bytes(400, 0);
  WireArea area(bytes);
  area.setU16(2, kNewerLayoutTag);
  area.setU32(6, 32);
  area.setU16(32, 0x0700);
  NewerBlock p(area, 32);
  // Byte 121 asks for a 12-byte key, two more than the key buffer size of 10 passed to the packing
  // below.
  auto position = positionBlock(12);
  Buffers buffers = requestBuffers(Layout::kNewer, {5, 0, 0, 0, 88, 10, 0});
  ReplyFacts f{0, 5, 0, 0, 8, 10, 0, 7, position, {}, std::nullopt, 0};
  ASSERT_TRUE(packNewerReply(area, p, buffers, 10, f));
  EXPECT_EQ(area.u16(10), kStatusKeyCut);
  EXPECT_EQ(p.keyLength(), 10u);
  std::vector<uint8_t> small(100, 0);
  WireArea tight(small);
  tight.setU32(6, 32);
  tight.setU16(32, 0x0700);
  // The parameter block fits in 100 bytes, but 32 + 56 + 8 data + 10 key distance puts the
  // extension block at 106, so its first write fails. Fields written before that stay changed in
  // the area.
  EXPECT_FALSE(packNewerReply(tight, NewerBlock(tight, 32), buffers, 255, f));
}

TEST(ReplyPackingTest, OlderGetEqualWritesItsTrailingPositionRecord) {
  std::vector<uint8_t> bytes(700, 0);
  WireArea area(bytes);
  auto position = positionBlock(4);
  Buffers buffers = requestBuffers(Layout::kOlder, {5, 0, 0, 0, 60, 4, 0});
  ASSERT_EQ(buffers.data, 60u + 255);
  // Code 105 is operation 5 with a bias of 100. The handler flag 0x4000 suppresses the key only in
  // the newer layout, so the key fields are still expected here.
  ReplyFacts f{0, 105, 0, 0x4000, 8, 4, 0, 3, position, {}, std::nullopt, 0};
  ASSERT_TRUE(packOlderReply(area, buffers, f));
  EXPECT_EQ(area.u32(32), 315u);
  EXPECT_EQ(area.u16(36), 8);
  EXPECT_EQ(area.u8(52), 4);
  EXPECT_EQ(area.u32(48), 60u);
  // 60 + 8 data + 255 (key to data), then the 14-byte position record.
  uint32_t trailing = 60 + 8 + 255;
  // The trailing offset is 323, and the position record takes the reply to 337. The record is
  // written because cursor id 3 is not the no-cursor value 0xFFFF.
  EXPECT_EQ(area.u32(38), trailing);
  EXPECT_EQ(area.u8(trailing), 41);
  EXPECT_EQ(area.u16(trailing + 12), 0x1234);
  EXPECT_EQ(area.u16(0), trailing + 14);
  EXPECT_EQ(area.u32(54), 10u);
  EXPECT_EQ(area.u16(46), 105 | 0x4000) << "the code or-ed with the handler flags";
  EXPECT_EQ(area.u16(42), 3);
}

}  // namespace
}  // namespace clcache::sessions::wire
