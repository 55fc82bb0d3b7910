/*
 * Drives the level 2 through a page driver: pages are read into the level 1, evicted, then found,
 * claimed, loaded or discarded, with element counts, header flags and counters checked along the
 * way. A successful claim makes the header unavailable to others until a load or discard ends it,
 * so tests that claim by hand finish it themselves. The victim tests lay out two acres of 3000
 * elements exactly, because the choice of victims depends on both list order and acre. The closing
 * tests change the memory figures or settings and derive the ceiling and limit again.
 */
#include "clcache/pages/l2/l2_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "clcache/pages/l2/l2_state.h"
#include "clcache/support/pools/acre_pool.h"
#include "clcache/support/pools/pool_api.h"
#include "clcache/pages/testing/page_driver.h"
#include "clcache/pages/testing/page_messages.h"

namespace {

// A page whose first `noise` bytes are random and the rest zero: compresses to about
// `noise` bytes.
std::vector<uint8_t> pageImage(uint32_t size, uint32_t noise, uint32_t seed) {
  // The generator gives the same sequence for the same seed, so a second call with equal arguments
  // rebuilds the expected bytes for a comparison after the load.
  std::vector<uint8_t> page(size, 0);
  std::mt19937 random(seed);
  for (uint32_t i = 0; i < noise && i < size; ++i) page[i] = uint8_t(random());
  return page;
}

class Level2Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(driver_.startLevel2(), 0); }

  // Reads a page into the level 1 and evicts it: the header, now in the level 2.
  Lch* store(CachedFile* file, uint32_t page, const std::vector<uint8_t>& image, int* stored = nullptr) {
    // The returned pointer may be used only when the store result is 1. After 0 the page was
    // dropped and its header freed with it.
    Lch* header = driver_.addPage(file, page, image);
    int result = driver_.evict(header);
    if (stored) *stored = result;
    return header;
  }
  // The count is kept in the chain's first element; a header without a chain counts as 0.
  uint32_t elementsOf(Lch* header) { return header->elements ? header->elements->count : 0; }

  // Declared before the driver, so it is built first and destroyed last, and stays in place for
  // the driver's whole life.
  PageMessages messages_;
  PageDriver driver_{8192};
  std::unique_ptr<CachedFile> file_ = MakeCachedFile(1, 4096);
};

TEST_F(Level2Test, PagesTakeAsManyElementsAsTheirStoredImage) {
  struct Case {
    uint32_t pageSize, noise, elements;
    bool compressed;
  };
  // 900 random bytes pack to roughly 900, which needs two 512-byte elements. 4096 random bytes do
  // not shrink and take 4096 / 512 = 8 raw. A 512-byte page fills one element already, so it stays
  // raw even though it is all zeros.
  for (Case c : std::vector<Case>{{4096, 900, 2, true}, {4096, 4096, 8, false}, {512, 0, 1, false}}) {
    auto file = MakeCachedFile(7, c.pageSize);
    std::vector<uint8_t> image = pageImage(c.pageSize, c.noise, c.noise);
    int stored = 0;
    Lch* header = store(file.get(), 5, image, &stored);
    ASSERT_EQ(stored, 1);
    EXPECT_EQ(elementsOf(header), c.elements) << c.pageSize << " " << c.noise;
    EXPECT_EQ(bool(header->flags & kLchCompressed), c.compressed);
    EXPECT_TRUE(header->flags & kLchInLevel2);
    EXPECT_EQ(L2EntryCount(), 1u);
    // Starts at 1 so that a load that leaves the status unwritten cannot pass for success.
    uint16_t status = 1;
    Lch* loaded = driver_.claimAndLoad(file.get(), 5, c.pageSize, &status);
    ASSERT_EQ(loaded, header);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PageDriver::bytesOf(loaded, c.pageSize), image);
    // Leaving the level 2 clears the three flags together, and the elements go back to the pool at
    // once, as the zero bytes in use below show.
    EXPECT_EQ(loaded->flags & (kLchInLevel2 | kLchClaimed | kLchCompressed), 0);
    EXPECT_EQ(L2EntryCount(), 0u);
    EXPECT_EQ(L2PoolBytesInUse(), 0u);
    Lch* inLevel1 = nullptr;
    driver_.level1().Lookup(nullptr, file.get(), 5, &inLevel1, 1);
    EXPECT_EQ(inLevel1, loaded);
    driver_.dropPage(loaded);
  }
  // The flag records that something was stored at some time; it stays set although the level 2 is
  // empty again.
  EXPECT_TRUE(L2HasStored());
}

