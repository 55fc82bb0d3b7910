#include "core/vq_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/win32/windows.h"

namespace {

constexpr DWORD kWaitMs = 10000;

struct Work {
  std::atomic<uint32_t> seen_id{0};
  std::atomic<int> runs{0};
  VQRESULT answer = 0;
};

VQRESULT record_and_answer(void* argument) {
  auto* work = static_cast<Work*>(argument);
  work->seen_id = GetCurrentThreadId();
  ++work->runs;
  return work->answer;
}

VQRESULT throw_something(void*) { throw std::runtime_error("escapes the entry"); }

DWORD exit_code_after_end(VQHANDLE thread) {
  EXPECT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

TEST(CoreThreadTest, RunsTheEntryWithItsArgumentAndReportsItsIdentity) {
  Work work;
  work.answer = 42;
  VQHANDLE thread = VQ_NO_HANDLE;
  uint32_t id = 0;
  ASSERT_EQ(VQThreadCreate(record_and_answer, &work, nullptr, 0, &thread, &id), 0);
  ASSERT_NE(thread, VQ_NO_HANDLE);
  EXPECT_EQ(exit_code_after_end(thread), 42u);
  EXPECT_EQ(work.runs, 1);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(id, work.seen_id);  // known to the creator before the thread ran
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(VQThreadDetach(thread), 0);
}

TEST(CoreThreadTest, AnExceptionEndsOnlyTheThreadWithEFail) {
  VQHANDLE thread = VQ_NO_HANDLE;
  ASSERT_EQ(VQThreadCreate(throw_something, nullptr, "named", 0, &thread, nullptr), 0);
  EXPECT_EQ(exit_code_after_end(thread), static_cast<DWORD>(E_FAIL));
  EXPECT_EQ(VQThreadDetach(thread), 0);
}

TEST(CoreThreadTest, ADetachedThreadRunsOn) {
  // Atomics only: the thread's last touch of the gate is its final store, so the
  // test may end as soon as it sees that store.
  struct Gate {
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
  } gate;
  auto entry = [](void* argument) -> VQRESULT {
    auto* g = static_cast<Gate*>(argument);
    while (!g->go) Sleep(1);
    g->done = 7;
    return 0;
  };
  VQHANDLE thread = VQ_NO_HANDLE;
  ASSERT_EQ(VQThreadCreate(entry, &gate, nullptr, 0, &thread, nullptr), 0);
  EXPECT_EQ(VQThreadDetach(thread), 0);
  EXPECT_EQ(VQThreadDetach(thread), E_HANDLE);  // the handle is gone, not the thread
  gate.go = true;
  for (DWORD waited = 0; gate.done == 0 && waited < kWaitMs; ++waited) Sleep(1);
  EXPECT_EQ(gate.done, 7);
  // Should the thread never have run, it must not find the gate gone: wait for it.
  while (gate.done == 0) Sleep(1);
}

TEST(CoreThreadTest, ManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  Work work;
  std::vector<VQHANDLE> threads(kThreads, VQ_NO_HANDLE);
  for (auto& thread : threads) ASSERT_EQ(VQThreadCreate(record_and_answer, &work, nullptr, 0, &thread, nullptr), 0);
  for (auto thread : threads) {
    EXPECT_EQ(exit_code_after_end(thread), 0u);
    EXPECT_EQ(VQThreadDetach(thread), 0);
  }
  EXPECT_EQ(work.runs, kThreads);
}

TEST(CoreThreadTest, BadArgumentsStartNothing) {
  Work work;
  VQHANDLE thread = nullptr;
  EXPECT_EQ(VQThreadCreate(nullptr, &work, nullptr, 0, &thread, nullptr), E_INVALIDARG);
  EXPECT_EQ(thread, VQ_NO_HANDLE);
  EXPECT_EQ(VQThreadCreate(record_and_answer, &work, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
  // Nothing here resumes a suspended thread, so none is made.
  thread = nullptr;
  EXPECT_LT(VQThreadCreate(record_and_answer, &work, nullptr, CREATE_SUSPENDED, &thread, nullptr), 0);
  EXPECT_EQ(thread, VQ_NO_HANDLE);
  EXPECT_EQ(work.runs, 0);
  EXPECT_EQ(VQThreadDetach(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQThreadDetach(nullptr), E_HANDLE);
}

}  // namespace
