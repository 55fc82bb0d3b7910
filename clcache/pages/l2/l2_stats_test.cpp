/*
 * Checks the statistics record as raw bytes, since its layout is fixed by offsets and not by a
 * struct. The fixture leaves the level 2 with exactly one store and one miss, and each test fills
 * a record pre-set to 0xCC, so untouched bytes can be told from written ones. Sizes, selected
 * fields and the refusal of another version are checked from there.
 */
#include "clcache/pages/l2/l2_stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "clcache/pages/l2/l2_cache.h"
#include "clcache/pages/testing/page_driver.h"
#include "clcache/pages/testing/page_messages.h"

namespace {

uint32_t u32At(const std::vector<uint8_t>& r, size_t at) {
  uint32_t v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}
uint64_t u64At(const std::vector<uint8_t>& r, size_t at) {
  uint64_t v;
  std::memcpy(&v, r.data() + at, 8);
  return v;
}

class CacheStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver_.startLevel2(), 0);
    std::vector<uint8_t> image(4096, 7);
    ASSERT_EQ(driver_.evict(driver_.addPage(file_.get(), 1, image)), 1);
    // Page 2 was never stored, so this claim is the one miss the tests look for.
    Lch* none = nullptr;
    L2Claim(nullptr, file_.get(), 2, &none);
  }
  std::vector<uint8_t> fill(uint32_t version) {
    // 300 bytes exceed the largest layout of 276, so marker bytes remain behind each version's
    // record.
    std::vector<uint8_t> record(300, 0xCC);
    std::memcpy(record.data(), &version, 4);
    result_ = L2FillStats(&driver_.level1(), record.data());
    return record;
  }
  size_t written(const std::vector<uint8_t>& record) {
    // Searches backwards for the last byte that is not the marker; a field that really ends in
    // 0xCC would make the answer smaller.
    size_t end = record.size();
    while (end > 0 && record[end - 1] == 0xCC) --end;
    return end;
  }

  PageMessages messages_;
  PageDriver driver_{8192};
  std::unique_ptr<CachedFile> file_ = MakeCachedFile(1, 4096);
  int32_t result_ = 0;
};

TEST_F(CacheStatsTest, EachVersionFillsItsLayoutExactly) {
  struct Case {
    uint32_t version;
    size_t bytes;
  };
  for (Case c : std::vector<Case>{{2, kCacheStatsV2Bytes}, {3, kCacheStatsV3Bytes}, {4, kCacheStatsV4Bytes}}) {
    std::vector<uint8_t> record = fill(c.version);
    EXPECT_EQ(result_, 0);
    // At most, not equal, for that reason; the marker just past the end is checked separately.
    EXPECT_LE(written(record), c.bytes) << c.version;
    EXPECT_EQ(record[c.bytes], 0xCC) << c.version;
    EXPECT_EQ(u32At(record, 0), c.version);
  }
  EXPECT_EQ(kCacheStatsV2Bytes, 80u);
  EXPECT_EQ(kCacheStatsV3Bytes, 156u);
  EXPECT_EQ(kCacheStatsV4Bytes, 276u);
}

TEST_F(CacheStatsTest, FieldsSitAtTheirOffsets) {
  std::vector<uint8_t> v2 = fill(2);
  EXPECT_EQ(u32At(v2, 4), 8192u);  // level-1 KB
  EXPECT_EQ(u32At(v2, 24), uint32_t(L2PoolBytesInUse()));
  EXPECT_EQ(u32At(v2, 40), 0x8000u);
  EXPECT_EQ(u32At(v2, 44), uint32_t(L2Limit()));
  EXPECT_EQ(u32At(v2, 52), 1u);  // misses
  EXPECT_EQ(u32At(v2, 56), 1u);  // stores
  EXPECT_EQ(u32At(v2, 68), 0u);

  std::vector<uint8_t> v3 = fill(3);
  EXPECT_EQ(u64At(v3, 4), 8192u * 1024);
  EXPECT_EQ(u64At(v3, 76), 0x8000u);
  EXPECT_EQ(u64At(v3, 84), L2Limit());
  EXPECT_EQ(u64At(v3, 100), 1u);
  EXPECT_EQ(u64At(v3, 108), 1u);
  EXPECT_EQ(u64At(v3, 140), driver_.figures.free.load());
  EXPECT_EQ(u64At(v3, 148), driver_.tags.totalOfAll());

  std::vector<uint8_t> v4 = fill(4);
  EXPECT_EQ(u64At(v4, 140), L2Ceiling());
  // The minimum free memory, 20 MB when no setting changes it.
  EXPECT_EQ(u64At(v4, 220), 20u << 20);
  EXPECT_EQ(u64At(v4, 260), driver_.figures.free.load());
}

TEST_F(CacheStatsTest, AnotherVersionFailsAndLeavesTheRecord) {
  std::vector<uint8_t> record = fill(5);
  EXPECT_EQ(result_, int32_t(0x80004005));
  // The four bytes are the version the caller wrote itself, 05 00 00 00; nothing was added to
  // them.
  EXPECT_EQ(written(record), 4u);
}

}  // namespace
