// The session's start and stop (Active true then false: RovaBeginSession,
// RovaSetSessionOption(h, 6, 0, 0), RovaEndSession) against those bare calls, to the
// same engine stand-in (goal: at most 1.15); LockSession with UnlockSession against
// std::recursive_mutex lock and unlock (goal: at most 1.5). Each pair interleaved in one
// run, reporting both times per round and their ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "backup/api/testing/vcdectl_install.h"
#include "components/rec/session.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace vlrec {
namespace {

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    // A live session of the library's own, as an application has while it works, so
    // that the client keeps its connection between the measured sessions.
    if (RovaBeginSession(&kept, "", "", "") != 0) std::abort();
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  uint32_t kept = 0;
};

World& world() {
  static World* w = new World;
  return *w;
}

void BM_SessionStartStopAgainstBareCalls(benchmark::State& state) {
  world();
  TVlSession* session = vcl::New<TVlSession>(nullptr);
  session->SetSessionName("Bench");
  recmgr::testing::interleaved(
      state, 20, 20,
      [&] {
        session->SetActive(true);
        session->SetActive(false);
        return 0;
      },
      [] {
        int32_t handle = 0;
        int32_t failed = RovaBeginSession(&handle, "", "", "");
        failed |= RovaSetSessionOption(uint32_t(handle), 6, 0, 0);
        failed |= RovaEndSession(uint32_t(handle));
        return failed;
      });
  vcl::Free(session);
}
BENCHMARK(BM_SessionStartStopAgainstBareCalls)->Iterations(10)->Unit(benchmark::kMicrosecond);

void BM_SessionLockAgainstRecursiveMutex(benchmark::State& state) {
  TVlSession* session = vcl::New<TVlSession>(nullptr);
  session->SetSessionName("BenchLock");
  std::recursive_mutex mutex;
  recmgr::testing::interleaved(
      state, 100, 1000,
      [&] {
        session->LockSession();
        session->UnlockSession();
        return 0;
      },
      [&] {
        mutex.lock();
        mutex.unlock();
        return 0;
      });
  vcl::Free(session);
}
BENCHMARK(BM_SessionLockAgainstRecursiveMutex)->Iterations(20);

}  // namespace
}  // namespace vlrec
