/*
 * Drives one process's half of a two-process stress over named events and semaphores that must
 * already exist, and answers the first fault together with the table locks taken during the
 * rounds. One thread per event pair and per semaphore opens its objects, runs its rounds and
 * closes them. The threads meet twice at a shared barrier, before and after the rounds, and its
 * completion step samples the lock count. Faults go into one string under a mutex.
 */
#include "platform/win32/testing/stress_side.h"

#include <atomic>
#include <barrier>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/events.h"
#include "platform/win32/file_mappings.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace vqwin::testing {

namespace {

// Milliseconds, so each wait gives up after 30 seconds.
constexpr DWORD kPatience = 30000;

}  // namespace

// Both processes must build identical names: prefix "t" with ping and pair 2 gives "t-ping-2".
std::string stress_event_name(const std::string& prefix, bool ping, int pair) {
  return prefix + (ping ? "-ping-" : "-pong-") + std::to_string(pair);
}

std::string stress_semaphore_name(const std::string& prefix, int index) {
  return prefix + "-semaphore-" + std::to_string(index);
}

std::string stress_counters_name(const std::string& prefix) { return prefix + "-counters"; }

StressResult run_stress_side(const std::string& prefix, int rounds, bool pinger) {
  std::mutex mutex;
  std::string first_fault;  // guarded by mutex
  auto fault = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    if (first_fault.empty()) first_fault = what;
  };

  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, stress_counters_name(prefix).c_str());
  auto* counters = mapping ? static_cast<uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
  if (!counters) return {"the counters cannot be mapped, error " + std::to_string(GetLastError()), 0};

  // Every thread has opened its objects when the rounds start, and closes them only
  // once every thread is done: the table's lock is counted in between.
  uint64_t locks_at_start = 0;
  uint64_t locks_at_end = 0;
  int phase = 0;
  // The barrier runs this once per phase while its threads are held, so `phase` and the totals
  // need no lock. The first run fills the start count, the second the end count.
  auto count_locks = [&]() noexcept {
    (phase++ == 0 ? locks_at_start : locks_at_end) = SharedNamespace::table_locks_taken();
  };
  // Must equal the number of threads started below, 4 + 4 = 8, or the barrier never fills.
  std::barrier rounds_edge(kEventPairs + kSemaphores, count_locks);

  std::vector<std::thread> threads;
  for (int pair = 0; pair < kEventPairs; ++pair) {
    threads.emplace_back([&, pair] {
      HANDLE ping = OpenEventA(EVENT_ALL_ACCESS, FALSE, stress_event_name(prefix, true, pair).c_str());
      HANDLE pong = OpenEventA(EVENT_ALL_ACCESS, FALSE, stress_event_name(prefix, false, pair).c_str());
      // A thread that cannot open its objects skips the rounds but still arrives twice; otherwise
      // the others would wait forever.
      if (!ping || !pong) fault("an event cannot be opened");
      rounds_edge.arrive_and_wait();
      std::atomic_ref<uint32_t> counter(counters[pair]);
      // Rounds count from 1, so the counters must start at 0: the answering side expects round -
      // 1.
      for (int round = 1; ping && pong && round <= rounds; ++round) {
        if (pinger) {
          SetEvent(ping);
          if (WaitForSingleObject(pong, kPatience) != WAIT_OBJECT_0) {
            fault("a pong was lost");
            break;
          }
          if (counter.load(std::memory_order_acquire) != static_cast<uint32_t>(round)) {
            fault("a pong came out of its round");
            break;
          }
        } else {
          if (WaitForSingleObject(ping, kPatience) != WAIT_OBJECT_0) {
            fault("a ping was lost");
            break;
          }
          if (counter.load(std::memory_order_relaxed) != static_cast<uint32_t>(round - 1)) {
            fault("a ping came out of its round");
            break;
          }
          // The number is stored before the pong is set, or the pinger could wake and still read
          // the previous round.
          counter.store(static_cast<uint32_t>(round), std::memory_order_release);
          SetEvent(pong);
        }
      }
      rounds_edge.arrive_and_wait();
      CloseHandle(ping);
      CloseHandle(pong);
    });
  }
  for (int index = 0; index < kSemaphores; ++index) {
    threads.emplace_back([&, index] {
      std::u16string name = to_utf16(stress_semaphore_name(prefix, index));
      HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
      if (!semaphore) fault("a semaphore cannot be opened");
      rounds_edge.arrive_and_wait();
      for (int round = 0; semaphore && round < rounds; ++round) {
        if (!ReleaseSemaphore(semaphore, 1, nullptr)) {
          fault("a release failed");
          break;
        }
        // The unit taken may be the peer's; since both sides release first, one is due to each
        // waiter.
        if (WaitForSingleObject(semaphore, kPatience) != WAIT_OBJECT_0) {
          fault("a unit was lost");
          break;
        }
      }
      rounds_edge.arrive_and_wait();
      CloseHandle(semaphore);
    });
  }
  // The threads use the view and this function's locals by reference, so they end before either
  // goes away.
  for (std::thread& thread : threads) thread.join();
  UnmapViewOfFile(counters);
  CloseHandle(mapping);
  return {first_fault, locks_at_end - locks_at_start};
}

}  // namespace vqwin::testing
