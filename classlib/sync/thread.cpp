#include "classlib/sync/thread.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <typeinfo>

#include "classlib/com_barrier.h"
#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/sync/handle_detail.h"
#include "core/vq_thread.h"

namespace vq::exec {

namespace {

// Threads started by this module whose entry has not ended (see getLiveCount).
std::atomic<int32_t> g_liveThreads{0};

// Lowers the live count as the entry returns, after everything else the entry holds
// has gone (it is the entry's first local, so it is destroyed last), also while
// cancellation unwinds the thread.
class LiveThreadMark {
 public:
  LiveThreadMark() = default;
  LiveThreadMark(const LiveThreadMark&) = delete;
  LiveThreadMark& operator=(const LiveThreadMark&) = delete;
  ~LiveThreadMark() { g_liveThreads.fetch_sub(1, std::memory_order_acq_rel); }
};

// run's answer, or a failure code for whatever left it: a failing run must never read
// as success to whoever looks at the exit code.
int32_t runToExitCode(IRunnable& runnable) {
  int32_t answer = 0;
  bool answered = false;
  HRESULT caught = comBarrier([&] {
    answer = runnable.run();
    answered = true;
  });
  if (answered) return answer;
  return caught < 0 ? caught : E_FAIL;
}

// The new thread's entry; `argument` is the reference that start took for it.
VQRESULT threadEntry(void* argument) {
  LiveThreadMark mark;
  Reference<IRunnable> runnable;
  runnable.attach(static_cast<IRunnable*>(argument));
  return runToExitCode(*runnable);
}

}  // namespace

Thread::Thread(IRunnable* runnable) : Thread(runnable, 0) {}

Thread::Thread(IRunnable* runnable, uint32_t creationFlags) : m_runnable(runnable), m_creationFlags(creationFlags) {
  if (runnable == nullptr) throw ResultException(E_POINTER);
}

Thread::~Thread() { sync::detail::releaseHandleQuietly(&VQThreadDetach, m_handle, "VQThreadDetach"); }

Object* Thread::clone() const {
  if (typeid(*this) != typeid(Thread)) throw CloneNotSupportedException();
  return new Thread(m_runnable.get(), m_creationFlags);
}

void Thread::start() {
  if (m_handle != VQ_NO_HANDLE) throw IllegalStateException(String(u"thread already started"));
  // The new thread's own reference, and its place in the live count, exist before it
  // can run; both go back here when no thread was made.
  IRunnable* runnable = m_runnable.get();
  runnable->AddRef();
  g_liveThreads.fetch_add(1, std::memory_order_acq_rel);
  VQRESULT result = VQThreadCreate(&threadEntry, runnable, nullptr, m_creationFlags, &m_handle, &m_id);
  if (result < 0) {
    g_liveThreads.fetch_sub(1, std::memory_order_acq_rel);
    runnable->Release();
    throw ResultException(result, String(u"thread creation failed"));
  }
}

void Thread::sleep(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int32_t Thread::getLiveCount() { return g_liveThreads.load(std::memory_order_acquire); }

}  // namespace vq::exec
