// Scopes of the SQL package's operations on a session: the wait cursor and the session
// lock, each released when the scope ends, also by an exception.
#pragma once

#include "components/core/session.h"

namespace vlsql {

class HourGlass {
 public:
  explicit HourGlass(vl::TVlAbsSession* session) : session_(session) { session_->SetSQLHourGlassOnScreen(); }
  ~HourGlass() { session_->RestoreFromSQLHourGlassOnScreen(); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;

 private:
  vl::TVlAbsSession* session_;
};

class SessionLock {
 public:
  explicit SessionLock(vl::TVlAbsSession* session) : session_(session) { session_->LockSession(); }
  ~SessionLock() { session_->UnlockSession(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

 private:
  vl::TVlAbsSession* session_;
};

}  // namespace vlsql
