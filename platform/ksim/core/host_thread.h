// ksim::HostThread: a test's helper thread that is a kernel thread from its start.
//
// The kernel thread is made before the host thread starts, so the virtual clock counts
// it from the first instant (a helper that has not called the kernel yet is never
// mistaken for one that waits). Its body may call any kernel function; an exception
// escaping it is recorded by the verifier. Join waits through the kernel when the
// joining thread is a kernel thread, so the virtual clock sees that wait too. Make and
// join helpers while their machine runs.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/ksim/core/process.h"
#include "platform/ksim/kernel_types.h"

namespace ksim {

class KsimThread;

class KSIM_EXPORT HostThread {
 public:
  // `process`: whom the thread acts for (none: the System process).
  HostThread(std::string name, std::function<void()> body, const Process* process = nullptr);
  ~HostThread();
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  void Join();
  // The thread object, signalled when the thread ends (for KeWaitForSingleObject).
  PVOID object() const;

 private:
  KsimThread* thread_;
  std::thread host_;
};

}  // namespace ksim
