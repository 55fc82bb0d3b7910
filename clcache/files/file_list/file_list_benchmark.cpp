// The file list's lookups against the standard containers, each pair timed in one run:
// a name lookup over 10,000 open files, a cursor lookup with its release, and an
// uncontended record lock taken and released.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "clcache/files/file_list/testing/file_list_fixture.h"
#include "clcache/support/paired_timing.h"

namespace {

// Operations per timed call, the same on both sides of each pair.
constexpr int kBatch = 64;

// Both sides look up the same 10,000 names in the same order, each with its own index. The list
// mutex is taken once outside the timing, so its cost is not part of the result.
void BM_AflFindVsUnorderedMap(benchmark::State& state) {
  constexpr int kFiles = 10000;
  FileListEngine engine;
  VcdeFileList& list = engine.list;
  TestRequest request(TestIdentity(1, "BE").data());
  std::vector<std::string> names;
  std::unordered_map<std::string, void*> map;
  list.lock();  // held across the open's lookup
  for (int i = 0; i < kFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "C:\\DATA\\CUSTOMERS\\FILE%05d.DAT", i);
    names.emplace_back(name);
    VcdeOpenFile* file = nullptr;
    if (AflCreate(list, request.frame, name, &file, AflNameHash(name)) != 0) state.SkipWithError("create");
    map.emplace(name, file);
  }
  size_t at = 0, peerAt = 0;
  vq::benchmarking::timePair(
      state, 100, kBatch,
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          uint32_t bucket = 0;
          // 7919 shares no factor with 10,000, so the walk 7919, 5838, 3757 and so on meets every
          // name once before it repeats, in jumps rather than in creation order.
          benchmark::DoNotOptimize(AflFind(list, request.frame, names[at = (at + 7919) % kFiles].c_str(), &bucket));
        }
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(map.find(names[peerAt = (peerAt + 7919) % kFiles]));
      });
  list.unlock();
}
BENCHMARK(BM_AflFindVsUnorderedMap);

void BM_CursorFindVsLockedUnorderedMap(benchmark::State& state) {
  constexpr int kCursors = 1000;
  FileListEngine engine;
  TestRequest request(TestIdentity(1, "BE").data());
  // Above 0x700, so the cursors come from the wide pool.
  request.frame.interfaceVersion = 0x0790;
  std::vector<VcdeCursor*> cursors;
  std::vector<uint32_t> handles;
  std::unordered_map<uint32_t, void*> map;
  for (int i = 0; i < kCursors; ++i) {
    cursors.push_back(CursorCreate(engine.list, request.frame));
    handles.push_back(CursorHandle(cursors.back()));
    map.emplace(handles.back(), cursors.back());
  }
  std::mutex mutex;
  size_t at = 0, peerAt = 0;
  vq::benchmarking::timePair(
      state, 100, kBatch,
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          // The stride of 617 over 1,000 cursors also reaches each one before repeating: 617, 234,
          // 851. Find and release cancel out, so the count returns to the 1 from creation and no
          // cursor is freed while timed.
          VcdeCursor* cursor = CursorFind(engine.list, handles[at = (at + 617) % kCursors]);
          CursorRelease(engine.list, cursor);
        }
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          // The map gets a mutex of its own, since CursorFind locks on each lookup too.
          std::lock_guard<std::mutex> hold(mutex);
          benchmark::DoNotOptimize(map.find(handles[peerAt = (peerAt + 617) % kCursors]));
        }
      });
  // Drops the reference from creation, which frees the cursor.
  for (VcdeCursor* cursor : cursors) CursorRelease(engine.list, cursor);
}
BENCHMARK(BM_CursorFindVsLockedUnorderedMap);

void BM_RecordLockVsUnorderedMap(benchmark::State& state) {
  FileListEngine engine({}, 65536);
  FileRequest a(engine, 1);
  if (a.open("C:\\LOCKS.DAT") != 0) state.SkipWithError("open");
  // Makes the cursor current and keeps its file held through the whole timing, so taking the
  // file's mutex is not measured.
  a.enter(a.cursor());
  VcdeRequestFrame& frame = a.frame();
  const uint32_t handle = CursorHandle(a.cursor());
  std::unordered_map<uint32_t, void*> map;
  // Room set aside up front keeps rehashing out of the timed loop.
  map.reserve(64);
  uint32_t record = 0, peerRecord = 0;
  vq::benchmarking::timePair(
      state, 100, kBatch,
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          // Each round locks a new record address and releases it before the next, so no lock
          // meets an earlier one. The 32-bit address wraps after 1,048,576 rounds, which does no
          // harm because the earlier locks are gone by then.
          LockInsert(engine.locks, frame, record += 4096, handle, 1);
          LockRelease(engine.locks, frame, a.cursor()->recordLocks);
        }
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          map.emplace(peerRecord += 4096, &map);
          map.erase(peerRecord);
        }
      });
  a.leave();
}
BENCHMARK(BM_RecordLockVsUnorderedMap);

}  // namespace
