// Core mutexes: named, recursive critical sections, private to the process (the name
// serves diagnostics only). CVQMutexProvider is the one factory of them, made at
// start-up. Reference counted; every operation may be called from any thread and
// acquire blocks.
#pragma once

#include <string>

#include "core/core_ref_counted.h"
#include "core/vq_sync.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/threads.h"

namespace vq::core {

// The calling thread's identifier (gettid), cached per thread on an initial-exec TLS
// slot: every release reads it, so it must cost no call (refreshed in a forked child).
extern __thread uint32_t cached_thread_id __attribute__((tls_model("initial-exec")));
uint32_t load_thread_id();
inline uint32_t current_thread_id() {
  uint32_t id = cached_thread_id;
  return id != 0 ? id : load_thread_id();
}

namespace impl {

class CriticalSection final : public CVQCoreRefCounted {
 public:
  CriticalSection(const char* name, uint32_t flags);
  ~CriticalSection() override;

  virtual VQRESULT acquire() {
    EnterCriticalSection(&section_);
    return 0;
  }
  virtual VQRESULT tryAcquire() { return TryEnterCriticalSection(&section_) ? 0 : E_FAIL; }
  // E_FAIL, changing nothing, when the calling thread does not hold the section:
  // leaving it would corrupt it. The owner field is written by the holder only, so a
  // relaxed read tells the caller whether it is that holder.
  virtual VQRESULT release() {
    HANDLE owner = std::atomic_ref<HANDLE>(section_.OwningThread).load(std::memory_order_relaxed);
    if (owner != reinterpret_cast<HANDLE>(static_cast<uintptr_t>(current_thread_id()))) return E_FAIL;
    LeaveCriticalSection(&section_);
    return 0;
  }
  virtual bool mark() const { return mark_; }
  virtual CRITICAL_SECTION* native() { return &section_; }

 private:
  CRITICAL_SECTION section_;
  bool mark_;
  uint32_t flags_;
  std::string name_;
  uint32_t creation_flags_;
};

}  // namespace impl

class CVQMutex final : public CVQCoreRefCounted {
 public:
  explicit CVQMutex(impl::CriticalSection* section) : section_(section) {}
  ~CVQMutex() override { section_->dropReference(); }

  virtual VQRESULT acquire() { return section_->acquire(); }
  virtual VQRESULT tryAcquire() { return section_->tryAcquire(); }
  virtual VQRESULT release() { return section_->release(); }
  virtual bool mark() const { return section_->mark(); }
  virtual CRITICAL_SECTION* native() { return section_->native(); }

 private:
  impl::CriticalSection* section_;  // one reference, ours
};

class CVQMutexProvider : public CVQCoreRefCounted {
 public:
  // A new mutex holding one reference for the caller.
  virtual VQRESULT create(const char* name, uint32_t flags, CVQMutex** mutex);
};

// Holds a core mutex for a scope.
class MutexLock {
 public:
  explicit MutexLock(CVQMutex* mutex) : mutex_(mutex) { mutex_->acquire(); }
  ~MutexLock() { mutex_->release(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  CVQMutex* mutex_;
};

}  // namespace vq::core
