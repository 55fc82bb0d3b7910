// The answers the client cache forwards: op 15 with key -2 and op 65's sub-functions
// 2-8, given to a record client through the dispatcher.
#include "platform/vcde/server/cache_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::bytesOf;
using testing::nameOf;
using Bytes = std::vector<uint8_t>;

const std::string kFile = "C:\\data\\answers.dat";

class CacheAnswersTest : public testing::DispatcherHarness {
 protected:
  // Opens kFile and returns the position block that later calls pass as their cursor. The owner
  // name, when given, travels in the data buffer and the path in the key buffer.
  Block opened(Bytes owner = {}) {
    Answer a = call(0, 0, Block{}, std::move(owner), 0, nameOf(kFile));
    EXPECT_EQ(a.status, 0);
    return a.block.positionBlock;
  }
  // The 0xEE filler makes bytes the answer leaves unwritten stand out from zeros. `length` is both
  // the buffer size and the room offered, and must be at least 8 because the tag and sub-function
  // number are written first.
  Answer extended(const Block& pos, uint32_t sub, uint32_t length = 400, int32_t key = 0) {
    Bytes data(length, 0xEE);
    std::memcpy(data.data(), "ExSt", 4);
    wire::putU32(data.data() + 4, sub);
    return call(65, key, pos, data, length);
  }
  static bool allZero(const Answer& a, size_t from, size_t to) {
    return std::all_of(a.block.data.begin() + from, a.block.data.begin() + to, [](uint8_t b) { return b == 0; });
  }
};

TEST_F(CacheAnswersTest, KeyMinus2GivesTheKeyLengths) {
  using store::testing::bytewiseSegment;
  // Record length 32 (0x20) and key lengths 4, 6 and 4 + 6 = 10; the third key shows that segment
  // lengths are summed.
  store::FileSpec spec = store::testing::makeSpec(
      32, 512, {{bytewiseSegment(1, 4)}, {bytewiseSegment(5, 6)}, {bytewiseSegment(11, 4), bytewiseSegment(15, 6)}});
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf(kFile)).status, 0);
  Block pos = opened();
  ASSERT_EQ(call(32, 1, pos).status, 0) << "key 1 dropped: 0 and 2 stay";
  Answer a = call(15, -2, pos, Bytes(64, 0xEE), 64);
  ASSERT_EQ(a.status, 0);
  // Two u16 fields and one byte for each of key numbers 0 to 2: 4 + 3 = 7, so the room of 6 below
  // is one byte short.
  ASSERT_EQ(a.block.dataLength, 7u);
  // Two keys remain, yet the dropped key 1 keeps its place as a 0 byte, so a key's number still
  // indexes its length.
  EXPECT_EQ(a.data(), (Bytes{0x02, 0x00, 0x20, 0x00, 0x04, 0x00, 0x0A}));
  EXPECT_TRUE(allZero(a, 7, 64)) << "the rest of the room cleared";
  EXPECT_EQ(call(15, -2, pos, Bytes(6, 0), 6).status, 22);
  // Three segments remain, one of key 0 and two of key 2, so 16 + 3 * 16 = 64 just fills the room.
  EXPECT_EQ(call(15, 0, pos, Bytes(64, 0), 64).block.dataLength, 16u + 3 * 16) << "other keys: the stat form";
}

