/*
 * Forwards each log call to another level logger under one mutex, so concurrent callers take
 * turns.
 */
#include "classlib/log/sync_logger.h"

#include "classlib/result_exception.h"
#include "classlib/sync/scoped_lock.h"

namespace vq::log {

namespace {

// Called from the initialiser list, where m_wrapped comes first, so null throws before the mutex
// is built.
ILevelLogger* checked(ILevelLogger* wrapped) {
  if (!wrapped) throw ResultException(E_POINTER);
  return wrapped;
}

}  // namespace

VQ_BEGIN_INTERFACE_MAP(SyncLogger)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

SyncLogger::SyncLogger(ILevelLogger* wrapped) : m_wrapped(checked(wrapped)), m_lock("vq::log::SyncLogger::m_lock", 0) {}

SyncLogger::~SyncLogger() = default;

void SyncLogger::log(int32_t level, const String& text) {
  sync::ScopedLock hold(&m_lock);
  m_wrapped->log(level, text);
}

}  // namespace vq::log
