// vq::exec::Thread: the runnable's run on a thread of its own, the exit code read on
// the core handle (the stand-in's thread handle) before the Thread object goes, the
// runnable's references and the module's live-thread count.
#include "classlib/sync/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/sync/gate.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/windows.h"

namespace vq::exec {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr DWORD kWaitMs = 30000;

// A runnable whose run calls `body`, recording the thread it ran on.
class Work : public vq::Object, public IRunnable {
 public:
  explicit Work(std::function<int32_t()> body, std::atomic<int>* destroyed = nullptr)
      : m_body(std::move(body)), m_destroyed(destroyed) {}
  ~Work() override {
    if (m_destroyed) ++*m_destroyed;
  }

  // IVQUnknown for both faces: the object's own map and count.
  HRESULT QueryInterface(const IID& iid, void** object) override { return vq::Object::QueryInterface(iid, object); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }

  int32_t run() override {
    m_ranOn = static_cast<uint32_t>(gettid());
    ++m_runs;
    return m_body();
  }

  uint32_t ranOn() const { return m_ranOn; }
  int runs() const { return m_runs; }

 private:
  std::function<int32_t()> m_body;
  std::atomic<int>* m_destroyed;
  std::atomic<uint32_t> m_ranOn{0};
  std::atomic<int> m_runs{0};
};

// The thread's exit code once it has ended, read on the core handle.
DWORD exitCodeOf(const Thread& thread) {
  EXPECT_EQ(WaitForSingleObject(thread.getHandle(), kWaitMs), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeThread(thread.getHandle(), &code));
  return code;
}

TEST(ThreadTest, RunsOnANewThreadAndReportsItsId) {
  Reference<Work> work(new Work([] { return 42; }));
  Thread thread(work.get());
  EXPECT_EQ(thread.getHandle(), VQ_NO_HANDLE);
  EXPECT_EQ(thread.getId(), 0u);
  thread.start();
  EXPECT_NE(thread.getHandle(), VQ_NO_HANDLE);
  EXPECT_EQ(exitCodeOf(thread), 42u);
  EXPECT_EQ(work->runs(), 1);
  EXPECT_EQ(thread.getId(), work->ranOn());
  EXPECT_NE(thread.getId(), static_cast<uint32_t>(gettid()));
}

struct Failure {
  const char* what;
  std::function<int32_t()> body;
  HRESULT exitCode;
};

class ThreadFailureTest : public ::testing::TestWithParam<Failure> {};

TEST_P(ThreadFailureTest, AnExceptionOutOfRunGivesAFailureExitCodeAndReleasesTheRunnable) {
  std::atomic<int> destroyed{0};
  {
    Reference<Work> work(new Work(GetParam().body, &destroyed));
    Thread thread(work.get());
    thread.start();
    EXPECT_EQ(exitCodeOf(thread), static_cast<DWORD>(GetParam().exitCode));
    // The thread's own reference is gone: only the test's and the Thread's are left.
    EXPECT_EQ(work->getRefCount(), 2);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ThreadFailureTest,
    ::testing::Values(
        Failure{"LibraryException", []() -> int32_t { throw ResultException(E_ACCESSDENIED); }, E_ACCESSDENIED},
        Failure{"PlainLibraryException", []() -> int32_t { throw vq::Exception(); }, E_FAIL},
        // An exception whose result is no failure still fails the thread.
        Failure{"SuccessCodedException", []() -> int32_t { throw ResultException(S_FALSE); }, E_FAIL},
        Failure{"StandardException", []() -> int32_t { throw std::runtime_error("run failed"); }, E_FAIL},
        Failure{"AllocationFailure", []() -> int32_t { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        Failure{"AnythingElse", []() -> int32_t { throw 7; }, E_FAIL}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.what); });

TEST(ThreadTest, StartingTwiceThrowsAndLeavesTheRunningThreadAlone) {
  Reference<vq::sync::Gate> go(new vq::sync::Gate());
  Reference<Work> work(new Work([&] {
    go->wait();
    return 5;
  }));
  Thread thread(work.get());
  thread.start();
  VQHANDLE handle = thread.getHandle();
  uint32_t id = thread.getId();
  try {
    thread.start();
    ADD_FAILURE() << "second start";
  } catch (const IllegalStateException& e) {
    EXPECT_EQ(std::u16string(e.getDescription().getData(), e.getDescription().getLength()),
              u"thread already started");
  }
  EXPECT_EQ(thread.getHandle(), handle);
  EXPECT_EQ(thread.getId(), id);
  go->open();
  EXPECT_EQ(exitCodeOf(thread), 5u);
  EXPECT_EQ(work->runs(), 1);
}

TEST(ThreadTest, DestroyingAStartedThreadDoesNotWaitAndTheThreadKeepsItsRunnable) {
  const int32_t before = Thread::getLiveCount();
  std::atomic<int> destroyed{0};
  Reference<vq::sync::Gate> go(new vq::sync::Gate());
  {
    // Fire and forget: the object goes while run is still blocked.
    Thread thread(new Work(
        [go] {
          go->wait();
          return 0;
        },
        &destroyed));
    thread.start();
    EXPECT_EQ(Thread::getLiveCount(), before + 1);
  }
  EXPECT_EQ(destroyed.load(), 0) << "the running thread still holds the runnable";
  EXPECT_EQ(Thread::getLiveCount(), before + 1);
  go->open();
  // The count drops only after the entry released the runnable.
  while (Thread::getLiveCount() != before) Thread::sleep(1);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ThreadTest, TheLiveCountIsDownOnceTheThreadHasEnded) {
  const int32_t before = Thread::getLiveCount();
  Reference<Work> work(new Work([] { return 0; }));
  Thread thread(work.get());
  thread.start();
  EXPECT_EQ(exitCodeOf(thread), 0u);
  EXPECT_EQ(Thread::getLiveCount(), before);
}

TEST(ThreadTest, CancellationUnwindsTheThreadReleasingItsRunnable) {
#if defined(__SANITIZE_ADDRESS__)
  // That tree also runs UndefinedBehaviorSanitizer without recovery, and it takes the
  // barriers' catch of the forced unwind (which the ABI binds to no object) for a null
  // reference. The ThreadSanitizer and plain trees run this case.
  GTEST_SKIP() << "forced unwinding under UndefinedBehaviorSanitizer";
#endif
  const int32_t before = Thread::getLiveCount();
  std::atomic<int> destroyed{0};
  {
    Reference<Work> work(new Work(
        []() -> int32_t {
          pthread_exit(nullptr);  // a forced unwind through run and the barriers
        },
        &destroyed));
    Thread thread(work.get());
    thread.start();
    EXPECT_NE(exitCodeOf(thread), 0u);
    EXPECT_EQ(Thread::getLiveCount(), before);
    EXPECT_EQ(work->getRefCount(), 2);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ThreadTest, CloneIsANewUnstartedThreadOnTheSameRunnable) {
  Reference<Work> work(new Work([] { return 9; }));
  Reference<Thread> thread(new Thread(work.get()));
  thread->start();
  EXPECT_EQ(exitCodeOf(*thread), 9u);
  Reference<Thread> copy(dynamic_cast<Thread*>(thread->clone()));
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_EQ(copy->getHandle(), VQ_NO_HANDLE);
  EXPECT_EQ(work->getRefCount(), 3);
  copy->start();
  EXPECT_EQ(exitCodeOf(*copy), 9u);
  EXPECT_EQ(work->runs(), 2);
}

TEST(ThreadTest, CloneOfASubclassIsNotSupported) {
  class Worker : public Thread {
   public:
    using Thread::Thread;
  };
  Reference<Work> work(new Work([] { return 0; }));
  Worker worker(work.get());
  EXPECT_THROW(delete worker.clone(), CloneNotSupportedException);
}

TEST(ThreadTest, ANullRunnableIsRefused) {
  try {
    Thread thread(nullptr);
    ADD_FAILURE() << "made";
  } catch (const ResultException& e) {
    EXPECT_EQ(e.getResult(), E_POINTER);
  }
}

}  // namespace
}  // namespace vq::exec
