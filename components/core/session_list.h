// TVlAbsSessionList (unit Vltables): the sessions of one driver, in creation order, and
// the bits of their automatic session numbers. The list does not own its sessions
// (each removes itself when destroyed), except that CloseAll and the destructor free
// those still in it, last first. A driver derives its list and provides the four
// operations below (abstract in the base: they raise vcl::EAbstractError).
//
// Names are compared without regard to case (8-bit text of the platform's locale).
// Not synchronised: the number bits change only under the driver's session lock
// (TVlAbsSession::LockSession); the rest belongs to the thread that owns the sessions.
#pragma once

#include <cstdint>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TBits;
class TList;
class TStrings;
}  // namespace vcl

namespace vl {

class TVlAbsSession;

class W64DACORE_API TVlAbsSessionList : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  void Create();
  void Destroy() override;

  // The session of that name, the default session for "", nil when there is none.
  TVlAbsSession* FindSession(const vcl::AnsiString& session_name);
  // As FindSession; none raises vcl::EDatabaseError "Invalid session name <name>".
  TVlAbsSession* GetSessionByName(const vcl::AnsiString& session_name);
  TVlAbsSession* List(const vcl::AnsiString& session_name) { return GetSessionByName(session_name); }
  // The session of that name, made (CreateSession) and named when there is none; active.
  TVlAbsSession* OpenSession(const vcl::AnsiString& session_name);
  // Fills `list` with the sessions' names, in list order.
  void GetSessionNames(vcl::TStrings* list);
  TVlAbsSession* GetSession(int32_t index) const;
  TVlAbsSession* Sessions(int32_t index) const { return GetSession(index); }
  int32_t Count() const;
  TVlAbsSession* CurrentSession() const { return FCurrentSession; }
  void SetCurrentSession(TVlAbsSession* session) { FCurrentSession = session; }
  void AddSession(TVlAbsSession* session);
  // Frees every session, the last first.
  void CloseAll();

  vcl::TBits* SessionNumbers() const { return FSessionNumbers; }

  // The driver's operations, in slot order.
  virtual void InitCriticalSection();        // abstract: the lock of LockSession
  virtual void DestroyCriticalSection();     // abstract
  virtual TVlAbsSession* GetDefaultSession();  // abstract
  virtual TVlAbsSession* CreateSession();      // abstract: a new session without owner

 protected:
  friend class TVlAbsSession;

  vcl::TList* FSessions = nullptr;
  vcl::TBits* FSessionNumbers = nullptr;
  TVlAbsSession* FCurrentSession = nullptr;
};

}  // namespace vl
