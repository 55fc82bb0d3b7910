// The fast map: chunk memory below and above 4 GB, the high reservation, and the
// mapping sections with their windows and one-entry cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "keld/drivers/cache/fast_map.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_machine_test.h"

namespace keld::testing {
namespace {

// 262,144 bytes, or 64 pages of 4096: twice the 32 windows of a section, so a test can ask for a
// 33rd page that the chunk really has.
constexpr ULONG kSmallChunk = 512 * 512;  // the test profile's 256 KiB

class FastMapTest : public KeldMachineTest {
 protected:
  // The order matters: the profile is set before the cache loads, and a failed load is a fatal
  // assertion here, which makes gtest skip the test body instead of running it without a map.
  void SetUp() override {
    KeldMachineTest::SetUp();
    SetTestProfile();
    ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
    // The tests compare statistics with absolute values, such as 64 chunk pages and later 0, so no
    // other chunk may still be counted when a body starts.
    DrainChunkPool();  // the map's chunks are the test's alone
    AllocateAsCache();
  }
};

TEST_F(FastMapTest, AChunkBelowFourGigabytesIsCountedAndGivenBack) {
  PMDL chunk = KcAllocateChunkMemory(FastMap(), kSmallChunk);
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(MmGetMdlByteCount(chunk), kSmallChunk);
  for (ULONG page = 0; page < kSmallChunk / PAGE_SIZE; ++page) {
    // Page frame 0x100000 times 4096 bytes is exactly 4 GiB, so a smaller frame number means
    // memory below that line. Every page is checked because the pages of a chunk need not be
    // contiguous.
    EXPECT_LT(MmGetMdlPfnArray(chunk)[page], 0x100000u) << "page " << page;
  }
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_CHUNK_PAGES), 64u);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_LOW_BYTES), kSmallChunk);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_HIGH_BYTES), 0u);
  KcFreeChunkMemory(FastMap(), chunk);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_CHUNK_PAGES), 0u);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_LOW_BYTES), 0u);
}

TEST_F(FastMapTest, TheSamePageTwiceIsOneWindowAndOneHit) {
  PMDL chunk = KcAllocateChunkMemory(FastMap(), kSmallChunk);
  ASSERT_NE(chunk, nullptr);
  // The counter runs for the life of the map, so the test compares with a starting value rather
  // than with zero.
  const LONG hits = FastMap()->CacheHits;
  KcBeginMapping(FastMap());
  // Offsets 4196 and 4396 both fall in page 1. The second call should therefore be answered by the
  // one-entry cache, yet with its own offset in the page: 300 - 100 puts it 200 bytes after the
  // first.
  auto* first = static_cast<char*>(KcMapChunkPage(FastMap(), chunk, 4096 + 100));
  auto* second = static_cast<char*>(KcMapChunkPage(FastMap(), chunk, 4096 + 300));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first + 200);
  EXPECT_EQ(FastMap()->CacheHits, hits + 1);
  KcEndMapping(FastMap());
  // The section ran at DISPATCH_LEVEL, so this shows that its end put back the level saved at its
  // beginning.
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  KcFreeChunkMemory(FastMap(), chunk);
}

TEST_F(FastMapTest, ASectionMapsThirtyTwoPagesAndRefusesTheNext) {
  PMDL chunk = KcAllocateChunkMemory(FastMap(), kSmallChunk);
  ASSERT_NE(chunk, nullptr);
  KcBeginMapping(FastMap());
  for (ULONG page = 0; page < KC_WINDOWS_PER_PROCESSOR; ++page) {
    // Each turn asks for a different page, so the one-entry cache cannot answer and every call
    // uses up a window.
    auto* address = static_cast<ULONG*>(KcMapChunkPage(FastMap(), chunk, page * PAGE_SIZE));
    ASSERT_NE(address, nullptr) << "page " << page;
    *address = 0xC0DE0000 + page;
  }
  // Offset 32 * 4096 = 131,072 is still well inside the 262,144-byte chunk, so the null comes from
  // the spent windows and not from a bad offset.
  EXPECT_EQ(KcMapChunkPage(FastMap(), chunk, KC_WINDOWS_PER_PROCESSOR * PAGE_SIZE), nullptr);
  KcEndMapping(FastMap());
  // Each page kept what was written through its own window.
  for (ULONG page = 0; page < KC_WINDOWS_PER_PROCESSOR; ++page) {
    // A section of its own for each page makes the read go through a new mapping, and shows that
    // ending a section makes its windows usable again.
    KcBeginMapping(FastMap());
    auto* address = static_cast<ULONG*>(KcMapChunkPage(FastMap(), chunk, page * PAGE_SIZE));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(*address, 0xC0DE0000 + page) << "page " << page;
    KcEndMapping(FastMap());
  }
  KcFreeChunkMemory(FastMap(), chunk);
}

TEST_F(FastMapTest, AnAddressKeptPastTheSectionCannotBeRead) {
  PMDL chunk = KcAllocateChunkMemory(FastMap(), kSmallChunk);
  ASSERT_NE(chunk, nullptr);
  KcBeginMapping(FastMap());
  void* kept = KcMapChunkPage(FastMap(), chunk, 0);
  ASSERT_NE(kept, nullptr);
  // A pipe lets the test try an address without crashing: write() has the host kernel copy the
  // byte, and a bad address comes back as EFAULT instead of a signal. One byte fits in the pipe's
  // buffer, so nothing has to read it.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_EQ(write(pipe_ends[1], kept, 1), 1);  // readable inside the section
  KcEndMapping(FastMap());
  // The host kernel refuses to read it, so a driver touching it would fault.
  errno = 0;
  EXPECT_EQ(write(pipe_ends[1], kept, 1), -1);
  EXPECT_EQ(errno, EFAULT);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  KcFreeChunkMemory(FastMap(), chunk);
}

