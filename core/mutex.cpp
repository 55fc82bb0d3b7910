#include "core/mutex.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vq::core {

uint32_t current_thread_id() {
  thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

namespace impl {

CriticalSection::CriticalSection(const char* name, uint32_t flags)
    : mark_((flags & VQ_MUTEX_MARK) != 0), flags_(flags), name_(name ? name : "") {
  InitializeCriticalSectionAndSpinCount(&section_, (flags & VQ_MUTEX_SPIN) ? 4000 : 0);
}

CriticalSection::~CriticalSection() { DeleteCriticalSection(&section_); }

VQRESULT CriticalSection::acquire() {
  EnterCriticalSection(&section_);
  if (depth_++ == 0) owner_.store(current_thread_id(), std::memory_order_relaxed);
  return 0;
}

VQRESULT CriticalSection::tryAcquire() {
  if (!TryEnterCriticalSection(&section_)) return E_FAIL;
  if (depth_++ == 0) owner_.store(current_thread_id(), std::memory_order_relaxed);
  return 0;
}

VQRESULT CriticalSection::release() {
  if (owner_.load(std::memory_order_relaxed) != current_thread_id()) return E_FAIL;
  if (--depth_ == 0) owner_.store(0, std::memory_order_relaxed);
  LeaveCriticalSection(&section_);
  return 0;
}

}  // namespace impl

VQRESULT CVQMutexProvider::create(const char* name, uint32_t flags, CVQMutex** mutex) {
  auto* section = new impl::CriticalSection(name, flags);
  try {
    *mutex = new CVQMutex(section);
  } catch (...) {
    section->dropReference();
    throw;
  }
  return 0;
}

}  // namespace vq::core
