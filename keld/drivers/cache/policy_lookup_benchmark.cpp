// The per-request policy lookup over 10,000 open files against an unordered_map find
// under a shared std::shared_mutex. Goal: "ratio" at most 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/tracked_database.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

constexpr ULONG kFiles = 10000;
constexpr ULONG64 kContextStride = 0x140;  // stream contexts are pool blocks

// Fills both tables with the same keys and policy, then times the two lookups against each other.
// The driver globals are reset first so that nothing carries over from an earlier run in the same
// process.
void BM_LookupRequestPolicy(benchmark::State& state) {
  ksim::Machine machine(ksim::testing::BenchmarkProfile());
  KcDriver = KcDriverData{};
  KcSettings = KeldCacheSettings{};
  KcStatistics = KeldCacheStatistics{};
  KcSettings.TrackedFileDatabaseSizeKB = 512;
  if (!NT_SUCCESS(KcCreateTrackedFiles(u"\\Registry\\Machine\\Software\\Velqor Software\\KELD"))) {
    state.SkipWithError("no database");
    return;
  }
  KcTrackedFileDatabase* database = KcDriver.TrackedFiles;
  std::unordered_map<uint64_t, uint8_t> peer;
  std::vector<FILE_OBJECT> files(kFiles);
  for (ULONG i = 0; i < kFiles; ++i) {
    const ULONG64 key = 0x10000 + i * kContextStride;
    files[i].FsContext = reinterpret_cast<PVOID>(key);
    // The bucket stays locked until EffectivePolicy is written, so the new record is not changed
    // outside its lock.
    KcLockOpenFileBucket(database, key);
    KcOpenFile* record = KcCreateOpenFile(database, database->DynamicFiles, key);
    if (record) record->EffectivePolicy = 0xF1;
    KcUnlockOpenFileBucket(database, key);
    peer.emplace(key, 0xF1);
  }
  KeldDiskExtension disk{};
  IRP irp{};
  std::shared_mutex lock;
  ULONG next = 0;
  ULONG peer_next = 0;
  ksim::testing::MeasureAgainst(
      state,
      [&] {
        // Only this pointer changes between iterations; the IRP and the disk extension are reused.
        irp.Tail.Overlay.OriginalFileObject = &files[next];
        // Since 7 and 10000 share no factor, the walk visits all the files before it repeats. From
        // 9995 the next index is 10002 - 10000 = 2.
        next = next + 7 < kFiles ? next + 7 : next + 7 - kFiles;
        benchmark::DoNotOptimize(KcLookupRequestPolicy(&irp, &disk));
      },
      [&] {
        const uint64_t key = reinterpret_cast<uint64_t>(files[peer_next].FsContext);
        // A separate cursor with the same step gives the map the same key sequence.
        peer_next = peer_next + 7 < kFiles ? peer_next + 7 : peer_next + 7 - kFiles;
        std::shared_lock guard(lock);
        auto found = peer.find(key);
        benchmark::DoNotOptimize(found == peer.end() ? uint8_t{4} : found->second);
      });
  KcFreeTrackedFiles();
}
BENCHMARK(BM_LookupRequestPolicy);

}  // namespace
