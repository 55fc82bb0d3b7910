// Memory usage tags, the replies of the memory-usage requests and the tracker's file.
#include "clcache/support/messages/memory_tags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Reads in host byte order, matching how the reply is written, and copes with unaligned offsets.
uint32_t u32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

TEST(MemoryTags, RegistrationCountsAndTotals) {
  VcdeMemoryTags tags;
  uint32_t clients = tags.registerTag("clients");
  uint32_t pages = tags.registerTag("pages");
  EXPECT_EQ(clients, 0u);
  EXPECT_EQ(pages, 1u);
  EXPECT_EQ(tags.registerTag("clients"), clients);
  tags.add(clients, 4096, 2);
  tags.add(pages, 100, 1);
  tags.subtract(clients, 1000, 1);
  tags.add(64, 1, 1);  // ignored
  // 4096 - 1000 = 3096 bytes and 2 - 1 = 1 count; with the 100 bytes of the other tag the sum is
  // 3196.
  EXPECT_EQ(tags.total(clients), 3096u);
  EXPECT_EQ(tags.count(clients), 1u);
  EXPECT_EQ(tags.totalOfAll(), 3196u);
  tags.clear(pages);
  EXPECT_EQ(tags.totalOfAll(), 3096u);
}

TEST(MemoryTags, TheSixtyFifthNameTakesOverTheLastTag) {
  VcdeMemoryTags tags;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(tags.registerTag(("tag" + std::to_string(i)).c_str()), uint32_t(i));
  // Gives the last tag some usage, so that the zeros below prove the takeover resets it.
  tags.add(63, 500, 5);
  EXPECT_EQ(tags.registerTag("late"), 63u);
  EXPECT_EQ(tags.count(63), 0u);
  EXPECT_EQ(tags.total(63), 0u);
  // The name is now found in the table, so asking again returns its tag instead of taking it over
  // a second time.
  EXPECT_EQ(tags.registerTag("late"), 63u);
}

TEST(MemoryTags, RepliesOfBothTypes) {
  VcdeMemoryTags tags;
  tags.registerTag("unused");  // in use but without a count: not listed
  uint32_t index = tags.registerTag("cursor buffers");
  tags.add(index, 4096, 2);
  uint8_t reply[128];
  uint32_t length = 0;
  // 48 bytes are the smallest capacity for type 2: a head of 8 and one entry of 40. The count then
  // lies at 8 + 32 = 40 and the total at 44.
  ASSERT_EQ(tags.reply(2, reply, 48, &length), 0);
  EXPECT_EQ(length, 48u);
  EXPECT_EQ(u32At(reply), 2u);
  EXPECT_EQ(u32At(reply + 4), 1u);
  // Comparing as a C string relies on the zero padding after the name.
  EXPECT_STREQ(reinterpret_cast<char*>(reply + 8), "cursor buffers");
  EXPECT_EQ(u32At(reply + 40), 2u);
  EXPECT_EQ(u32At(reply + 44), 4096u);

  // Type 4 needs 8 + 48 = 56 bytes. Its total moves to offset 48, with a zero field on either
  // side.
  ASSERT_EQ(tags.reply(4, reply, 56, &length), 0);
  EXPECT_EQ(length, 56u);
  EXPECT_EQ(u32At(reply), 4u);
  EXPECT_EQ(u32At(reply + 40), 2u);
  EXPECT_EQ(u32At(reply + 44), 0u);
  EXPECT_EQ(u32At(reply + 48), 4096u);
  EXPECT_EQ(u32At(reply + 52), 0u);

  // One byte below the minimum of each type is refused, and type 3 is refused however large the
  // buffer is.
  EXPECT_EQ(tags.reply(2, reply, 47, &length), VQRESULT(0x80004005));
  EXPECT_EQ(tags.reply(4, reply, 55, &length), VQRESULT(0x80004005));
  EXPECT_EQ(tags.reply(3, reply, 128, &length), VQRESULT(0x80004005));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (briefly, in real time) until the tracker thread has begun `n` timed waits.
void awaitWaits(const ManualEngineClock& clock, uint64_t n) {
  for (int i = 0; i < 5000 && clock.waitsBegun() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A fatal assertion in a helper ends only the helper, so the calling test goes on after a
  // timeout with its failure recorded.
  ASSERT_GE(clock.waitsBegun(), n);
}

TEST(MemoryTracker, WritesTheCountsEveryThirtySeconds) {
  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path = ::testing::TempDir() + "memstats_" + std::to_string(getpid()) + ".log";
  std::filesystem::remove(path);
  VcdeMemoryTags tags;
  tags.add(tags.registerTag("client records"), 4096, 1);
  ManualEngineClock clock;
  VcdeMemoryTracker tracker(tags, clock, path);
  ASSERT_TRUE(tracker.start());
  // The clock is moved only after the thread has begun to wait, so the first period is counted
  // from time 0.
  awaitWaits(clock, 1);
  clock.advance(29999);
  // A file that does not exist reads as empty too, so this holds whether or not the tracker has
  // created it.
  EXPECT_EQ(readFile(path), "");
  clock.advance(1);
  awaitWaits(clock, 2);  // the first block is written before the next wait
  // The tag name has 14 characters and is padded on the left to 16, which accounts for the extra
  // two blanks before it.
  const std::string block = std::string(56, '=') + "\n" +
                            "<1> Mem Usage Stats: 30 secs: Total 4096 bytes\n"
                            "     0:   client records: Count        1 Total       4096\n";
  EXPECT_EQ(readFile(path), block);
  clock.advance(30000);
  awaitWaits(clock, 3);
  std::string both = readFile(path);
  // The second block is searched for rather than compared whole, because the file still begins
  // with the first one.
  EXPECT_NE(both.find("<2> Mem Usage Stats: 60 secs: Total 4096 bytes\n"), std::string::npos) << both;
  tracker.stop();  // opens the gate: no wait of 30 s
  std::filesystem::remove(path);
}

}  // namespace
