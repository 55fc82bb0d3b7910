// The buffer manager's per-request pin work against SQLite's default page cache (pcache1,
// taken through SQLITE_CONFIG_GETPCACHE2), interleaved in one run (ratio = ours / peer):
// four PinBuffer and one ReleaseAllPins against four xFetch and xUnpin of resident pages.
// Also the reclaim cost per released buffer over 10,000 and 100,000 unused buffers
// (reported, no peer).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <vector>

#include "clcache/pages/buffers/page_cache.h"
#include "clcache/pages/l1/l1_cache.h"
#include "clcache/pages/testing/page_driver.h"
#include "clcache/support/paired_timing.h"

namespace {

constexpr int kResident = 1024;

class BenchManager : public VcdeBufferManager {
 public:
  using VcdeBufferManager::VcdeBufferManager;
  void lockFileList() override {}
  void unlockFileList() override {}
  void removeFile(CachedFile*) override {}
};

std::unique_ptr<VcdeRequestFrame> NewFrame(CachedFile* file) {
  auto frame = std::make_unique<VcdeRequestFrame>();
  VcdeClearFrame(*frame);
  frame->openFile = file;
  return frame;
}

void BM_FourPinsAgainstPcache1(benchmark::State& state) {
  RefusingSegments segments;
  BenchManager manager({&segments, nullptr, uint64_t(16) << 30});
  manager.CreatePageCache(8192);
  auto file = MakeCachedFile(1, 4096);
  file->unitsPerPage = 1;
  file->pageSizeClass = 7;
  auto frame = NewFrame(file.get());
  std::vector<Pch*> buffers;
  for (int i = 0; i < kResident; ++i) {
    Pch* buffer = nullptr;
    if (NewBufferHeader(manager, *frame, 1, &buffer) != 0) break;
    manager.level1()->PushTail(buffer);
    buffers.push_back(buffer);
  }

  // The methods can be read only before SQLite starts; starting runs their xInit.
  static sqlite3_pcache_methods2 methods = [] {
    sqlite3_pcache_methods2 m{};
    sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &m);
    sqlite3_initialize();
    return m;
  }();
  sqlite3_pcache* cache = methods.xCreate(4096, 64, 1);
  methods.xCachesize(cache, 2 * kResident);
  for (unsigned key = 1; key <= kResident; ++key) methods.xUnpin(cache, methods.xFetch(cache, key, 2), 0);

  unsigned next = 0;
  vq::benchmarking::timePair(
      state, 4096, 1,
      [&] {
        for (int i = 0; i < 4; ++i) PinBuffer(manager.pins, *frame, buffers[(next + 97 * i) % buffers.size()], nullptr, 0);
        ReleaseAllPins(*frame);
        ++next;
      },
      [&] {
        sqlite3_pcache_page* pages[4];
        for (int i = 0; i < 4; ++i) pages[i] = methods.xFetch(cache, 1 + (next + 97 * i) % kResident, 0);
        for (sqlite3_pcache_page* page : pages)
          if (page) methods.xUnpin(cache, page, 0);
        ++next;
      });
  methods.xDestroy(cache);
  for (Pch* buffer : buffers) ReleaseBuffer(manager, frame.get(), buffer);
}
BENCHMARK(BM_FourPinsAgainstPcache1)->UseRealTime()->Iterations(8);

// Fills the cache with `n` unused loaded pages, then times one reclaim pass that frees
// them all (an allocation of a class no released buffer can serve until all are gone).
void BM_ReclaimPerReleasedBuffer(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  double perBuffer = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RefusingSegments segments;
    BenchManager manager({&segments, nullptr, uint64_t(16) << 30});
    manager.CreatePageCache(n / 2 + 1024);  // 512-byte pages
    auto file = MakeCachedFile(1, 512);
    file->unitsPerPage = 1;
    file->pageSizeClass = 4;
    auto frame = NewFrame(file.get());
    frame->force = 1;
    for (uint32_t page = 0; page < n; ++page) {
      Pch* buffer = nullptr;
      Lch* header = nullptr;
      if (NewBufferHeader(manager, *frame, 1, &buffer) != 0 || NewPageHeader(manager, *frame, page, &header) != 0) break;
      header->buffer = buffer;
      buffer->page = header;
      manager.level1()->PushTail(buffer);
    }
    frame->force = 0;
    const uint64_t before = manager.stats.buffersReleased.load();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    void* block = nullptr;
    ReclaimPageMemory(manager, *frame, 20, &block);  // 32 MB: never served
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    const uint64_t released = manager.stats.buffersReleased.load() - before;
    perBuffer = std::chrono::duration<double, std::nano>(elapsed).count() / double(released ? released : 1);
    state.counters["released"] = double(released);
    state.ResumeTiming();
  }
  state.counters["ns_per_buffer"] = perBuffer;
}
BENCHMARK(BM_ReclaimPerReleasedBuffer)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
