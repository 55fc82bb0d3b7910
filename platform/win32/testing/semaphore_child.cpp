// Helper program of the cross-process semaphore tests and benchmark. It works on the
// named semaphores of the stand-in root it inherits (KORDB_ROOT). Modes:
//   release NAME          open NAME, release one unit, close, exit 0
//   take NAME READY       open NAME, take one unit, release READY, then sleep until killed
//   hold NAME READY       open NAME, release READY, then sleep until killed
//   pong PING PONG        for ever: take a unit of PING, release one of PONG
//   pipe-pong IN OUT      for ever: read a byte from fifo IN, write it to fifo OUT (ends at EOF)
// Exit codes: 0 done, 2 bad arguments, 3 + the step that failed (last error on stderr).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/handle_table.h"
#include "platform/win32/semaphores.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "pipe-pong" && argc == 4) return pipe_pong(argv[2], argv[3]);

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
