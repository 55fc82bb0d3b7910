/*
 * Loads the cached thread identifier that a mutex release compares with the section's owner, and
 * builds each core mutex as a CVQMutex over a new critical section.
 */
#include "core/mutex.h"

#include <pthread.h>

namespace vq::core {

__thread uint32_t cached_thread_id = 0;

namespace {
// fork copies the parent thread's cached identifier into the child; zero makes the next
// current_thread_id load the child's own.
void forget_thread_id_in_child() { cached_thread_id = 0; }
}  // namespace

uint32_t load_thread_id() {
  static const int at_fork_registered = pthread_atfork(nullptr, nullptr, forget_thread_id_in_child);
  (void)at_fork_registered;
  cached_thread_id = GetCurrentThreadId();
  return cached_thread_id;
}

namespace impl {

CriticalSection::CriticalSection(const char* name, uint32_t flags)
    : mark_((flags & VQ_MUTEX_MARK) != 0), flags_(flags), name_(name ? name : ""), creation_flags_(flags) {
  InitializeCriticalSectionAndSpinCount(&section_, (flags & VQ_MUTEX_SPIN) ? 4000 : 0);
}

CriticalSection::~CriticalSection() { DeleteCriticalSection(&section_); }

}  // namespace impl

VQRESULT CVQMutexProvider::create(const char* name, uint32_t flags, CVQMutex** mutex) {
  auto* section = new impl::CriticalSection(name, flags);
  try {
    *mutex = new CVQMutex(section);
  } catch (...) {
    // No CVQMutex took over the section's reference, so it is dropped here.
    section->dropReference();
    throw;
  }
  return 0;
}

}  // namespace vq::core
