// The named objects across two processes, each pinned to a core of its own, against
// their bare peers in the same run:
//   - a round trip over a named auto-reset event pair against one over a bare
//     process-shared futex pair (goal: at most 1.5x) and a one-byte pipe ping-pong
//     (goal: at most 1x); the same over a named semaphore pair;
//   - SetEvent with no waiter against a relaxed atomic store (reported);
//   - CreateFileMappingW + MapViewOfFile + unmap + close of 64 KB against shm_open +
//     mmap + munmap + shm_unlink (goal: at most 2x).
// The peer program is testing/semaphore_child; the futex peer is a forked child.
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/win32/events.h"
#include "platform/win32/file_mappings.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace {

// Pins `pid` (0: this process) to the `index`-th core this process may run on, so the
// two sides of a round trip run on two cores of their own.
void pin(pid_t pid, int index) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || seen++ != index) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(pid, sizeof one, &one);
    return;
  }
}

// Pins this process to its first core and the peer to its second, and back when it goes.
class Pinned {
 public:
  explicit Pinned(pid_t peer) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    pin(0, 0);
    if (peer > 0) pin(peer, 1);
  }
  ~Pinned() { sched_setaffinity(0, sizeof saved_, &saved_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  cpu_set_t saved_;
};

// Starts the peer program with `arguments`; `peer` kills and reaps it when it goes.
bool start_peer(vqwin::testing::ApiChild& peer, const std::string& arguments) {
  std::u16string application = vqwin::windows_path(SEMAPHORE_CHILD_PATH);
  return peer.start(application.c_str(), u"semaphore_child " + vqwin::to_utf16(arguments));
}

void BM_NamedEvent_RoundTrip(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, u"vq-bench-ping");
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, u"vq-bench-pong");
  {
    vqwin::testing::ApiChild peer;
    if (!start_peer(peer, "event-pong vq-bench-ping vq-bench-pong") || !ping || !pong) {
      state.SkipWithError("set-up failed");
    } else {
      Pinned pinned(static_cast<pid_t>(peer.info.dwProcessId));
      // One round first, so the peer is surely up.
      SetEvent(ping);
      WaitForSingleObject(pong, INFINITE);
      for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
      }
    }
  }
  CloseHandle(ping);
  CloseHandle(pong);
}
BENCHMARK(BM_NamedEvent_RoundTrip)->UseRealTime();

long futex(uint32_t* word, int operation, uint32_t value) {
  return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

// Hands the turn over through `word`: bumps it and wakes its sleeper.
void futex_post(uint32_t* word) {
  std::atomic_ref<uint32_t>(*word).fetch_add(1, std::memory_order_release);
  futex(word, FUTEX_WAKE, 1);
}

// Sleeps until `word` moved past `seen`.
void futex_await(uint32_t* word, uint32_t seen) {
  while (std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire) == seen) futex(word, FUTEX_WAIT, seen);
}

void BM_BareFutex_RoundTrip(benchmark::State& state) {
  // Two words in memory both processes share: ping, then pong.
  void* memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    state.SkipWithError("mmap failed");
    return;
  }
  auto* words = static_cast<uint32_t*>(memory);
  constexpr uint32_t kStop = UINT32_MAX;
  {
    vqwin::testing::HostChild peer([words] {
      for (uint32_t seen = 0;; ++seen) {
        futex_await(&words[0], seen);
        if (std::atomic_ref<uint32_t>(words[2]).load() == kStop) return 0;
        futex_post(&words[1]);
      }
    });
    Pinned pinned(peer.pid());
    uint32_t round = 0;
    for (auto _ : state) {
      futex_post(&words[0]);
      futex_await(&words[1], round++);
    }
    std::atomic_ref<uint32_t>(words[2]).store(kStop);
    futex_post(&words[0]);
    peer.wait();
  }
  munmap(memory, 4096);
}
BENCHMARK(BM_BareFutex_RoundTrip)->UseRealTime();

