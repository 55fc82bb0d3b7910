// Four threads claim, load and discard shared pages while one thread stores pages from
// its scan: every load answers the image last stored for its page.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "clcache/pages/l2/l2_cache.h"
#include "clcache/pages/testing/page_driver.h"
#include "clcache/pages/testing/page_messages.h"

namespace {

constexpr uint32_t kPages = 48;
constexpr uint32_t kPageSize = 4096;

// Half noise, half zeros: compressed in the shared scratch buffer.
std::vector<uint8_t> imageOf(uint32_t page, uint32_t version) {
  std::vector<uint8_t> image(kPageSize, 0);
  std::mt19937 random(page * 7919 + version);
  for (uint32_t i = 0; i < kPageSize / 2; ++i) image[i] = uint8_t(random());
  return image;
}

TEST(Level2Threads, LoadsAnswerTheImageStoredForTheirPage) {
  PageMessages messages;
  PageDriver driver(8192);
  ASSERT_EQ(driver.startLevel2(), 0);
  auto file = MakeCachedFile(3, kPageSize);
  // 0: in no cache; 1: stored or being stored; 2: taken by a loader.
  std::array<std::atomic<uint32_t>, kPages> state{};
  std::array<std::atomic<uint32_t>, kPages> version{};
  std::atomic<bool> stop{false}, firstRound{false};
  std::atomic<uint32_t> loads{0}, wrong{0};

  std::thread storer([&] {
    uint32_t rounds = 0;
    while (!stop.load()) {
      for (uint32_t p = 0; p < kPages; ++p) {
        uint32_t expected = 0;
        if (!state[p].compare_exchange_strong(expected, 1)) continue;
        uint32_t v = version[p].fetch_add(1) + 1;
        Lch* header = driver.addPage(file.get(), p, imageOf(p, v));
        if (driver.evict(header) == 0) state[p] = 0;
      }
      if (++rounds == 1) {
        firstRound = true;
        firstRound.notify_all();
      }
      if (rounds % 50 == 0) L2SetLimit(rounds % 100 ? uint64_t(64) << 20 : L2AcreBytes());
    }
  });
  // The loaders start on a filled level 2 and go on until some loads have met stores, however
  // the threads are scheduled (bounded, so that a level 2 that never answers still fails).
  firstRound.wait(false);
  constexpr int kMinSteps = 3000, kMaxSteps = 1000000;
  constexpr uint32_t kEnoughLoads = 100;
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t) {
    loaders.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int i = 0; i < kMaxSteps && (i < kMinSteps || loads.load() < kEnoughLoads); ++i) {
        uint32_t p = random() % kPages;
        Lch* header = nullptr;
        L2Claim(nullptr, file.get(), p, &header);
        if (!header) continue;
        if (random() % 4 == 0) {
          L2Discard(header);
        } else {
          uint16_t status = driver.load(header, kPageSize);
          if (status == 0) {
            loads.fetch_add(1);
            if (PageDriver::bytesOf(header, kPageSize) != imageOf(p, version[p].load())) wrong.fetch_add(1);
          }
          driver.dropPage(header);
        }
        state[p] = 0;
      }
    });
  }
  for (std::thread& t : loaders) t.join();
  stop = true;
  storer.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(loads.load(), 0u);
}

}  // namespace
