// CVQRWLockImpl: the core's reader/writer lock, recursive for readers and writers.
//
// Readers are counted per thread in a small table; a thread that already reads never
// waits, even behind a waiting writer. A writer takes the lock mutex for its whole
// hold (so new readers and other writers queue behind it) and waits on the writer
// gate until no other thread reads. A thread that is the only reader may take the
// write lock; its reads are kept aside meanwhile and given back when its last write
// hold is released. The writer's thread is recorded: releases by any other thread
// during a write hold answer E_FAIL and change nothing.
//
// The lock owns its two core mutexes and its gate. Thread-safe; the acquire calls
// block. Lock order: the lock mutex before the table mutex; the table mutex is never
// held while waiting on the gate. The object lives until VQRWLockDestroy, after which
// no thread may use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/mutex.h"

namespace vq::core {

class CVQRWLockImpl {
 public:
  // Throws EVQCoreException (also while the core is down) or std::bad_alloc.
  CVQRWLockImpl(const char* name, uint32_t flags);
  ~CVQRWLockImpl();
  CVQRWLockImpl(const CVQRWLockImpl&) = delete;
  CVQRWLockImpl& operator=(const CVQRWLockImpl&) = delete;

  // Core objects live in the shared allocator, like every object of the system.
  static void* operator new(std::size_t size) { return vqcore::operator new(size); }
  static void operator delete(void* block) noexcept { vqcore::operator delete(block); }

  // 0 once held; the try forms answer E_FAIL, changing nothing, when they would wait.
  VQRESULT acquireRead();
  VQRESULT tryAcquireRead();
  VQRESULT acquireWrite();
  VQRESULT tryAcquireWrite();
  // E_FAIL, changing nothing, when the calling thread holds no such hold.
  VQRESULT releaseRead();
  VQRESULT releaseWrite();

 private:
  struct Reader {
    uint32_t thread;
    uint32_t count;
  };

  // All three with the table mutex held.
  Reader* find_reader(uint32_t thread);
  bool readers_at_most(uint32_t thread) const;
  void remove_reader(uint32_t thread);
  // The first read of `thread`; both mutexes held.
  void register_reader(uint32_t thread);
  // A writer that will not write after all: clears the pending writer, puts the gate
  // back as the remaining readers need it and releases the lock mutex.
  void give_up_writing() noexcept;
  void destroy_parts() noexcept;

  CVQMutex* lock_ = nullptr;
  VQHANDLE writer_gate_ = nullptr;
  // Outside write mode the read holds of all threads, in write mode the write holds.
  // Interlocked: a thread that already reads changes it without the lock mutex.
  std::atomic<int32_t> count_{0};
  int32_t saved_count_ = 0;        // the writer's read holds; only the writer uses it
  std::vector<Reader> readers_;    // guarded by table_lock_
  std::atomic<uint32_t> pending_writer_{0};  // written under lock_, read under table_lock_
  CVQMutex* table_lock_ = nullptr;
  std::atomic<bool> write_mode_{false};      // written by the writer under lock_
  std::atomic<uint32_t> writer_{0};          // the writer's thread while in write mode
  std::string name_;
  uint32_t flags_;  // recorded only
};

}  // namespace vq::core
