// Many processors taking and returning blocks and storing and loading pages under their
// bins' locks while the resize worker adds and retires chunks; the invariants hold once
// all is idle. Flat windows, so the ThreadSanitizer tree sees one address per page.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include "keld/drivers/cache/testing/page_corpus.h"
#include "keld/drivers/cache/testing/store_fixture.h"

namespace keld::testing {
namespace {

constexpr int kRounds = 1500;
constexpr ULONG kPagesPerThread = 48;

class CacheThreadsTest : public StoreTest, public ::testing::WithParamInterface<int> {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.processors = GetParam();
    profile.windows = ksim::WindowMode::kFlat;
    profile.checked_windows = false;
    return profile;
  }
  // Few chunks between the minimum and the maximum: the worker adds and retires.
  void Settings() override {
    SetTestProfile();
    SetKeld(u"MinFreeChunks", 3);
    SetKeld(u"MaxFreeChunks", 4);
  }
  ULONG Chunks() const override { return 3; }
};

// The content of page i of thread t at `version`: a corpus page stamped with all three.
Page Content(const std::vector<Page>& kinds, int t, ULONG i, ULONG version) {
  Page page = kinds[(t + i + version) % kinds.size()];
  page[0] = static_cast<uint8_t>(t);
  page[1] = static_cast<uint8_t>(i);
  page[2] = static_cast<uint8_t>(version);
  page[3] = static_cast<uint8_t>(version >> 8);
  return page;
}

TEST_P(CacheThreadsTest, StoresLoadsTakesAndReturnsKeepThePoolAndTheCacheWhole) {
  EXPECT_EQ(Driver().TryLockMode, GetParam() > 1 ? TRUE : FALSE);
  const std::vector<Page> kinds = {TextPage(1), RecordPage(2), ZeroPage(), RandomPage(3), MixedPage(4),
                                   RepeatingPage(3, 5)};
  const int threads = 8;
  for (int t = 0; t < threads; ++t) {
    StartThread("worker " + std::to_string(t), [t, &kinds] {
      ksim::PoolOwnerScope owner("KeldCache");
      std::mt19937 random(1000 + t);
      std::vector<ULONG> version(kPagesPerThread, 0);
      std::vector<bool> stored(kPagesPerThread, false);
      std::vector<KcBlockLink*> held;
      Page loaded(4096);
      for (int round = 0; round < kRounds; ++round) {
        if (round % 20 == 19) {
          // Time moves only while every thread waits: the worker's passes get their turn.
          LARGE_INTEGER pause = ksim::testing::Relative(std::chrono::milliseconds(50));
          KeDelayExecutionThread(KernelMode, FALSE, &pause);
        }
        if (random() % 4 == 0) {
          if (KcBlockLink* chain = KcTakeBlocks(Pool(), 1 + random() % 8)) held.push_back(chain);
          if (held.size() > 6 || random() % 3 == 0) {
            for (KcBlockLink* chain : held) KcReturnBlocks(Pool(), chain);
            held.clear();
          }
          continue;
        }
        const ULONG i = random() % kPagesPerThread;
        const ULONG offset = (i * threads + t) * 4096;  // the threads' pages share bins
        const ULONG bin = KcBinOf(offset);
        KcLockBin(Cache(), bin);
        KeldCachePage* page = KcLookupPage(Cache(), offset, 0, 1);
        if (page && stored[i]) {
          const bool ok = KcLoadBlocks(Codec(), Pool(), &page->Blocks, page->Codec, loaded.data());
          EXPECT_TRUE(ok) << "thread " << t << " page " << i;
          EXPECT_TRUE(loaded == Content(kinds, t, i, version[i])) << "thread " << t << " page " << i;
        }
        if (!page) page = KcClaimPage(Cache(), offset, 0, 1, nullptr);
        if (page && random() % 5 == 0) {
          KcSetPageState(Cache(), page, PageFree);
          stored[i] = false;
        } else if (page) {
          ++version[i];
          const Page data = Content(kinds, t, i, version[i]);
          const ULONG policy = random() % 3 == 0 ? KELD_POLICY_WRITE_BACK : KELD_POLICY_WRITE_THROUGH;
          KcStorePage(Cache(), KC_OPERATION_WRITE, data.data(), page, policy);
          stored[i] = page->State != PageFree;
        }
        KcUnlockBin(Cache(), bin);
      }
      for (KcBlockLink* chain : held) KcReturnBlocks(Pool(), chain);
      // Giving every page back lifts the free blocks above the maximum: chunks retire.
      for (ULONG i = 0; i < kPagesPerThread; ++i) {
        const ULONG offset = (i * threads + t) * 4096;
        KcLockBin(Cache(), KcBinOf(offset));
        if (KeldCachePage* page = KcLookupPage(Cache(), offset, 0, 1)) KcSetPageState(Cache(), page, PageFree);
        KcUnlockBin(Cache(), KcBinOf(offset));
      }
    });
  }
  JoinThreads();
  machine().AdvanceBy(std::chrono::seconds(10));  // past a pass's waits
  EXPECT_GT(StatisticsQuad(168), 3u) << "the worker added no chunk";
  EXPECT_GT(StatisticsQuad(176), 0u) << "the worker retired no chunk; chunks " << Pool()->ChunkCount << " free " << Pool()->FreeBlocks << " added " << StatisticsQuad(168);
}

INSTANTIATE_TEST_SUITE_P(Processors, CacheThreadsTest, ::testing::Values(8, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("Uniprocessor") : "Processors" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace keld::testing
