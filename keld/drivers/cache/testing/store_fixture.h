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

inline ULONG ChainLength(const KcBlockLink* chain) {
  ULONG count = 0;
  for (; chain; chain = chain->Next) ++count;
  return count;
}

}  // namespace keld::testing
