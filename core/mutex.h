// Core mutexes: named, recursive critical sections, private to the process (the name
// serves diagnostics only). CVQMutexProvider is the one factory of them, made at
// start-up. Reference counted; every operation may be called from any thread and
// acquire blocks.
#pragma once

#include <string>

#include "core/core_ref_counted.h"
#include "core/vq_sync.h"
#include "platform/win32/critical_section.h"

namespace vq::core {
namespace impl {

class CriticalSection : public CVQCoreRefCounted {
 public:
  CriticalSection(const char* name, uint32_t flags);
  ~CriticalSection() override;

  virtual VQRESULT acquire();
  virtual VQRESULT tryAcquire();
  // E_FAIL, changing nothing, when the calling thread does not hold the section.
  virtual VQRESULT release();
  virtual bool mark() const { return mark_; }
  virtual CRITICAL_SECTION* native() { return &section_; }

 private:
  CRITICAL_SECTION section_;
  bool mark_;
  uint32_t flags_;
  std::string name_;
  // Owner and depth let release refuse a thread that does not hold the section.
  std::atomic<uint32_t> owner_{0};
  uint32_t depth_ = 0;  // changed only by the owner
};

}  // namespace impl

class CVQMutex : public CVQCoreRefCounted {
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

// The calling thread's identifier (gettid), cached per thread.
uint32_t current_thread_id();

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
