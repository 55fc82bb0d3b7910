// CStateMgr: the handler's one backup state and its error flag, which every command
// and every intercepted open consults.
//
// The state starts at off (1), the flag at 0. The flag stays set from the first open
// that could not be put into continuous operation while backup mode was on until OFF
// ends. One instance per module (getInstance), given up by release at unload.
// Thread-safe: each accessor holds "CStateMgr::m_lock" for its single read or write
// only, so a read followed by a write is atomic only under the on/off lock. Nothing
// blocks longer than another accessor.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/sync/mutex.h"

// A value outside the four named ones is answered, never refused: STATUS reports it.
enum class BackupState : int32_t {
  kOn = 0,
  kOff = 1,
  kTurningOff = 2,
  // Files of an earlier run are being rolled in.
  kRecovery = 3,
};

class CStateMgr : public vq::Object {
 public:
  CStateMgr();
  ~CStateMgr() override;

  // The module's instance, made on first use under "CStateMgr::m_classLock"; null
  // when it could not be made.
  static vq::Reference<CStateMgr> getInstance();
  // Drops the module's instance (module unload, and tests between cases); the next
  // getInstance makes a fresh one in the off state.
  static void release();

  virtual void setState(BackupState state);
  virtual BackupState getState();
  // The low 16 bits of the flag as stored: 1 once an open could not be put into
  // continuous operation.
  virtual uint16_t getErrorFlag();
  virtual void setErrorFlag(int32_t flag);

 private:
  vq::sync::Mutex m_lock;
  BackupState m_state = BackupState::kOff;  // guarded by m_lock
  int32_t m_errorFlag = 0;                  // guarded by m_lock
};
