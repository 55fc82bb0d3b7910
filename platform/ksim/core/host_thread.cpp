/*
 * Pairs a kernel thread with the host thread that runs its body, and waits for the thread when
 * joined or destroyed.
 */
#include "platform/ksim/core/host_thread.h"

#include <utility>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/dispatcher.h"

namespace ksim {

HostThread::HostThread(std::string name, std::function<void()> body, const Process* process) {
  KernelContext& kernel = Kernel();
  thread_ = kernel.threads.Create(std::move(name), process ? process : &kernel.system_process, false);
  try {
    host_ = std::thread([thread = thread_, body = std::move(body)] { Kernel().threads.Run(thread, body); });
  } catch (...) {
    // No host thread will run the body, so the kernel thread made above has to be finished here.
    kernel.threads.Finish(thread_);
    throw;
  }
}

HostThread::~HostThread() { Join(); }

void HostThread::Join() {
  if (!host_.joinable()) return;
  if (CurrentThreadIfRegistered()) KeWaitForSingleObject(object(), Executive, KernelMode, FALSE, nullptr);
  host_.join();
}

PVOID HostThread::object() const { return thread_->object(); }

}  // namespace ksim
