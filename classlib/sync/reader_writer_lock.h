// vq::sync::ReaderWriterLock: several readers or one writer, over one core
// reader/writer lock handle.
//
// The lock operations of vq::sync::LockObject are the writer side; the read side
// follows them. Both sides are recursive per thread; a thread that is the only reader
// may take the write side and keeps its reads (the core's rules). Releasing a hold
// the calling thread does not have throws vq::ResultException (the core's E_FAIL) and
// changes nothing. The destructor never throws: a failing VQRWLockDestroy is reported
// on standard error. Thread-safe; acquire and acquireRead block.
#pragma once

#include <cstdint>

#include "classlib/sync/lock_object.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq::sync {

class VQCL_API ReaderWriterLock : public LockObject {
 public:
  // `name` may be null; `flags` go to VQRWLockCreate unchanged. vq::ResultException
  // with the core's code when it cannot be made.
  explicit ReaderWriterLock(const char* name = nullptr, uint32_t flags = 0);
  ~ReaderWriterLock() override;

  void acquire() override;     // write: VQRWLockAcquireWrite
  bool tryAcquire() override;  // write: VQRWLockTryAcquireWrite answered 0 or more
  void release() override;     // write: VQRWLockReleaseWrite

  virtual void acquireRead();     // VQRWLockAcquireRead
  virtual bool tryAcquireRead();  // VQRWLockTryAcquireRead answered 0 or more
  virtual void releaseRead();     // VQRWLockReleaseRead

 private:
  VQHANDLE m_handle = VQ_NO_HANDLE;  // set once by the constructor
};

}  // namespace vq::sync