TEST_F(FastMapTest, ALockedBufferIsFreedWhenItsProbeFails) {
  PMDL mdl = nullptr;
  void* buffer = KcAllocateLockedBuffer(3 * PAGE_SIZE, KeldPoolTag("kdLB"), &mdl);
  ASSERT_NE(buffer, nullptr);
  ASSERT_NE(mdl, nullptr);
  EXPECT_EQ(MmGetMdlVirtualAddress(mdl), buffer);
  EXPECT_TRUE(MmGetMdlPfnArray(mdl)[0] != 0);
  KcFreeLockedBuffer(mdl);

  // From here mdl still holds the pointer freed above, so the null check below proves that the
  // failing call overwrote it.
  machine().FailPageProbes(STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(KcAllocateLockedBuffer(PAGE_SIZE, KeldPoolTag("kdLB"), &mdl), nullptr);
  EXPECT_EQ(mdl, nullptr);
  // The report is searched for the tag, so a block left by either the successful or the failed
  // allocation would be found.
  EXPECT_EQ(machine().PoolLeakReport("KeldCache").find("kdLB"), std::string::npos);
}

// 6144 MB with 32 MB chunks: [1 MiB, 3073 MiB) and [4 GiB, 7 GiB).
struct ReservationCase {
  const char* label;
  ULONG max_pae_megabytes;
  // Bytes the reservation should hold after the first request, a multiple of the 32 MiB chunk.
  ULONG64 reserved;
};

// Derives from the machine fixture and not from FastMapTest, whose SetUp already loads the cache:
// here each case must write its settings before the load.
class ReservationTest : public KeldMachineTest, public ::testing::WithParamInterface<ReservationCase> {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.ram = {{1ull << 20, 3072ull << 20}, {4ull << 30, 3ull << 30}};
    return profile;
  }
};

TEST_P(ReservationTest, TheFirstRequestReservesHighChunksUpToTheLimit) {
  SetKeld(u"BlocksPerChunk", 8192);
  SetKeld(u"MaxFreeChunks", 21);
  SetKeld(u"MaxPAEMemMB", GetParam().max_pae_megabytes);
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  // The pool's first chunk is the first request: it reserves; its chunk goes back.
  WarmChunkPool(1);
  DrainChunkPool();
  AllocateAsCache();
  // The setting read back counts 512-byte units: 65,536 * 512 = 32 MiB. That is eight times the
  // 8192 written above, so the size must come from here and not from that number.
  const ULONG chunk_bytes = SettingsWord(KELD_SETTINGS_BLOCKS_PER_CHUNK) * 512;
  ASSERT_EQ(chunk_bytes, 32u << 20);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_HIGH_BYTES), GetParam().reserved);

  PMDL chunk = KcAllocateChunkMemory(FastMap(), chunk_bytes);
  ASSERT_NE(chunk, nullptr);
  // Unchanged by the allocation, because this counter covers all reserved memory, free or taken.
  // The chunk in use shows up in the page count instead: 32 MiB / 4096 = 8192 pages.
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_HIGH_BYTES), GetParam().reserved);
  EXPECT_GE(MmGetMdlPfnArray(chunk)[0], 0x100000u);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_LOW_BYTES), 0u);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_CHUNK_PAGES), chunk_bytes / PAGE_SIZE);

  // A high chunk goes back to the reservation, never to the system.
  KcFreeChunkMemory(FastMap(), chunk);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_HIGH_BYTES), GetParam().reserved);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_CHUNK_PAGES), 0u);

  // Taking every reserved chunk, then one more: the extra one comes from below 4 GB.
  std::vector<PMDL> taken;
  // Two turns for the 64 MiB case and one for the 32 MiB case, which empties the reservation
  // exactly.
  for (ULONG64 i = 0; i < GetParam().reserved / chunk_bytes; ++i) {
    taken.push_back(KcAllocateChunkMemory(FastMap(), chunk_bytes));
    ASSERT_NE(taken.back(), nullptr);
    EXPECT_GE(MmGetMdlPfnArray(taken.back())[0], 0x100000u);
  }
  taken.push_back(KcAllocateChunkMemory(FastMap(), chunk_bytes));
  ASSERT_NE(taken.back(), nullptr);
  EXPECT_LT(MmGetMdlPfnArray(taken.back())[0], 0x100000u);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_LOW_BYTES), chunk_bytes);
  // The list mixes high chunks with one low chunk, and the same call frees both kinds. Only the
  // low one leaves the low byte count, which returns to zero.
  for (PMDL mdl : taken) KcFreeChunkMemory(FastMap(), mdl);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_LOW_BYTES), 0u);
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Limits, ReservationTest,
                         ::testing::Values(ReservationCase{"TwoChunks", 64, 64ull << 20},
                                           ReservationCase{"ZeroStillOneChunk", 0, 32ull << 20}),
                         [](const ::testing::TestParamInfo<ReservationCase>& info) { return info.param.label; });

TEST_F(FastMapTest, WithoutHighMemoryNothingIsReserved) {
  // This fixture keeps the base machine's memory layout, so even a request, which is what triggers
  // reserving, has to be met from low memory.
  PMDL chunk = KcAllocateChunkMemory(FastMap(), kSmallChunk);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_HIGH_BYTES), 0u);
  EXPECT_EQ(FastMap()->ReservedCount, 0u);
  KcFreeChunkMemory(FastMap(), chunk);
}

}  // namespace
}  // namespace keld::testing
