/*
 * Keeps one backup state and one error flag behind a mutex; getInstance and release share a single
 * holder for the instance.
 */
#include "backup/eventhook/state_mgr.h"

#include "backup/eventhook/handler_singleton.h"
#include "classlib/sync/scoped_lock.h"

namespace {

HandlerSingleton<CStateMgr>& holder() {
  // Never deleted, so calls during static destruction still find the holder.
  static auto* const instance = new HandlerSingleton<CStateMgr>("CStateMgr::m_classLock");
  return *instance;
}

}  // namespace

CStateMgr::CStateMgr() : m_lock("CStateMgr::m_lock") {}

CStateMgr::~CStateMgr() = default;

vq::Reference<CStateMgr> CStateMgr::getInstance() { return holder().get(); }

void CStateMgr::release() { holder().release(); }

void CStateMgr::setState(BackupState state) {
  vq::sync::ScopedLock hold(&m_lock);
  m_state = state;
}

BackupState CStateMgr::getState() {
  vq::sync::ScopedLock hold(&m_lock);
  return m_state;
}

uint16_t CStateMgr::getErrorFlag() {
  vq::sync::ScopedLock hold(&m_lock);
  // The cast drops the high half: a stored 0x10000 answers 0.
  return static_cast<uint16_t>(m_errorFlag);
}

void CStateMgr::setErrorFlag(int32_t flag) {
  vq::sync::ScopedLock hold(&m_lock);
  m_errorFlag = flag;
}
