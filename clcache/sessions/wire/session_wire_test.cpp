// The views: every field at its offset, and no access outside the area.
#include <gtest/gtest.h>

#include <vector>

#include "clcache/sessions/wire/network_block.h"
#include "clcache/sessions/wire/newer_layout.h"
#include "clcache/sessions/wire/older_layout.h"
#include "clcache/sessions/wire/route_trailer.h"
#include "clcache/sessions/wire/server_request_head.h"
#include "clcache/sessions/wire/session_head.h"

namespace clcache::sessions::wire {
namespace {

// Bounds are tested as length <= size - at, so a huge offset or length cannot wrap round to a
// small sum. In these 10 bytes a u32 at 6 ends exactly at the end, and one at 7 would need byte
// 10.
TEST(SessionWireTest, AccessOutsideTheAreaIsAResult) {
  std::vector<uint8_t> bytes(10, 0xAB);
  WireArea area(bytes);
  EXPECT_EQ(area.u32(6), 0xABABABABu);
  EXPECT_EQ(area.u32(7), std::nullopt);
  EXPECT_EQ(area.u16(SIZE_MAX), std::nullopt);
  EXPECT_FALSE(area.setU32(8, 1));
  // The whole width is checked before the first byte is stored, so a write that only partly fits
  // leaves no half-written value.
  EXPECT_EQ(bytes[8], 0xAB) << "a refused write writes nothing";
  EXPECT_EQ(area.range(4, SIZE_MAX), std::nullopt);
  SessionHead head(area);
  EXPECT_FALSE(head.fits());
  // Fields are checked one by one, not through fits(): the 32-byte head does not fit, yet its
  // offset field at 6-9 lies in the area and reads. The status at 10 is the first byte outside.
  EXPECT_EQ(head.blockOffset(), 0xABABABABu);
  EXPECT_EQ(head.status(), std::nullopt);
  EXPECT_FALSE(head.setKind(1));
  NewerBlock block(area, 4);
  EXPECT_EQ(block.operation(), std::nullopt) << "a field past the area";
}

TEST(SessionWireTest, NewerBlockFieldsAndTheCursorIdByVersion) {
  std::vector<uint8_t> bytes(200, 0);
  WireArea area(bytes);
  area.setU16(2, kNewerLayoutTag);
  area.setU32(6, 100);
  SessionHead head(area);
  ASSERT_TRUE(head.newer());
  NewerBlock p(area, *head.blockOffset());
  // The view was built before these bytes were set, so its fields have to be read at call time.
  // The wrapper bit shares the word with the version and must not appear in recordVersion().
  area.setU16(100, 0x0700 | kRecordVersionWrapperBit);
  area.setU16(102, 7);
  area.setU32(148, 9);
  EXPECT_EQ(p.recordVersion(), 0x0700);
  EXPECT_EQ(p.cursorId(), 7u);
  // The version word decides where the cursor id lives: 0x0700 takes the u16 at block offset 2,
  // 0x0790 the u32 at 48. Both places hold different values here, so a wrong choice shows.
  area.setU16(100, 0x0790);
  EXPECT_EQ(p.cursorId(), 9u);
  ASSERT_TRUE(p.setCursorId(11));
  EXPECT_EQ(area.u32(148), 11u);
  ASSERT_TRUE(p.setTransactionWord(0x01001001));
  EXPECT_EQ(area.u32(144), 0x01001001u);
  EXPECT_TRUE(p.setExtensionOffset(5));
  EXPECT_EQ(area.u32(152), 5u);
}

TEST(SessionWireTest, OlderRequestFields) {
  std::vector<uint8_t> bytes(80, 0);
  WireArea area(bytes);
  area.setU16(32, 60);
  area.setU16(36, 8);
  area.setU16(42, OlderRequest::kNoCursor);
  area.setU16(46, 105);
  area.setU8(53, 0xFE);
  OlderRequest r(area);
  EXPECT_EQ(r.dataOffset(), 60);
  EXPECT_EQ(r.dataLength(), 8);
  EXPECT_EQ(r.cursorId(), OlderRequest::kNoCursor);
  EXPECT_EQ(r.operation(), 105);
  EXPECT_EQ(r.keyNumber(), 0xFE);
  ASSERT_TRUE(r.setReturnedDataOffset(0x12345678));
  // The reply reuses the request's bytes: 32 is read as a u16 offset on the way in and written as
  // a u32 on the way out, so the request's offset must be read before the reply is set.
  EXPECT_EQ(area.u32(32), 0x12345678u) << "out: a u32";
  ASSERT_TRUE(r.setTrailingWord());
  EXPECT_EQ(area.u32(54), 10u);
}

TEST(SessionWireTest, ServerRequestHeadAsWritten) {
  // The filler is non-zero so that a field the writer forgot would not pass as zero.
  std::vector<uint8_t> bytes(100, 0xEE);
  WireArea area(bytes);
  uint8_t identity[16] = {1, 2, 3};
  ASSERT_TRUE(ServerRequestHead::write(area, identity, 2, 3, 17, 12));
  ServerRequestHead head(area);
  EXPECT_TRUE(head.tagged());
  // 76 bytes of head plus 12 of extra data. The tag length at 44 becomes 36 + 12 = 48, from which
  // extraLength() takes 36 off again.
  EXPECT_EQ(area.u16(0), 88);
  EXPECT_EQ(area.u16(2), kNewerLayoutTag);
  EXPECT_EQ(area.u32(6), 40u);
  EXPECT_EQ(area.u8(15), kKindServer);
  EXPECT_EQ(bytes[16], 1);
  EXPECT_EQ(head.subCode(), 2u);
  EXPECT_EQ(head.argument(), 3u);
  EXPECT_EQ(head.pageNumber(), 17u);
  EXPECT_EQ(head.extraOffset(), 76u);
  EXPECT_EQ(head.extraLength(), 12u);
  // 76 + 30 = 106 bytes do not fit in 100; the size is checked before anything is cleared.
  EXPECT_FALSE(ServerRequestHead::write(area, identity, 2, 3, 0, 30)) << "the extra data must fit";
}

TEST(SessionWireTest, TrailerLinkAndCursorBlock) {
  std::vector<uint8_t> bytes(300, 0);
  WireArea area(bytes);
  ASSERT_TRUE(RouteTrailer::write(area, 100, RouteTrailer::kLengthWithCursorBlock));
  RouteTrailer trailer(area, 100);
  EXPECT_TRUE(trailer.valid());
  EXPECT_TRUE(trailer.hasCursorBlock());
  // 280 + 36 = 316 is past the 300 bytes.
  EXPECT_FALSE(RouteTrailer(area, 280).valid()) << "a trailer past the end";
  // The trailer ends at 286 and fits, though 250 + 88 = 338 does not; write() and valid() look
  // only at the 36 bytes.
  ASSERT_TRUE(RouteTrailer::write(area, 250, RouteTrailer::kLengthWithCursorBlock));
  EXPECT_TRUE(RouteTrailer(area, 250).valid()) << "its cursor block is checked where it is read";
  // 104 is the trailer's length field, and 40 is neither 36 nor 88.
  area.setU32(104, 40);
  EXPECT_FALSE(trailer.valid());

  RouteLink link(area, 8);
  ASSERT_TRUE(link.set(100, 40));
  EXPECT_EQ(link.trailerOffset(), 100u);
  EXPECT_EQ(link.blockOffset(), 40u);

  // The cursor block follows its trailer directly: 100 + 36 = 136.
  CursorBlock block(area, 136);
  ASSERT_TRUE(block.write({538, CursorBlock::kNoAddress, CursorBlock::kNoAddress, 0x09C4E070, 5, 0, 246}));
  EXPECT_EQ(area.u32(136), 538u);
  EXPECT_EQ(area.u32(148), 538u) << "the tracked address is the current one";
  EXPECT_EQ(block.fingerprint(), 0x09C4E070u);
  EXPECT_EQ(block.lastOperation(), 5);
  EXPECT_EQ(block.keyNumber(), 0);
  EXPECT_EQ(block.lockState(), CursorBlock::kSingleLock);
  EXPECT_EQ(area.u32(152), 0u);

  std::vector<uint8_t> open(96, 0);
  WireArea openArea(open);
  ASSERT_TRUE(RouteTrailer::write(openArea, 60, RouteTrailer::kLength));
  EXPECT_TRUE(endsWithBareTrailer(openArea, 96));
  // 95 is the last of the bytes that must be zero (60 + 35), so the check has to run to the very
  // end.
  open[95] = 1;
  EXPECT_FALSE(endsWithBareTrailer(openArea, 96));
  // A length below 36 has to be refused before the subtraction, which would wrap.
  EXPECT_FALSE(endsWithBareTrailer(openArea, 20));
}

TEST(SessionWireTest, NetworkBlockServerName) {
  std::vector<uint8_t> bytes(NetworkBlock::kLength, 0);
  WireArea area(bytes);
  area.setU32(14, 2);
  std::copy_n("SRV1", 5, bytes.begin() + 42);
  NetworkBlock block(area, 0);
  EXPECT_EQ(block.subCommand(), 2u);
  EXPECT_EQ(block.serverName(), "SRV1");
  // The name runs to the block's end without a zero byte, and the search must stop there.
  std::fill(bytes.begin() + 42, bytes.end(), 'x');
  EXPECT_EQ(block.serverName(), std::nullopt) << "no terminator within the block";
}

}  // namespace
}  // namespace clcache::sessions::wire
