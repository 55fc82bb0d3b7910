// Helper program of the cross-process tests and benchmarks of the named objects. It works
// on the named objects of the stand-in root it inherits (KORDB_ROOT). Modes:
//   release NAME          open NAME, release one unit, close, exit 0
//   take NAME READY       open NAME, take one unit, release READY, then sleep until killed
//   hold NAME READY       open NAME, release READY, then sleep until killed
//   pong PING PONG        for ever: take a unit of PING, release one of PONG
//   pipe-pong IN OUT      for ever: read a byte from fifo IN, write it to fifo OUT (ends at EOF)
//   mutex-create NAME     create mutex NAME asking for ownership; exit 0 when it made it
//                         and owns it, 1 when it joined an existing one without owning it
//   mutex-own NAME READY  create mutex NAME without ownership, take it, release READY,
//                         then sleep until killed
//   event-waits NAME THREADS MS
//                         open event NAME; THREADS threads each wait on it for up to MS
//                         ms; exit with the number of waits that passed
//   event-pong PING PONG  for ever: wait on event PING, set event PONG
//   mapping-write NAME OFFSET
//                         open mapping NAME, map all of it; exit 1 unless it reads as
//                         zeros, else write 0x5A at OFFSET and exit 0
//   mapping-hold NAME READY
//                         open mapping NAME, map a view, close the handle, release READY,
//                         then sleep until killed
//   stress PREFIX ROUNDS  the far side of the stress test (stress_side.h)
// Exit codes: 0 done, 2 bad arguments, 3 + the step that failed (last error on stderr).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/events.h"
#include "platform/win32/file_mappings.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/mutexes.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/testing/stress_side.h"
#include "platform/win32/threads.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace {

int fail(int step, const char* what) {
  std::fprintf(stderr, "semaphore_child: %s failed, error %u\n", what, static_cast<unsigned>(GetLastError()));
  return 3 + step;
}

HANDLE open_named(const char* name) {
  std::u16string wide = vqwin::to_utf16(name);
  return OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, wide.c_str());
}

int pipe_pong(const char* in_path, const char* out_path) {
  int in = open(in_path, O_RDONLY);
  int out = open(out_path, O_WRONLY);
  if (in < 0 || out < 0) return fail(0, "open fifo");
  char byte;
  while (read(in, &byte, 1) == 1) {
    if (write(out, &byte, 1) != 1) return fail(1, "write fifo");
  }
  return 0;
}

int mutex_create(const char* name) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
  if (!mutex) return fail(0, "CreateMutexA");
  const DWORD created = GetLastError();
  SetLastError(0);
  const bool released = ReleaseMutex(mutex);
  const DWORD release_error = GetLastError();
  if (created == 0 && released) return 0;
  if (created == ERROR_ALREADY_EXISTS && !released && release_error == ERROR_NOT_OWNER) return 1;
  std::fprintf(stderr, "semaphore_child: create answered %u, release %d (%u)\n", static_cast<unsigned>(created),
               released ? 1 : 0, static_cast<unsigned>(release_error));
  return 3;
}

int mutex_own(const char* name, const char* ready) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex) return fail(0, "CreateMutexA");
  DWORD taken = WaitForSingleObject(mutex, INFINITE);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return fail(1, "WaitForSingleObject");
  if (!ReleaseSemaphore(open_named(ready), 1, nullptr)) return fail(2, "ReleaseSemaphore (ready)");
  Sleep(INFINITE);
  return 0;
}

int event_waits(const char* name, int threads, DWORD milliseconds) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (!event) return fail(0, "OpenEventA");
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < threads; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0) ++passed;
    });
  }
  for (std::thread& waiter : waiters) waiter.join();
  return passed;
}

int event_pong(const char* ping_name, const char* pong_name) {
  HANDLE ping = OpenEventA(SYNCHRONIZE, FALSE, ping_name);
  HANDLE pong = OpenEventA(EVENT_MODIFY_STATE, FALSE, pong_name);
  if (!ping || !pong) return fail(0, "OpenEventA");
  for (;;) {
    if (WaitForSingleObject(ping, INFINITE) != WAIT_OBJECT_0) return fail(1, "WaitForSingleObject");
    if (!SetEvent(pong)) return fail(2, "SetEvent");
  }
}

int mapping_write(const char* name, size_t offset) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!mapping) return fail(0, "OpenFileMappingA");
  auto* bytes = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!bytes) return fail(1, "MapViewOfFile");
  for (size_t i = 0; i <= offset; ++i) {
    if (bytes[i] != 0) return 1;
  }
  bytes[offset] = 0x5A;
  UnmapViewOfFile(bytes);
  CloseHandle(mapping);
  return 0;
}

int mapping_hold(const char* name, const char* ready) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!mapping) return fail(0, "OpenFileMappingA");
  if (!MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) return fail(1, "MapViewOfFile");
  CloseHandle(mapping);
  if (!ReleaseSemaphore(open_named(ready), 1, nullptr)) return fail(2, "ReleaseSemaphore (ready)");
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "pipe-pong" && argc == 4) return pipe_pong(argv[2], argv[3]);
  if (mode == "mutex-create" && argc == 3) return mutex_create(argv[2]);
  if (mode == "mutex-own" && argc == 4) return mutex_own(argv[2], argv[3]);
  if (mode == "event-waits" && argc == 5) return event_waits(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "event-pong" && argc == 4) return event_pong(argv[2], argv[3]);
  if (mode == "mapping-write" && argc == 4) return mapping_write(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (mode == "mapping-hold" && argc == 4) return mapping_hold(argv[2], argv[3]);
  if (mode == "stress" && argc == 4) {
    return vqwin::testing::run_stress_side(argv[2], std::atoi(argv[3]), false).fault.empty() ? 0 : 3;
  }

  HANDLE semaphore = open_named(argv[2]);
  if (!semaphore) return fail(0, "OpenSemaphoreW");
  if (mode == "release") {
    if (!ReleaseSemaphore(semaphore, 1, nullptr)) return fail(1, "ReleaseSemaphore");
    CloseHandle(semaphore);
    return 0;
  }
  if (argc != 4) return 2;
  HANDLE other = open_named(argv[3]);
  if (!other) return fail(1, "OpenSemaphoreW (second)");
  if (mode == "pong") {
    for (;;) {
      if (WaitForSingleObject(semaphore, INFINITE) != WAIT_OBJECT_0) return fail(2, "WaitForSingleObject");
      if (!ReleaseSemaphore(other, 1, nullptr)) return fail(3, "ReleaseSemaphore");
    }
  }
  if (mode == "take") {
    if (WaitForSingleObject(semaphore, INFINITE) != WAIT_OBJECT_0) return fail(2, "WaitForSingleObject");
  } else if (mode != "hold") {
    return 2;
  }
  if (!ReleaseSemaphore(other, 1, nullptr)) return fail(3, "ReleaseSemaphore (ready)");
  Sleep(INFINITE);
}
