#include "core/rw_lock.h"

#include <algorithm>

#include "core/core_state.h"
#include "core/vq_sync.h"

namespace vq::core {
namespace {

// Room in the reader table at creation: a write release never needs more than one
// pair, so it never allocates.
constexpr size_t kInitialReaders = 8;

// A core mutex taken by a try-acquire, released at the end of the scope.
class TryLock {
 public:
  explicit TryLock(CVQMutex* mutex) : mutex_(mutex->tryAcquire() == 0 ? mutex : nullptr) {}
  ~TryLock() {
    if (mutex_) mutex_->release();
  }
  TryLock(const TryLock&) = delete;
  TryLock& operator=(const TryLock&) = delete;
  explicit operator bool() const { return mutex_ != nullptr; }

 private:
  CVQMutex* mutex_;
};

CVQMutex* make_mutex(const std::string& name) {
  CVQMutex* mutex = nullptr;
  check(mutex_provider().create(name.c_str(), 0, &mutex));
  return mutex;
}

}  // namespace

CVQRWLockImpl::CVQRWLockImpl(const char* name, uint32_t flags) : name_(name ? name : ""), flags_(flags) {
  try {
    check(VQGateCreate((name_ + "::CVQRWLockImpl::m_writerGate").c_str(), 0, &writer_gate_));
    readers_.reserve(kInitialReaders);
    lock_ = make_mutex(name_ + "::CVQRWLockImpl::m_lock");
    table_lock_ = make_mutex(name_ + "::CVQRWLockImpl::m_arrayLock");
    check(VQGateOpen(writer_gate_));
  } catch (...) {
    destroy_parts();
    throw;
  }
}

CVQRWLockImpl::~CVQRWLockImpl() { destroy_parts(); }

void CVQRWLockImpl::destroy_parts() noexcept {
  if (table_lock_) table_lock_->dropReference();
  if (lock_) lock_->dropReference();
  table_lock_ = lock_ = nullptr;
  if (writer_gate_ != VQ_NO_HANDLE) VQGateDestroy(writer_gate_);
  writer_gate_ = nullptr;
}

CVQRWLockImpl::Reader* CVQRWLockImpl::find_reader(uint32_t thread) {
  auto it = std::find_if(readers_.begin(), readers_.end(), [&](const Reader& r) { return r.thread == thread; });
  return it == readers_.end() ? nullptr : &*it;
}

bool CVQRWLockImpl::readers_at_most(uint32_t thread) const {
  return readers_.empty() || (readers_.size() == 1 && readers_.front().thread == thread);
}

void CVQRWLockImpl::remove_reader(uint32_t thread) {
  std::erase_if(readers_, [&](const Reader& r) { return r.thread == thread; });
}

void CVQRWLockImpl::register_reader(uint32_t thread) {
  // Holding the lock mutex in write mode means being the writer.
  if (writer_.load(std::memory_order_relaxed) == thread) {
    ++saved_count_;
    return;
  }
  readers_.push_back({thread, 1});
  if (count_.fetch_add(1) == 0) {
    VQRESULT closed = VQGateClose(writer_gate_);
    if (closed < 0) {
      count_.fetch_sub(1);
      readers_.pop_back();
      throw EVQCoreException(closed);
    }
  }
}

void CVQRWLockImpl::give_up_writing() noexcept {
  {
    // A read release after our last look may have opened the gate for us: close it
    // again while others read, or the next writer would pass it under their reads.
    MutexLock table(table_lock_);
    pending_writer_.store(0);
    if (!readers_.empty()) VQGateClose(writer_gate_);
  }
  lock_->release();
}

VQRESULT CVQRWLockImpl::acquireRead() {
  const uint32_t self = current_thread_id();
  {
    MutexLock table(table_lock_);
    if (Reader* reader = find_reader(self)) {
      if (writer_.load(std::memory_order_relaxed) == self) {
        ++saved_count_;
      } else {
        count_.fetch_add(1);
        ++reader->count;
      }
      return 0;
    }
  }
  // Waits while a writer holds or waits for the lock.
  MutexLock lock(lock_);
  MutexLock table(table_lock_);
  register_reader(self);
  return 0;
}

VQRESULT CVQRWLockImpl::tryAcquireRead() {
  const uint32_t self = current_thread_id();
  {
    TryLock table(table_lock_);
    if (!table) return E_FAIL;
    if (Reader* reader = find_reader(self)) {
      if (writer_.load(std::memory_order_relaxed) == self) {
        ++saved_count_;
      } else {
        count_.fetch_add(1);
        ++reader->count;
      }
      return 0;
    }
  }
  TryLock lock(lock_);
  if (!lock) return E_FAIL;
  TryLock table(table_lock_);
  if (!table) return E_FAIL;
  register_reader(self);
  return 0;
}

VQRESULT CVQRWLockImpl::acquireWrite() {
  const uint32_t self = current_thread_id();
  lock_->acquire();
  if (writer_.load(std::memory_order_relaxed) != self) {
    try {
      pending_writer_.store(self);
      bool alone;
      {
        MutexLock table(table_lock_);
        alone = readers_at_most(self);
      }
      if (!alone) check(VQGateWait(writer_gate_));
      saved_count_ = count_.exchange(0);
      pending_writer_.store(0);
      writer_.store(self, std::memory_order_relaxed);
      write_mode_.store(true);
    } catch (...) {
      give_up_writing();
      throw;
    }
  }
  count_.fetch_add(1);
  // The lock mutex stays held until the matching release.
  return 0;
}

VQRESULT CVQRWLockImpl::tryAcquireWrite() {
  const uint32_t self = current_thread_id();
  if (lock_->tryAcquire() != 0) return E_FAIL;
  if (writer_.load(std::memory_order_relaxed) == self) {
    count_.fetch_add(1);
    return 0;
  }
  if (table_lock_->tryAcquire() != 0) {
    lock_->release();
    return E_FAIL;
  }
  // Pending only once the table mutex is held: a read release that sees a pending
  // writer may open the gate for it, and a writer that gave up must be able to take
  // that back (below).
  pending_writer_.store(self);
  bool alone = readers_at_most(self);
  table_lock_->release();
  if (alone || VQGateTryWait(writer_gate_) == 0) {
    saved_count_ = count_.exchange(1);
    writer_.store(self, std::memory_order_relaxed);
    write_mode_.store(true);
    pending_writer_.store(0);
    return 0;
  }
  give_up_writing();
  return E_FAIL;
}

VQRESULT CVQRWLockImpl::releaseRead() {
  const uint32_t self = current_thread_id();
  if (writer_.load(std::memory_order_relaxed) == self) {
    if (saved_count_ <= 0) return E_FAIL;
    --saved_count_;
    return 0;
  }
  // Another thread's write hold: nobody else reads now.
  if (write_mode_.load()) return E_FAIL;
  MutexLock table(table_lock_);
  Reader* reader = find_reader(self);
  if (!reader) return E_FAIL;
  if (--reader->count == 0) remove_reader(self);
  const int32_t left = count_.fetch_sub(1) - 1;
  const uint32_t pending = pending_writer_.load();
  if (left == 0 || (pending != 0 && readers_at_most(pending))) check(VQGateOpen(writer_gate_));
  return 0;
}

VQRESULT CVQRWLockImpl::releaseWrite() {
  const uint32_t self = current_thread_id();
  if (!write_mode_.load() || writer_.load(std::memory_order_relaxed) != self) return E_FAIL;
  const int32_t left = count_.fetch_sub(1) - 1;
  if (left > 0) {
    lock_->release();
    return 0;
  }
  if (left < 0) {  // cannot happen while this thread writes; leave the count as it was
    count_.fetch_add(1);
    return E_FAIL;
  }
  const int32_t saved = saved_count_;
  count_.exchange(saved);
  {
    MutexLock table(table_lock_);
    if (saved > 0) {
      if (Reader* reader = find_reader(self)) {
        reader->count = static_cast<uint32_t>(saved);
      } else {
        readers_.push_back({self, static_cast<uint32_t>(saved)});  // within the reserved room
      }
      // Closed also when the thread read before: the gate may have been opened for it
      // while it waited to write, and its reads must keep the next writer out.
      VQGateClose(writer_gate_);
    } else {
      remove_reader(self);
    }
  }
  saved_count_ = 0;
  write_mode_.store(false);
  writer_.store(0, std::memory_order_relaxed);
  lock_->release();
  return 0;
}

}  // namespace vq::core

