// The record-level session (unit Tvntables). TVlSession owns one session handle of the
// record-access library: it starts the library session (asking for a login while the
// library refuses it, at most three times), ends it, and raises every failing status of
// the package's calls as an exception (Check, CheckWithOwner, CheckDbNamesStat).
// TVlSessionList is the package's list of sessions.
//
// TvnSessions and TvnSession (the default session, "VlDefault") are made by the
// package's start and freed by its end (package_start.cpp).
//
// Locking: the package has one recursive lock for all its sessions. StartSession holds
// it throughout; LockSession and UnlockSession take it with a nesting count of the
// session's own, so a session is used from one thread at a time, and different sessions
// on different threads serialise on the lock. LockSession may block.
#pragma once

#include <cstdint>

#include "components/core/session.h"
#include "components/core/session_list.h"
#include "components/rec/rec_api.h"
#include "platform/vcl/rtl/types.h"

namespace vlrec {

class VLREC_API TVlSessionList : public vl::TVlAbsSessionList {
 public:
  using inherited = vl::TVlAbsSessionList;

  void InitCriticalSection() override;
  void DestroyCriticalSection() override;
  vl::TVlAbsSession* GetDefaultSession() override;
  vl::TVlAbsSession* CreateSession() override;
};

class VLREC_API TVlSession : public vl::TVlAbsSession {
 public:
  using inherited = vl::TVlAbsSession;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  // Starts the session when it has none (so 0 only while the component is loading).
  int32_t Handle();
  int32_t GetHandle() { return Handle(); }
  int32_t LockCount() const { return FLockCount; }

  // Raise for every non-zero status: a database-names status as EVlDbAdminEngineError,
  // every other (warnings too) as EVlRecmgrEngineError naming `owner`.
  void Check(int32_t status);
  void CheckWithOwner(int32_t status, vcl::TComponent* owner);
  // 0 returns; a database-names status raises with its text; any other raises "DB names
  // API error <status>" when `raise_on_unknown`, else returns.
  void CheckDbNamesStat(const vcl::AnsiString& alias_name, int32_t status, bool raise_on_unknown);

  // --- The driver's operations of this package (the rest come with the database,
  // the aliases and the datasets).
  void GetSessionParams(vcl::TStrings* list) override;
  bool IsHandleNull() override { return FHandle == 0; }
  void LockSession() override;
  void UnlockSession() override;
  vl::TVlAbsSessionList* GetSessions() override;
  vl::TVlAbsSession* GetDefaultSession() override;
  void StartSession(bool value) override;

 private:
  // Replaces the password, the old bytes zeroed first.
  void SetPassword(const vcl::AnsiString& password);

  int32_t FHandle = 0;
  int32_t FLockCount = 0;
  vcl::AnsiString FPassword;
};

// The package's session list and default session, between the package's start and end.
VLREC_API extern TVlSessionList* TvnSessions;
VLREC_API extern TVlSession* TvnSession;

}  // namespace vlrec
