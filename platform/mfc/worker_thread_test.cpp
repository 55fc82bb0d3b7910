/*
 * Checks the worker count, the bounded wait, the exception barrier and the null procedure. The
 * count belongs to the whole process, so a worker left running by one test would show in the next.
 * Workers held by the release flag keep the count steady while it is read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "platform/mfc/worker_thread.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> release{false};
std::atomic<int> ran{0};

UINT WaitForRelease(LPVOID parameter) {
  ++*static_cast<std::atomic<int>*>(parameter);
  while (!release) std::this_thread::sleep_for(1ms);
  return 0;
}

UINT Throw(LPVOID) { throw std::runtime_error("worker failed on purpose"); }

TEST(WorkerThreads, TheyAreCountedAndTheBoundedWaitGivesUp) {
  ASSERT_TRUE(vqmfc::wait_for_worker_threads(10s));
  release = false;
  ASSERT_NE(AfxBeginThread(WaitForRelease, &ran), nullptr);
  ASSERT_NE(AfxBeginThread(WaitForRelease, &ran), nullptr);
  // AfxBeginThread itself raises the count, so 2 holds even if neither worker has been scheduled
  // yet.
  EXPECT_EQ(vqmfc::live_worker_threads(), 2);
  EXPECT_FALSE(vqmfc::wait_for_worker_threads(20ms));
  release = true;
  EXPECT_TRUE(vqmfc::wait_for_worker_threads(10s));
  EXPECT_EQ(vqmfc::live_worker_threads(), 0);
  // Each worker adds to ran before it leaves the count, so at zero live workers the sum is final.
  EXPECT_EQ(ran, 2);
}

TEST(WorkerThreads, AnExceptionStopsAtTheThreadsBarrier) {
  ::testing::internal::CaptureStderr();
  ASSERT_NE(AfxBeginThread(Throw, nullptr), nullptr);
  // The barrier writes its message before the count drops, so the captured text is complete after
  // this wait.
  ASSERT_TRUE(vqmfc::wait_for_worker_threads(10s));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("worker failed on purpose"), std::string::npos) << err;
}

TEST(WorkerThreads, ANullProcStartsNothing) {
  EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
  EXPECT_EQ(vqmfc::live_worker_threads(), 0);
}

}  // namespace
