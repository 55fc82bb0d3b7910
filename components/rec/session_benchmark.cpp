// The session's start and stop against the bare library calls it makes, and the
// session lock against std::recursive_mutex, each pair interleaved in one run.
#include <benchmark/benchmark.h>

#include <mutex>

#include "components/rec/session.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace vlrec {
namespace {

void BM_SessionStartStop(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  TVlSession* session = vcl::New<TVlSession>(nullptr);
  session->SetSessionName("Bench");
  session->SetSQLHourGlass(false);
  recmgr::testing::interleaved(
      state, 20, 50,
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
BENCHMARK(BM_SessionStartStop)->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_SessionLock(benchmark::State& state) {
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
BENCHMARK(BM_SessionLock)->Iterations(20);

}  // namespace
}  // namespace vlrec
