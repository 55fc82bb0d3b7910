/*
 * Maps the LockObject operations to the write side of a core lock and adds a separate read side.
 */
#include "classlib/sync/reader_writer_lock.h"

#include "classlib/result_exception.h"
#include "classlib/sync/handle_detail.h"
#include "core/vq_sync.h"

namespace vq::sync {

ReaderWriterLock::ReaderWriterLock(const char* name, uint32_t flags) {
  check(VQRWLockCreate(name, flags, &m_handle));
}

ReaderWriterLock::~ReaderWriterLock() {
  detail::releaseHandleQuietly(&VQRWLockDestroy, m_handle, "VQRWLockDestroy");
}

// A ScopedLock over this object calls this override, so it always takes the write side; readers
// must pair acquireRead with releaseRead themselves.
void ReaderWriterLock::acquire() { check(VQRWLockAcquireWrite(m_handle)); }
bool ReaderWriterLock::tryAcquire() { return VQRWLockTryAcquireWrite(m_handle) >= 0; }
void ReaderWriterLock::release() { check(VQRWLockReleaseWrite(m_handle)); }

void ReaderWriterLock::acquireRead() { check(VQRWLockAcquireRead(m_handle)); }
bool ReaderWriterLock::tryAcquireRead() { return VQRWLockTryAcquireRead(m_handle) >= 0; }
void ReaderWriterLock::releaseRead() { check(VQRWLockReleaseRead(m_handle)); }

}  // namespace vq::sync