TEST_F(CacheAnswersTest, ExtendedStatusSubFunctions) {
  ASSERT_EQ(call(14, -1, Block{}, oneKeySpec(), 0, nameOf(kFile)).status, 0);
  Block pos = opened();
  Answer attributes = extended(pos, 2);
  ASSERT_EQ(attributes.status, 0);
  EXPECT_EQ(attributes.data(), (Bytes{0, 0, 1, 0, 0, 0, 0x0B, 0}));
  Answer client = extended(pos, 3);
  ASSERT_EQ(client.status, 0);
  EXPECT_EQ(client.data(), Bytes(6, 0));

  Answer engine = extended(pos, 5);
  ASSERT_EQ(engine.status, 0);
  ASSERT_GE(engine.block.dataLength, 9u);
  EXPECT_EQ(Bytes(engine.block.data.begin(), engine.block.data.begin() + 8),
            (Bytes{0x0B, 0, 0x1E, 0, 0x33, 0, 0x43, 0}));
  EXPECT_LE(engine.block.dataLength, 8u + 56);
  EXPECT_EQ(engine.block.data[engine.block.dataLength - 1], 0) << "the name ends in its NUL";
  // A room of 9 leaves one byte after the fixed 8, and the name is then left out whole rather than
  // cut.
  EXPECT_EQ(extended(pos, 5, 9).block.dataLength, 8u) << "no room for the name";

  EXPECT_EQ(extended(pos, 6).block.dataLength, 0u);
  Answer name = extended(pos, 8, 300);
  ASSERT_EQ(name.status, 0);
  EXPECT_EQ(name.data(), Bytes(268, 0));
  // The client name answer is a fixed 268 bytes, so one byte less is refused.
  EXPECT_EQ(extended(pos, 8, 267).status, 22);
  EXPECT_EQ(extended(pos, 2, 20, 1).status, 139);
  // 9 and 0 lie outside the sub-functions handled and get 62, unlike the non-zero key number
  // above, which gets 139.
  EXPECT_EQ(extended(pos, 9).status, 62);
  EXPECT_EQ(extended(pos, 0).status, 62);
}

TEST_F(CacheAnswersTest, OwnerFilesShowTheirBitsAndSecurityNeverTheName) {
  ASSERT_EQ(call(14, -1, Block{}, oneKeySpec(), 0, nameOf(kFile)).status, 0);
  Block first = opened();
  // `first` was opened before this call sets the name and `named` after it; the flag checks below
  // depend on that order.
  ASSERT_EQ(call(29, 0, first, nameOf("SECRETNM"), 0, nameOf("SECRETNM")).status, 0);
  Block named = opened(nameOf("SECRETNM"));

  Answer security = extended(named, 7);
  ASSERT_EQ(security.status, 0);
  ASSERT_EQ(security.block.dataLength, 27u);
  EXPECT_EQ(Bytes(security.block.data.begin(), security.block.data.begin() + 4), (Bytes{1, 0, 0, 0}));
  EXPECT_TRUE(allZero(security, 4, 27));
  // Searches all the returned bytes, not just the 27 counted ones, so a name left behind the
  // answer would be found too.
  std::string all(security.block.data.begin(), security.block.data.end());
  EXPECT_EQ(all.find("SECRET"), std::string::npos) << "never the owner name";

  Answer figures = extended(named, 4, 20);
  ASSERT_EQ(figures.status, 0);
  EXPECT_EQ(wire::getU32(figures.block.data.data() + 16), 0x20u | 0x80u) << "a name set; opened with it";
  EXPECT_EQ(wire::getU32(extended(first, 4, 20).block.data.data() + 16), 0x20u) << "opened before the name";

  Answer longForm = extended(named, 4, 52);
  ASSERT_EQ(longForm.status, 0);
  ASSERT_EQ(longForm.block.dataLength, 52u);
  // The long form keeps the 20-byte short form and appends 32 bytes, eight u32 values, from here
  // on.
  const uint8_t* w = longForm.block.data.data() + 20;
  uint32_t pages = wire::getU32(longForm.block.data.data() + 8);
  EXPECT_EQ(wire::getU32(w), 0u);
  // Pages of 512 bytes counted in units of 1,024, rounded down: 5 pages give 2.
  EXPECT_EQ(wire::getU32(w + 4), pages * 512 / 1024);
  EXPECT_EQ(wire::getU32(w + 8), pages);
  EXPECT_EQ(wire::getU32(w + 24), pages);
  EXPECT_GT(wire::getU32(w + 28), 0u) << "records per data page";
  // One byte short of the long form falls back to the 20-byte form.
  EXPECT_EQ(extended(named, 4, 51).block.dataLength, 20u);
}

}  // namespace
}  // namespace vcde::server
