// The library lock and the dynamic array against their standard peers, interleaved in
// one run: RecmgrSemEnter and RecmgrSemLeave with the trace off against
// std::recursive_mutex (goal: at most 1.5 times); 100,000 appends and reads of 32-byte
// elements on a RecmgrArrayCreate array, and on a locked RecmgrArrayNew one, against a
// std::vector of 32-byte arrays (goal: at most 2 times). Each reports both times and
// the ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <mutex>
#include <vector>

#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/library_start.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/recmgr_sem.h"

namespace {

using Clock = std::chrono::steady_clock;
using Element = std::array<uint8_t, 32>;

// A root without trace switches: the trace stays off.
struct Library {
  // The root member is constructed before this body and destroyed after the destructor's body, so
  // the directory outlives the library's whole run.
  Library() {
    VQCLLibInit();
    RecmgrLibraryStart();
  }
  ~Library() {
    RecmgrLibraryEnd();
    VQCLLibUninit();
  }
  vqwin::testing::TempRoot root;
};

// Both durations are totals over the same number of operations: 30 ms over 1,000,000 operations is
// 30 ns each. A ratio above 1 means the library is slower than its peer.
void report(benchmark::State& state, Clock::duration ours, Clock::duration theirs, double operations) {
  double oursNs = std::chrono::duration<double, std::nano>(ours).count() / operations;
  double theirsNs = std::chrono::duration<double, std::nano>(theirs).count() / operations;
  state.counters["recmgr_ns"] = oursNs;
  state.counters["std_ns"] = theirsNs;
  state.counters["ratio"] = oursNs / theirsNs;
}

void BM_SemEnterLeaveAgainstRecursiveMutex(benchmark::State& state) {
  Library library;
  RecmgrSem* lock = RecmgrSemCreate(nullptr);
  std::recursive_mutex peer;
  constexpr int kBatch = 1000;
  // Short alternating batches expose both locks to the same machine load, and spread the cost of
  // reading the clock over 1000 pairs.
  constexpr int kBatches = 1000;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    for (int b = 0; b < kBatches; ++b) {
      Clock::time_point start = Clock::now();
      for (int i = 0; i < kBatch; ++i) {
        RecmgrSemEnter(lock);
        RecmgrSemLeave(lock);
      }
      // One reading ends the first measurement and starts the second.
      Clock::time_point middle = Clock::now();
      for (int i = 0; i < kBatch; ++i) {
        peer.lock();
        peer.unlock();
      }
      theirs += Clock::now() - middle;
      ours += middle - start;
    }
  }
  report(state, ours, theirs, double(state.iterations()) * kBatch * kBatches);
  RecmgrSemRelease(&lock);
}

constexpr int kElements = 100000;

// Times the appends and reads only; the caller makes and destroys the array outside the clock. The
// value in the first byte repeats every 256 elements, which a unique array would refuse.
Clock::duration arrayRound(RecmgrArray* array) {
  Element element{};
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kElements; ++i) {
    element[0] = uint8_t(i);
    RecmgrArrayAppend(array, element.data());
  }
  uint64_t sum = 0;
  for (int i = 0; i < kElements; ++i) {
    RecmgrArrayGetAt(array, element.data(), i);
    sum += element[0];
  }
  // Keeps the sum observable, so the compiler cannot drop the reads.
  benchmark::DoNotOptimize(sum);
  return Clock::now() - start;
}

Clock::duration vectorRound() {
  Clock::time_point start = Clock::now();
  std::vector<Element> vector;
  // The same initial room as the 64 elements given to the array, so both sides have to grow on the
  // way to 100,000.
  vector.reserve(64);
  Element element{};
  for (int i = 0; i < kElements; ++i) {
    element[0] = uint8_t(i);
    vector.push_back(element);
  }
  uint64_t sum = 0;
  for (int i = 0; i < kElements; ++i) {
    element = vector[size_t(i)];
    sum += element[0];
  }
  benchmark::DoNotOptimize(sum);
  // The duration is computed before the vector is destroyed, so freeing it is not counted, as with
  // the array.
  return Clock::now() - start;
}

template <RecmgrArray* (*Make)(int32_t, int32_t, int32_t, int32_t)>
void BM_ArrayAgainstVector(benchmark::State& state) {
  Library library;
  Clock::duration ours{}, theirs{};
  constexpr int kRounds = 10;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      // The length of 32 must match the size of Element, because the array copies that many bytes
      // from and to it.
      RecmgrArray* array = Make(64, 32, 0, 0);
      ours += arrayRound(array);
      RecmgrArrayDestroy(array);
      theirs += vectorRound();
    }
  }
  // One operation is an append plus a read: 10 rounds of 100,000 make 1,000,000 per iteration.
  report(state, ours, theirs, double(state.iterations()) * kRounds * kElements);
}

// The batches inside the body do the repeating, so one iteration is enough; the three repetitions
// show the spread.
BENCHMARK(BM_SemEnterLeaveAgainstRecursiveMutex)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ArrayAgainstVector<RecmgrArrayCreate>)->Name("BM_ArrayCreateAgainstVector")->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ArrayAgainstVector<RecmgrArrayNew>)->Name("BM_LockedArrayAgainstVector")->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
