// Extended reads while another session changes the file: every reply holds only
// records that passed the filter, in key order, however the writes fall between the
// runs a walk takes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/server/testing/extended_descriptor_maker.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::nameOf;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLength = 16;
constexpr uint16_t kRows = 400;

// The id fills bytes 0 and 1, which are the file's only key, so key order is id order. The letter
// at offset 2 is what the filter and the checks look at.
Bytes row(uint16_t id, char letter) {
  Bytes r(kLength, '.');
  wire::putU16(r.data(), id);
  r[2] = uint8_t(letter);
  return r;
}

class ExtendedReadThreadsTest : public testing::DispatcherHarness {};

TEST_F(ExtendedReadThreadsTest, RepliesStayFilteredAndOrderedWhileAnotherSessionWrites) {
  store::FileSpec spec =
      store::testing::makeSpec(kLength, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}});
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\t.dat")).status, 0);
  Block writer = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\t.dat"), 1).block.positionBlock;
  Block reader = call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\t.dat"), 2).block.positionBlock;
  for (uint16_t id = 0; id < kRows; ++id) ASSERT_EQ(call(2, 0, writer, row(id, id % 2 ? 'B' : 'A')).status, 0);

  // Visits ids 0, 3, 6 and so on. An odd id such as 3 becomes 'B' in round 0 and 'A' in round 1,
  // so it moves out of and into the filter. An even id is deleted and inserted again as 'A', so it
  // can be missing for a moment; that is why the reader checks no record count.
  std::thread writes([&] {
    for (int round = 0; round < 6; ++round) {
      for (uint16_t id = 0; id < kRows; id += 3) {
        Bytes key(2);
        wire::putU16(key.data(), id);
        // The get by key makes this record current for the update or delete below; when it fails,
        // there is nothing to change.
        if (call(5, 0, writer, {}, kLength, key, 1).status != 0) continue;
        if (id % 2) {
          call(3, 0, writer, row(id, round % 2 ? 'A' : 'B'), kLength, {}, 1);
        } else {
          call(4, 0, writer, {}, 0, {}, 1);
          call(2, 0, writer, row(id, 'A'), kLength, {}, 1);
        }
      }
    }
  });
  testing::ExtendedRequest r;
  r.signature = "UC";
  r.terms = {testing::FilterTerm{0, 1, 2, 1, 0, {'A'}, {}}};
  r.wanted = 50;
  r.fields = {{kLength, 0}};
  Bytes first = r.bytes();
  // Each pass sends "UC" once, straight after op 12 has set the position, and "EG" for each call
  // that continues the walk.
  r.signature = "EG";
  Bytes next = r.bytes();
  for (int pass = 0; pass < 6; ++pass) {
    ASSERT_EQ(call(12, 0, reader, {}, kLength, {}, 2).status, 0);
    // Starting at -1 lets id 0 pass the strict comparison.
    int last = -1;
    Answer a = call(36, 0, reader, first, 4096, {}, 2);
    // Ids must rise and a successful reply must hold a record, so kRows calls are enough to reach
    // the end. A reply with a non-zero status still has its records checked before the loop stops.
    for (int calls = 0; calls < kRows; ++calls) {
      std::vector<testing::ReplyRecord> records = testing::replyRecords(a.data());
      ASSERT_TRUE(a.status != 0 || !records.empty());
      for (const testing::ReplyRecord& rec : records) {
        ASSERT_EQ(rec.fields.size(), kLength);
        EXPECT_EQ(rec.fields[2], 'A');
        int id = wire::getU16(rec.fields.data());
        EXPECT_GT(id, last);
        last = id;
      }
      if (a.status != 0) break;
      a = call(36, 0, reader, next, 4096, {}, 2);
    }
    EXPECT_EQ(a.status, 9);
  }
  writes.join();
}

}  // namespace
}  // namespace vcde::server
