// The page caches against their peers, each pair interleaved in one run (ratio = ours /
// peer): a level-1 hit (Lookup + PushTail) over 64 K resident 4 KB pages with Zipf 0.99
// keys against a std::unordered_map + std::list LRU under one std::mutex, on 1 and 4
// threads, and against LMDB's mdb_get in a read transaction where LMDB is found; a
// buddy alloc + free of 4 KB against glibc malloc + free; a level-2 store, claim and
// load of 4 KB text-record pages against zlib level-1 compress + decompress alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "clcache/pages/testing/page_driver.h"
#include "clcache/support/paired_timing.h"

#ifdef VQ_HAVE_LMDB
#include <lmdb.h>
#endif

namespace {

constexpr uint32_t kResident = 65536;
constexpr uint32_t kPageSize = 4096;
constexpr size_t kKeys = 1 << 20;

// Page numbers drawn with Zipf's law (s = 0.99) over the resident pages.
std::vector<uint32_t> zipfKeys(uint32_t seed) {
  std::vector<double> cdf(kResident);
  double sum = 0;
  for (uint32_t i = 0; i < kResident; ++i) cdf[i] = sum += 1.0 / std::pow(double(i + 1), 0.99);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(0, sum);
  std::vector<uint32_t> keys(kKeys);
  for (uint32_t& key : keys) key = uint32_t(std::lower_bound(cdf.begin(), cdf.end(), uniform(random)) - cdf.begin());
  return keys;
}

// 64 K pages resident in a level-1 cache, and the same keys in a mutex-guarded LRU.
struct Resident {
  Resident() : driver(kResident * (kPageSize / 1024) + 8192), file(MakeCachedFile(1, kPageSize)) {
    std::vector<uint8_t> image(kPageSize, 0x41);
    for (uint32_t p = 0; p < kResident; ++p) {
      Lch* header = driver.addPage(file.get(), p, image);
      lru.push_back({p, header->buffer->block});
      index[p] = std::prev(lru.end());
    }
  }
  // The peer's hit: find, move to the most recent end.
  void* peerHit(uint32_t key) {
    std::lock_guard<std::mutex> hold(mutex);
    auto found = index.find(key);
    lru.splice(lru.end(), lru, found->second);
    return found->second->second;
  }
  void* oursHit(uint32_t key) {
    Lch* header = nullptr;
    driver.level1().Lookup(nullptr, file.get(), key, &header, 0);
    driver.level1().PushTail(header->buffer);
    return header->buffer->block;
  }