void BM_CrossProcessSemaphore_RoundTrip(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  HANDLE ping = CreateSemaphoreW(nullptr, 0, 1, u"vq-bench-ping");
  HANDLE pong = CreateSemaphoreW(nullptr, 0, 1, u"vq-bench-pong");
  {
    vqwin::testing::ApiChild peer;
    if (!start_peer(peer, "pong vq-bench-ping vq-bench-pong") || !ping || !pong) {
      state.SkipWithError("set-up failed");
    } else {
      Pinned pinned(static_cast<pid_t>(peer.info.dwProcessId));
      // One round first, so the peer is surely up.
      ReleaseSemaphore(ping, 1, nullptr);
      WaitForSingleObject(pong, INFINITE);
      for (auto _ : state) {
        ReleaseSemaphore(ping, 1, nullptr);
        WaitForSingleObject(pong, INFINITE);
      }
    }
  }
  CloseHandle(ping);
  CloseHandle(pong);
}
BENCHMARK(BM_CrossProcessSemaphore_RoundTrip)->UseRealTime();

void BM_Pipe_RoundTrip(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  std::string in = root.path() + "/ping.fifo";
  std::string out = root.path() + "/pong.fifo";
  if (mkfifo(in.c_str(), 0600) != 0 || mkfifo(out.c_str(), 0600) != 0) {
    state.SkipWithError("mkfifo failed");
    return;
  }
  vqwin::testing::ApiChild peer;
  bool up = start_peer(peer, "pipe-pong " + in + " " + out);
  // Opened in the peer's order: its reading end of `in` first.
  int to_peer = up ? open(in.c_str(), O_WRONLY) : -1;
  int from_peer = to_peer >= 0 ? open(out.c_str(), O_RDONLY) : -1;
  if (from_peer < 0) {
    state.SkipWithError("set-up failed");
  } else {
    Pinned pinned(static_cast<pid_t>(peer.info.dwProcessId));
    char byte = 'x';
    for (auto _ : state) {
      if (write(to_peer, &byte, 1) != 1 || read(from_peer, &byte, 1) != 1) {
        state.SkipWithError("pipe broke");
        break;
      }
    }
  }
  if (to_peer >= 0) close(to_peer);
  if (from_peer >= 0) close(from_peer);
}
BENCHMARK(BM_Pipe_RoundTrip)->UseRealTime();

void BM_NamedEvent_SetWithNoWaiter(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"vq-bench-set");
  for (auto _ : state) SetEvent(event);
  CloseHandle(event);
}
BENCHMARK(BM_NamedEvent_SetWithNoWaiter);

void BM_RelaxedAtomicStore(benchmark::State& state) {
  std::atomic<uint32_t> word{0};
  uint32_t value = 0;
  for (auto _ : state) {
    word.store(++value, std::memory_order_relaxed);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RelaxedAtomicStore);

constexpr DWORD kMappingBytes = 64 * 1024;

void BM_NamedMapping_CreateMapUnmapClose(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  HANDLE keeper = CreateEventW(nullptr, FALSE, FALSE, u"vq-bench-keeper");  // keeps the table open
  for (auto _ : state) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingBytes, u"vq-bench-map");
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kMappingBytes) : nullptr;
    if (!view) {
      state.SkipWithError("mapping failed");
      break;
    }
    benchmark::DoNotOptimize(view);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
  }
  CloseHandle(keeper);
}
BENCHMARK(BM_NamedMapping_CreateMapUnmapClose);

void BM_ShmOpen_MapUnmapUnlink(benchmark::State& state) {
  const std::string name = "/vqwin-bench-shm." + std::to_string(getpid());
  for (auto _ : state) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, kMappingBytes) != 0) {
      state.SkipWithError("shm_open failed");
      break;
    }
    void* view = mmap(nullptr, kMappingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    benchmark::DoNotOptimize(view);
    munmap(view, kMappingBytes);
    close(fd);
    shm_unlink(name.c_str());
  }
}
BENCHMARK(BM_ShmOpen_MapUnmapUnlink);

}  // namespace
