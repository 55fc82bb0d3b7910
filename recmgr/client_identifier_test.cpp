/*
 * Checks the record's bytes for several session types, that serials made on concurrent threads are
 * distinct, and that a held serial is skipped when the counter wraps.
 */
#include "recmgr/client_identifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(CClientIdentifier, RecordBytes) {
  const uint16_t pid = uint16_t(::getpid());
  // 4 and 5 have bit 0x4, 0 and 2 do not, so other bits are shown not to matter.
  for (uint32_t sessionType : {0u, 4u, 5u, 2u}) {
    CClientIdentifier id(sessionType);
    const uint8_t* r = id.record();
    const uint8_t flags = (sessionType & 4) ? 0x01 : 0x00;
    std::vector<uint8_t> head(r, r + 26);
    std::vector<uint8_t> want(26, 0);
    want[0] = 0x01;
    want[1] = 0x07;
    want[2] = 0x01;
    // The flag 0x0100 is stored low byte first, so its set byte is at offset 5.
    want[5] = flags;
    EXPECT_EQ(head, want) << sessionType;
    EXPECT_EQ(r[26] | r[27] << 8, pid);
    EXPECT_EQ(r[28], 'L');
    EXPECT_EQ(r[29], 'V');
    EXPECT_EQ(r[30] | r[31] << 8, id.serial());
  }
}

TEST(CClientIdentifier, ThreadsMakingRecordsAtOnceGetDistinctSerials) {
  constexpr int kThreads = 16;
  constexpr int kEach = 1000;
  // Holds every record until the serials are compared, since a destroyed one would free its serial
  // for reuse. Each thread appends only to its own list.
  std::vector<std::vector<std::unique_ptr<CClientIdentifier>>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(std::make_unique<CClientIdentifier>(4));
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<uint16_t> serials;
  for (const auto& list : made) {
    for (const auto& id : list) serials.insert(id->serial());
  }
  EXPECT_EQ(serials.size(), size_t(kThreads * kEach));
}

TEST(CClientIdentifier, ALiveRecordsSerialIsNeverGivenAgain) {
  CClientIdentifier kept(4);
  // More rounds than the 65,536 serials, so the counter goes fully round while the kept record
  // lives.
  for (int i = 0; i < 70000; ++i) {
    CClientIdentifier passing(0);
    ASSERT_NE(passing.serial(), kept.serial()) << i;
  }
}

}  // namespace