namespace {

using vq::core::CVQRWLockImpl;
using vq::core::EVQCoreException;
using vq::core::guarded;

CVQRWLockImpl* lock_of(VQHANDLE handle) {
  if (!handle || handle == VQ_NO_HANDLE) throw EVQCoreException(E_HANDLE);
  return static_cast<CVQRWLockImpl*>(handle);
}

}  // namespace

VQRESULT VQRWLockCreate(const char* name, uint32_t flags, VQHANDLE* lock) {
  return guarded([&]() -> VQRESULT {
    if (!lock) return E_INVALIDARG;
    *lock = VQ_NO_HANDLE;
    *lock = new CVQRWLockImpl(name, flags);
    return 0;
  });
}

VQRESULT VQRWLockAcquireRead(VQHANDLE lock) {
  return guarded([&] { return lock_of(lock)->acquireRead(); });
}

VQRESULT VQRWLockAcquireWrite(VQHANDLE lock) {
  return guarded([&] { return lock_of(lock)->acquireWrite(); });
}

VQRESULT VQRWLockTryAcquireRead(VQHANDLE lock) {
  return guarded([&] { return lock_of(lock)->tryAcquireRead(); });
}

VQRESULT VQRWLockTryAcquireWrite(VQHANDLE lock) {
  return guarded([&] { return lock_of(lock)->tryAcquireWrite(); });
}

VQRESULT VQRWLockReleaseRead(VQHANDLE lock) {
  return guarded([&] { return lock_of(lock)->releaseRead(); });
}

VQRESULT VQRWLockReleaseWrite(VQHANDLE lock) {
  return guarded([&] { return lock_of(lock)->releaseWrite(); });
}

VQRESULT VQRWLockDestroy(VQHANDLE lock) {
  return guarded([&]() -> VQRESULT {
    if (!lock) return 0;
    delete lock_of(lock);
    return 0;
  });
}