TEST_F(Level2Test, BufferFlagsAreKeptAcrossTheLevel2) {
  Lch* header = driver_.addPage(file_.get(), 1, pageImage(4096, 4096, 1));
  // The buffer is released at eviction, so these flags survive only through the copy in the
  // header, which the load puts back on the new buffer and then empties.
  header->buffer->flags |= kPchRefreshed | kPchCheckIdentity | kPchUnitSized;
  ASSERT_EQ(driver_.evict(header), 1);
  EXPECT_EQ(header->savedBufferFlags, kSavedRefreshed | kSavedCheckIdentity | kSavedUnitSized);
  EXPECT_FALSE(header->flags & kLchCompressed);  // unit-sized buffers are stored as they are
  uint16_t status = 1;
  Lch* loaded = driver_.claimAndLoad(file_.get(), 1, 4096, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(loaded->buffer->flags & (kPchRefreshed | kPchCheckIdentity | kPchUnitSized),
            kPchRefreshed | kPchCheckIdentity | kPchUnitSized);
  EXPECT_EQ(loaded->savedBufferFlags, 0);
  driver_.dropPage(loaded);
}

TEST_F(Level2Test, ANewGenerationDropsTheStaleEntryOnTheNextClaim) {
  store(file_.get(), 3, pageImage(4096, 500, 3));
  ASSERT_EQ(L2EntryCount(), 1u);
  uint32_t freed = driver_.headersFreed.load();
  // The bump does not touch the stored entry. The mismatch is noticed by the next claim, which
  // removes the entry, frees its header and counts a miss.
  PageFileBumpGeneration(file_.get());
  // A non-null start value proves that a miss writes null to the output.
  Lch* found = reinterpret_cast<Lch*>(1);
  L2Claim(nullptr, file_.get(), 3, &found);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(L2EntryCount(), 0u);
  EXPECT_EQ(L2PoolBytesInUse(), 0u);
  EXPECT_EQ(driver_.headersFreed.load(), freed + 1);
  EXPECT_EQ(file_->pageCount.load(), 0u);
  EXPECT_EQ(L2().counters.misses.load(), 1u);
}

TEST_F(Level2Test, AnUnusedFileLeavesTheListWithItsLastPage) {
  // With this flag 0, the stored page is the last thing that keeps the file; discarding it brings
  // the page count to 0 and the file is removed.
  file_->activeAflFlag = 0;
  Lch* header = store(file_.get(), 3, pageImage(4096, 500, 3));
  L2Discard(header);
  EXPECT_EQ(driver_.removed, std::vector<CachedFile*>{file_.get()});
  EXPECT_EQ(L2().counters.discarded.load(), 1u);
}

TEST_F(Level2Test, AClaimedEntryWhoseAcreIsReclaimedLoadsAsReclaimed) {
  // Each page is pure noise and takes 8 elements, so both lie in the pool's single acre and lose
  // their elements together when it is given back.
  store(file_.get(), 1, pageImage(4096, 4096, 1));
  store(file_.get(), 2, pageImage(4096, 4096, 2));
  Lch* claimed = nullptr;
  L2Claim(nullptr, file_.get(), 1, &claimed);
  ASSERT_NE(claimed, nullptr);
  Lch* again = nullptr;
  L2Claim(nullptr, file_.get(), 1, &again);
  EXPECT_EQ(again, nullptr);  // being loaded by the first claimer
  uint32_t freed = driver_.headersFreed.load();
  L2SetLimit(kL2LimitFloor);  // no acre fits: the pool gives its acre back
  // The claimer still holds this pointer, so the eviction only cuts the chain off and leaves the
  // header alive. The unclaimed page 2 loses its header too.
  EXPECT_EQ(claimed->elements, nullptr);
  EXPECT_EQ(driver_.headersFreed.load(), freed + 1);  // the unclaimed one went
  EXPECT_EQ(L2().counters.evictClaimed.load(), 1u);
  EXPECT_EQ(L2().counters.evictedOut.load(), 1u);
  Lch* found = nullptr;
  L2Find(nullptr, file_.get(), 2, &found);
  EXPECT_EQ(found, nullptr);

  uint16_t status = 0;
  Lch* loaded = driver_.claimAndLoad(file_.get(), 1, 4096, &status);
  EXPECT_EQ(loaded, nullptr);  // claimed already: the claimer loads it
  // The first claimer binds a buffer and loads.
  Pch* buffer = new Pch;
  // The page is claimed already, so the buffer is made by hand here. It needs its block and must
  // be bound to the header before L2Load, which loads into the bound buffer.
  buffer->sizeClass = 7;
  void* block = nullptr;
  ASSERT_EQ(driver_.level1().AllocBuffer(7, &block, 1), 0);
  buffer->block = block;
  driver_.level1().Account(buffer, 1);
  BindHeader(claimed, buffer);
  // Even with the image gone the load puts the header back into the level-1 hash, so the caller
  // can read the page into the same buffer as on a miss.
  EXPECT_EQ(L2Load(nullptr, claimed), kL2Reclaimed);
  EXPECT_EQ(L2EntryCount(), 0u);
  Lch* inLevel1 = nullptr;
  driver_.level1().Lookup(nullptr, file_.get(), 1, &inLevel1, 1);
  EXPECT_EQ(inLevel1, claimed);
  driver_.dropPage(claimed);
  EXPECT_EQ(L2PoolBytesInUse(), 0u);
}

TEST_F(Level2Test, AStoreThatFindsNoRoomDropsThePage) {
  L2SetLimit(kL2LimitFloor);
  int stored = 1;
  // Added and evicted in two steps, so that the freed count can be taken between them.
  Lch* header = driver_.addPage(file_.get(), 9, pageImage(4096, 4096, 9));
  uint32_t freed = driver_.headersFreed.load();
  stored = driver_.evict(header);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(driver_.headersFreed.load(), freed + 1);
  EXPECT_EQ(L2().counters.failedStores.load(), 1u);
  EXPECT_EQ(L2().counters.growthSignals.load(), 1u);  // the limit, not the memory, refused
  // The level-1 buffer is released although the store was refused.
  EXPECT_EQ(driver_.level1().GetAllocatedBytes(), 0u);
}

TEST(Level2Usage, PercentOfTheLimit) {
  struct Case {
    uint64_t used, limit;
    uint32_t percent;
  };
  // 950 x 100 / 1000 is 95; 1001 of 1000 is held at 100; a limit of 0 answers 0 instead of
  // dividing by it.
  for (Case c : std::vector<Case>{{950, 1000, 95}, {1001, 1000, 100}, {5, 0, 0}, {0, 1000, 0}, {1000, 1000, 100}})
    EXPECT_EQ(L2UsagePercentOf(c.used, c.limit), c.percent) << c.used << "/" << c.limit;
}

// Victims come from the tail, skipping claimed entries and, for up to 64 candidates,
// entries of other acres than the first victim's.
TEST_F(Level2Test, VictimsAreTakenFromTheTailInTheFirstVictimsAcre) {
  auto small = MakeCachedFile(9, 512);  // raw pages: n x 512 bytes take n elements
  uint32_t nextPage = 100;
  auto storeElements = [&](uint32_t n) {
    uint32_t page = nextPage++;
    Lch* header = store(small.get(), page, pageImage(512 * n, 512 * n, page));
    EXPECT_EQ(elementsOf(header), n);
    return header;
  };
  auto fillAcre = [&](uint32_t elements, std::vector<Lch*>* fillers) {
    // Fillers have at most 128 elements because the chain's count is a uint8_t. For 2998 elements
    // that makes 23 fillers of 128 and one of 54.
    for (; elements >= 128; elements -= 128) fillers->push_back(storeElements(128));
    if (elements) fillers->push_back(storeElements(elements));
  };
  uint32_t perAcre = kL2GrowthStep;
  L2SetLimit(uint64_t(2) * L2AcreBytes());
  std::vector<Lch*> fillersA, fillersB, fillersA2;
  // Only the page number is kept: this entry is to become a victim, and its header is freed then.
  uint32_t e1Page = storeElements(2)->pageNumber;  // acre A
  fillAcre(perAcre - 2, &fillersA);
  Lch* e2 = storeElements(1);  // acre B
  fillAcre(perAcre - 1, &fillersB);
  // Acre B is full, so the room freed here sends the next stores to acre A. From the tail the list
  // then reads e1, e2, the B fillers, e3, e4, the new A fillers.
  for (Lch* f : fillersA) L2Discard(f);
  Lch* e3 = storeElements(2);  // back in acre A
  uint32_t e4Page = storeElements(3)->pageNumber;
  fillAcre(perAcre - 7, &fillersA2);
  Lch* claimed = nullptr;
  L2Claim(nullptr, small.get(), e3->pageNumber, &claimed);
  ASSERT_EQ(claimed, e3);
  ASSERT_EQ(L2PoolBytesInUse(), uint64_t(2) * L2AcreBytes());

  uint64_t discarded = L2().counters.discarded.load();
  uint32_t entries = L2EntryCount();
  int stored = 0;
  // Four elements are needed. The walk takes e1 (2, acre A), passes e2 and the B fillers for their
  // acre and e3 for its claim, and takes e4 (3), which makes 5.
  Lch* page = store(small.get(), 1, pageImage(2048, 2048, 1), &stored);
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(elementsOf(page), 4u);
  EXPECT_EQ(L2().counters.discarded.load(), discarded + 2);
  EXPECT_EQ(L2EntryCount(), entries - 2 + 1);
  Lch* found = nullptr;
  L2Find(nullptr, small.get(), e1Page, &found);
  EXPECT_EQ(found, nullptr);
  L2Find(nullptr, small.get(), e4Page, &found);
  EXPECT_EQ(found, nullptr);
  L2Find(nullptr, small.get(), e2->pageNumber, &found);
  EXPECT_EQ(found, e2);
  L2Find(nullptr, small.get(), e3->pageNumber, &found);
  EXPECT_EQ(found, e3);
  // 608 is what one element takes up in the pool, more than the 568 bytes of Dce itself.
  EXPECT_EQ(L2PoolBytesInUse(), uint64_t(2) * L2AcreBytes() - 608);  // one surplus element back
  uint16_t status = 1;
  Lch* loaded = driver_.claimAndLoad(small.get(), 1, 2048, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PageDriver::bytesOf(loaded, 2048), pageImage(2048, 2048, 1));
  driver_.dropPage(loaded);
  // The claim on e3 is still open; the discard ends it.
  L2Discard(e3);
}

// After 64 candidates of another acre the walk takes one there too, so a chain may span
// two acres; when the pool gives one of them back, the rest of the chain returns to the
// pool with it.
TEST_F(Level2Test, AChainAcrossTwoAcresGoesWholeWhenOneAcreIsGivenBack) {
  auto small = MakeCachedFile(9, 512);
  uint32_t nextPage = 100;
  auto storeElements = [&](uint32_t n) {
    uint32_t page = nextPage++;
    return store(small.get(), page, pageImage(512 * n, 512 * n, page));
  };
  auto fillAcre = [&](uint32_t elements, std::vector<Lch*>* fillers) {
    for (; elements >= 128; elements -= 128) fillers->push_back(storeElements(128));
    if (elements) fillers->push_back(storeElements(elements));
  };
  uint64_t stride = L2AcreBytes() / kL2GrowthStep;
  L2SetLimit(uint64_t(2) * L2AcreBytes());
  std::vector<Lch*> fillersA, fillersB, fillersA2;
  storeElements(1);  // acre A, the tail
  fillAcre(kL2GrowthStep - 1, &fillersA);
  // 65 single entries are one more than the walk passes over, so the candidate after the 64th is
  // taken although it lies in acre B.
  for (int i = 0; i < 65; ++i) storeElements(1);  // acre B
  fillAcre(kL2GrowthStep - 65, &fillersB);
  for (Lch* f : fillersA) L2Discard(f);
  fillAcre(kL2GrowthStep - 1, &fillersA2);
  ASSERT_EQ(L2PoolBytesInUse(), 2 * L2AcreBytes());

  int stored = 0;
  // Two elements are needed: one comes from the tail entry in acre A, the other from a single
  // entry in acre B.
  Lch* page = store(small.get(), 1, pageImage(1024, 1024, 1), &stored);
  ASSERT_EQ(stored, 1);
  ASSERT_EQ(elementsOf(page), 2u);
  CAcre* first = nullptr;
  CAcre* second = nullptr;
  AcrePoolGetAcre(L2().pool, page->elements, &first);
  AcrePoolGetAcre(L2().pool, page->elements->next, &second);
  ASSERT_NE(first, second);

  L2SetLimit(L2AcreBytes());  // acre A, the oldest, goes
  Lch* found = nullptr;
  L2Find(nullptr, small.get(), 1, &found);
  EXPECT_EQ(found, nullptr);
  // Acre B keeps its 64 single entries and its fillers; the page's element there is free.
  EXPECT_EQ(L2PoolBytesInUse(), (kL2GrowthStep - 1) * stride);
  // One of the 65 singles became a victim, which leaves 64. The 2935 filler elements make 22
  // entries of 128 and one of 119, so 87 entries remain.
  EXPECT_EQ(L2EntryCount(), 64 + fillersB.size());
}

TEST_F(Level2Test, TheCeilingIsAShareOfAvailableMemory) {
  driver_.stopLevel2();
  driver_.figures.available = 1000000000;
  driver_.settings.set(1010, 60);
  // 60 percent of 1000000000 is the ceiling of 600000000, and the first limit is a fifth of that,
  // 120000000.
  ASSERT_EQ(driver_.startLevel2(), 0);
  EXPECT_EQ(L2Ceiling(), 600000000u);
  EXPECT_EQ(L2Limit(), 120000000u);
  EXPECT_TRUE(L2IsOn());

  // The setting now equals the available memory, which is therefore not above the minimum, and the
  // level 2 goes off.
  driver_.settings.set(1024, 1000000000);
  L2SetCeiling();
  EXPECT_FALSE(L2IsOn());
  EXPECT_EQ(L2Limit(), 0u);
  EXPECT_EQ(messages_.count("M2120"), 1);
}

TEST_F(Level2Test, NoFreeMemoryAboveTheMinimumKeepsItOffFromTheStart) {
  driver_.stopLevel2();
  driver_.figures.available = 10u << 20;  // below the 20 MB minimum
  // Staying off for lack of memory is not a failed start, so the result is still 0.
  ASSERT_EQ(driver_.startLevel2(), 0);
  EXPECT_FALSE(L2IsOn());
  EXPECT_EQ(L2Limit(), 0u);
  EXPECT_EQ(messages_.count("M2120"), 1);
}

}  // namespace
