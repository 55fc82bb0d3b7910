// Forwarded gets of one cache session from several threads at once, each on a server
// cursor of its own, while an ordinary client updates the same records: every reply is
// a whole record as the store held it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/vcde/netl/testing/server_request.h"
#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/server_requests.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/server/testing/forwarded_blocks.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/record_operations.h"

namespace vcde::server {
namespace {

namespace sr = netl::testing;

// Eight readers of 150 gets each go over ten records, so every reader visits each record 15 times
// while the updater keeps rewriting the same ten.
constexpr const char* kPath = "C:\\data\\g1.dat";
constexpr uint32_t kCapacity = 65536;
constexpr int kThreads = 8;
constexpr int kGetsPerThread = 150;
constexpr uint32_t kRecords = 10;

class ForwardedThreadsTest : public testing::DispatcherHarness {
 protected:
  void SetUp() override {
    DispatcherHarness::SetUp();
    // The session is kept as a shared pointer, since every reader thread passes this same one to
    // runTransactedBlock.
    session_ = cache_.find(kPid, cache_.open(kPid, {}));
    ASSERT_TRUE(session_);
    store::FileSpec spec =
        store::testing::makeSpec(8, 512, {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)}});
    std::vector<uint8_t> name(kPath, kPath + std::strlen(kPath) + 1);
    Block pos{};
    ASSERT_EQ(call(uint32_t(wire::Operation::kCreate), -1, pos, spec.serialise(), 0, name).status, 0);
    Answer opened = call(0, 0, pos, {}, 0, name, 9);
    ASSERT_EQ(opened.status, 0);
    writer_ = opened.block.positionBlock;
    // Fills ids 1 to 10 with the letter A; the updater writes B to E, so a valid reply holds one
    // of these five letters.
    for (uint32_t id = 1; id <= kRecords; ++id) ASSERT_EQ(call(2, 0, writer_, recordOf(id, 'A'), 0, {}, 9).status, 0);
  }
  // Bytes 0 to 3 hold the id and bytes 4 to 7 the same letter four times, so a reply mixing two
  // versions shows unequal letters.
  static std::vector<uint8_t> recordOf(uint32_t id, char letter) {
    std::vector<uint8_t> r(8, uint8_t(letter));
    wire::putU32(r.data(), id);
    return r;
  }
  // A server cursor of this session on the file (sub-code 6).
  uint32_t openServerCursor(uint8_t tag) {
    sr::Identity identity{};
    identity[15] = tag;
    std::vector<uint8_t> block = sr::buildServerRequest(6, 0, sr::openExtra(0, "", kPath), identity, 0);
    runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, block, kCapacity);
    sr::ServerReply reply;
    EXPECT_TRUE(sr::readServerReply(block, &reply));
    EXPECT_EQ(reply.status, 0);
    // A reply with fewer than four data bytes gives 0 instead of a read past its end; the
    // expectations above have then normally failed already.
    return reply.data.size() >= 4 ? wire::getU32(reply.data.data()) : 0;
  }

  InvalidationDelivery delivery_{files_};
  CacheSessions cache_{sessions_, delivery_};
  std::shared_ptr<CacheSession> session_;
  Block writer_{};
};

TEST_F(ForwardedThreadsTest, EightThreadsForwardGetsWhileAClientUpdates) {
  std::vector<uint32_t> cursors;
  // Cursors are opened one after another before any thread starts, so the vector is only read once
  // the readers run.
  for (int t = 0; t < kThreads; ++t) cursors.push_back(openServerCursor(1));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread updater([&] {
    for (int round = 0; !done.load(); ++round) {
      uint32_t id = 1 + uint32_t(round) % kRecords;
      std::vector<uint8_t> key(4);
      wire::putU32(key.data(), id);
      // The get returns the position block the update needs; writer_ itself stays unchanged. Round
      // 13 takes id 4 and letter C. When the get fails, the update is skipped and the round counts
      // as one bad result.
      Answer found = call(5, 0, writer_, {}, 8, key, 9);
      if (found.status != 0 ||
          call(3, 0, found.block.positionBlock, recordOf(id, char('B' + round % 4)), 0, {}, 9).status != 0)
        ++bad;
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < kGetsPerThread; ++i) {
        // Adding t spreads the readers over different ids: thread 3 at i = 8 asks for id 2.
        uint32_t id = 1 + uint32_t(i + t) % kRecords;
        std::vector<uint8_t> b = testing::forwardedGet(cursors[size_t(t)], id);
        runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
        const uint8_t* record = b.data() + 92;
        // Comparing bytes 4-6 with bytes 5-7 checks each letter against its neighbour, so three
        // equal pairs prove all four letters equal.
        bool whole = record[4] >= 'A' && record[4] <= 'E' && std::memcmp(record + 4, record + 5, 3) == 0;
        if (wire::getU16(b.data() + 10) != 0 || wire::getU32(record) != id || !whole) ++bad;
      }
    });
  }
  for (std::thread& r : readers) r.join();
  // Set only after the readers are joined, so updates go on for as long as any get does; joining
  // the updater before this would never return.
  done = true;
  updater.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vcde::server