  PageDriver driver;
  std::unique_ptr<CachedFile> file;
  std::mutex mutex;
  std::list<std::pair<uint32_t, void*>> lru;
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, void*>>::iterator> index;
};

Resident& resident() {
  static Resident shared;
  return shared;
}

void BM_L1HitAgainstMutexLru(benchmark::State& state) {
  Resident& r = resident();
  std::vector<uint32_t> keys = zipfKeys(uint32_t(state.thread_index()) + 1);
  size_t at = 0;
  constexpr int kBatch = 4096;
  vq::benchmarking::timePair(
      state, 16, kBatch,
      [&] {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(r.oursHit(keys[(at + i) % kKeys]));
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(r.peerHit(keys[(at + i) % kKeys]));
        at += kBatch;
      });
}
BENCHMARK(BM_L1HitAgainstMutexLru)->UseRealTime()->Iterations(8)->Threads(1)->Threads(4);

#ifdef VQ_HAVE_LMDB
// The same keys and 4 KB values in an LMDB database, read in one read transaction.
struct LmdbPages {
  LmdbPages() {
    const char* tmp = std::getenv("TMPDIR");
    folder = std::filesystem::path(tmp ? tmp : "/tmp") / ("page_cache_lmdb_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t(1) << 30);
    mdb_env_open(env, folder.c_str(), MDB_NOSYNC | MDB_WRITEMAP, 0600);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi);
    std::vector<uint8_t> image(kPageSize, 0x41);
    for (uint32_t p = 0; p < kResident; ++p) {
      MDB_val key{sizeof p, &p}, value{kPageSize, image.data()};
      mdb_put(txn, dbi, &key, &value, MDB_APPEND);
    }
    mdb_txn_commit(txn);
  }
  ~LmdbPages() {
    mdb_env_close(env);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
};

void BM_L1HitAgainstLmdbGet(benchmark::State& state) {
  Resident& r = resident();
  static LmdbPages lmdb;
  std::vector<uint32_t> keys = zipfKeys(7);
  MDB_txn* txn = nullptr;
  mdb_txn_begin(lmdb.env, nullptr, MDB_RDONLY, &txn);
  size_t at = 0;
  constexpr int kBatch = 4096;
  vq::benchmarking::timePair(
      state, 16, kBatch,
      [&] {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(r.oursHit(keys[(at + i) % kKeys]));
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          uint32_t k = keys[(at + i) % kKeys];
          MDB_val key{sizeof k, &k}, value{};
          mdb_get(txn, lmdb.dbi, &key, &value);
          benchmark::DoNotOptimize(value.mv_data);
        }
        at += kBatch;
      });
  mdb_txn_abort(txn);
}
BENCHMARK(BM_L1HitAgainstLmdbGet)->UseRealTime()->Iterations(8);
#endif

void BM_BuddyAllocFreeAgainstMalloc(benchmark::State& state) {
  PageDriver driver(65536);
  CL1Cache& cache = driver.level1();
  constexpr int kBatch = 1024;
  std::vector<void*> blocks(kBatch);
  // Every block touched once: the timing leaves out the first faults of fresh segments.
  std::vector<void*> all;
  for (void* b = nullptr; cache.AllocBuffer(7, &b, 1) == 0;) all.push_back(b);
  for (void* b : all) cache.FreeBuffer(7, b);
  vq::benchmarking::timePair(
      state, 64, 2 * kBatch,
      [&] {
        for (void*& b : blocks) cache.AllocBuffer(7, &b, 0);
        for (void* b : blocks) cache.FreeBuffer(7, b);
      },
      [&] {
        for (void*& b : blocks) b = std::malloc(kPageSize);
        for (void* b : blocks) std::free(b);
      });
}
BENCHMARK(BM_BuddyAllocFreeAgainstMalloc)->UseRealTime()->Iterations(8);

// Pages of fixed-length text records, as a customer file holds them.
std::vector<std::vector<uint8_t>> textPages(uint32_t n) {
  std::vector<std::vector<uint8_t>> pages;
  std::mt19937 random(81);
  const char* cities[] = {"Springfield", "Riverton", "Lakeside", "Fairview", "Georgetown"};
  for (uint32_t p = 0; p < n; ++p) {
    std::string page;
    while (page.size() < kPageSize) {
      char record[129];
      std::snprintf(record, sizeof record, "C%07u %-24s %-32s %-14s %08u %10.2f ", unsigned(random() % 10000000),
                    "Customer name", "1 High Street", cities[random() % 5], unsigned(random() % 100000000),
                    double(random() % 1000000) / 100);
      page += record;
    }
    page.resize(kPageSize);
    pages.emplace_back(page.begin(), page.end());
  }
  return pages;
}

void BM_Level2RoundTripAgainstZlib(benchmark::State& state) {
  PageDriver driver(65536);
  if (driver.startLevel2() != 0) {
    state.SkipWithError("no level 2");
    return;
  }
  auto file = MakeCachedFile(2, kPageSize);
  std::vector<std::vector<uint8_t>> pages = textPages(256);
  std::vector<uint8_t> packed(compressBound(kPageSize)), unpacked(kPageSize);
  vq::benchmarking::timePair(
      state, 4, double(pages.size()),
      [&] {
        for (uint32_t p = 0; p < pages.size(); ++p) {
          driver.evict(driver.addPage(file.get(), p, pages[p]));
          uint16_t status = 1;
          Lch* header = driver.claimAndLoad(file.get(), p, kPageSize, &status);
          benchmark::DoNotOptimize(header->buffer->block);
          driver.dropPage(header);
        }
      },
      [&] {
        for (const std::vector<uint8_t>& page : pages) {
          uLongf length = uLongf(packed.size());
          compress2(packed.data(), &length, page.data(), kPageSize, 1);
          uLongf out = kPageSize;
          uncompress(unpacked.data(), &out, packed.data(), length);
          benchmark::DoNotOptimize(unpacked.data());
        }
      });
}
BENCHMARK(BM_Level2RoundTripAgainstZlib)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
