// Release-to-wake round trip between two processes: a named (cross-process) semaphore
// pair against a pipe ping-pong between the same two programs (the goal: faster than
// the pipe). The peer is testing/semaphore_child.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>

#include "platform/win32/handle_table.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace {

// Starts the peer program with `arguments`; `peer` kills and reaps it when it goes.
bool start_peer(vqwin::testing::ApiChild& peer, const std::string& arguments) {
  std::u16string application = vqwin::windows_path(SEMAPHORE_CHILD_PATH);
  return peer.start(application.c_str(), u"semaphore_child " + vqwin::to_utf16(arguments));
}

void BM_CrossProcessSemaphore_RoundTrip(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  HANDLE ping = CreateSemaphoreW(nullptr, 0, 1, u"vq-bench-ping");
  HANDLE pong = CreateSemaphoreW(nullptr, 0, 1, u"vq-bench-pong");
  {
    vqwin::testing::ApiChild peer;
    if (!start_peer(peer, "pong vq-bench-ping vq-bench-pong") || !ping || !pong) {
      state.SkipWithError("set-up failed");
    } else {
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

}  // namespace
