// Client lookup against std::unordered_map keyed by the 16 identity bytes, and the wait
// event's hand-off between two threads against a futex ping-pong.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

#include "clcache/clients/client_records.h"
#include "clcache/support/paired_timing.h"
#include "clcache/support/wait_event.h"
#include "clcache/testing/client_fixture.h"

namespace {

using Identity = std::array<uint8_t, 16>;
struct IdentityHash {
  size_t operator()(const Identity& id) const {
    // The bytes are copied into words because an Identity need not be aligned for 64-bit reads.
    uint64_t a, b;
    std::memcpy(&a, id.data(), 8);
    std::memcpy(&b, id.data() + 8, 8);
    return size_t(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

void BM_FindClientVsUnorderedMap(benchmark::State& state) {
  // 16384 clients over 16381 buckets give about one record per bucket, so some buckets must hold
  // more than one.
  constexpr int kClients = 16384;
  ClientEngine engine(kVcdeClientBuckets, kVcdeClientCapacity);
  std::vector<Identity> ids(kClients);
  std::unordered_map<Identity, VcdeClient*, IdentityHash> map;
  for (int i = 0; i < kClients; ++i) {
    auto id = TestIdentity(0, "##", uint16_t(i), uint16_t(i * 7));
    std::memcpy(ids[size_t(i)].data(), id.data(), 16);
    // The high byte of the index also goes into byte 0, so the leading bytes differ between blocks
    // of 256 clients.
    ids[size_t(i)][0] = uint8_t(i >> 8);
    TestRequest request(ids[size_t(i)].data());
    VcdeFindClient(engine.clients, request.frame, false);
    map.emplace(ids[size_t(i)], request.frame.client);
  }
  // Kind 7 requests use a busy record as it is: the lookup alone is timed.
  TestRequest request(ids[0].data());
  request.frame.clientFlags = 7;
  size_t at = 0, peerAt = 0;
  VcdeClient* sink = nullptr;
  vq::benchmarking::timePair(
      state, 1000, 1,
      [&] {
        // 7919 is odd and the client count is a power of two, so the walk (7919, 15838, 7373 and
        // so on) visits every identity before it repeats. The other side takes the same steps.
        request.frame.clientIdentity = ids[at = (at + 7919) % kClients].data();
        VcdeFindClient(engine.clients, request.frame, false);
        benchmark::DoNotOptimize(request.frame.client);
      },
      [&] {
        // Every identity was put in the map above, so the result of find can be used without a
        // check for end.
        sink = map.find(ids[peerAt = (peerAt + 7919) % kClients])->second;
        benchmark::DoNotOptimize(sink);
      });
  engine.clients.lockList();
  while (engine.clients.first != nullptr) VcdeRemoveClient(engine.clients, nullptr, engine.clients.first);
  engine.clients.unlockList();
}
BENCHMARK(BM_FindClientVsUnorderedMap);

long Futex(std::atomic<int>* word, int op, int value) {
  return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

// One binary futex per direction: set to 1 and wake, or wait while 0 then take it.
struct FutexFlag {
  void signal() {
    // The store has to come before the wake: a waiter about to sleep then finds the word no longer
    // 0, and the kernel returns at once.
    word.store(1, std::memory_order_release);
    Futex(&word, FUTEX_WAKE_PRIVATE, 1);
  }
  // The exchange takes the signal and clears it in one step. The loop covers wake-ups that bring
  // no signal.
  void wait() {
    while (word.exchange(0, std::memory_order_acq_rel) == 0) Futex(&word, FUTEX_WAIT_PRIVATE, 0);
  }
  std::atomic<int> word{0};
};

template <class Flag>
void PingPong(Flag& ping, Flag& pong, int rounds) {
  // Each side signals once and then waits for the answer, so no flag is set twice in a row and
  // both are clear again at the end. Starting and joining the thread is part of the timed work.
  std::thread other([&] {
    for (int i = 0; i < rounds; ++i) {
      ping.wait();
      pong.signal();
    }
  });
  for (int i = 0; i < rounds; ++i) {
    ping.signal();
    pong.wait();
  }
  other.join();
}

void BM_WaitEventHandOffVsFutex(benchmark::State& state) {
  constexpr int kRounds = 2000;
  WaitEvent ping, pong;
  FutexFlag fping, fpong;
  vq::benchmarking::timePair(
      state, 1, kRounds, [&] { PingPong(ping, pong, kRounds); }, [&] { PingPong(fping, fpong, kRounds); });
}
// The threads spend much of the time asleep, which CPU time would leave out.
BENCHMARK(BM_WaitEventHandOffVsFutex)->UseRealTime();

}  // namespace

