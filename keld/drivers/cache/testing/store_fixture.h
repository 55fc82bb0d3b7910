// The fixture of the chunk pool's, the codec's and the cache's tests: a loaded cache on
// the test profile (16 MB, 512-block chunks) whose pool holds `Chunks()` chunks, and the
// invariants checked when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/testing/cache_invariants.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/cache/testing/page_corpus.h"
#include "keld/drivers/testing/keld_machine_test.h"

namespace keld::testing {

class StoreTest : public KeldMachineTest {
 protected:
  virtual ULONG Chunks() const { return 4; }
  virtual void Settings() { SetTestProfile(); }

  void SetUp() override {
    KeldMachineTest::SetUp();
    Settings();
    ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
    WarmChunkPool(Chunks());
    AllocateAsCache();
  }

  void TearDown() override {
    if (cache_driver() && KcDriver.Cache) {
      machine().RunUntilIdle();
      const std::vector<std::string> faults = CacheInvariantFaults();
      EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }
    KeldMachineTest::TearDown();
  }

  static KcChunkPool* Pool() { return KcDriver.ChunkPool; }
  static KcCodec* Codec() { return KcDriver.Codec; }
  static KeldPageCache* Cache() { return KcDriver.Cache; }
};

// A page of `disk` at `offset` of the loaded cache, stored Clean or Dirty (write-back)
// in its bin with `usage`; null when its bin or the pool had no room.
inline KeldCachePage* PutPage(ULONG offset, USHORT disk, UCHAR state, UCHAR usage) {
  KeldPageCache* cache = KcDriver.Cache;
  const ULONG bin = KcBinOf(offset);
  KcLockBin(cache, bin);
  KeldCachePage* page = KcClaimPage(cache, offset, 0, disk, nullptr);
  if (page) {
    const Page data = TextPage(offset / 4096);
    const ULONG operation = state == PageDirty ? KC_OPERATION_WRITE : KC_OPERATION_READ;
    if (KcStorePage(cache, operation, data.data(), page, KELD_POLICY_WRITE_BACK) != STATUS_SUCCESS) page = nullptr;
  }
  if (page) page->Usage = usage;
  KcUnlockBin(cache, bin);
  return page;
}

inline ULONG ChainLength(const KcBlockLink* chain) {
  ULONG count = 0;
  for (; chain; chain = chain->Next) ++count;
  return count;
}

}  // namespace keld::testing
