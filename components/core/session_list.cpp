/*
 * Keeps the sessions of a driver in a list and finds, opens, names and frees them. Lookup by name
 * is the common base: GetSessionByName turns a miss into an error, and OpenSession turns it into a
 * new active session. The lock, the default session and the making of sessions come from the
 * derived list, whose lock is set up at creation and taken down after the sessions are gone.
 */
#include "components/core/session_list.h"

#include "components/core/session.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "platform/vcl/classes/bits.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/strings.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/text.h"

namespace vl {

void TVlAbsSessionList::Create() {
  inherited::Create();
  FSessions = vcl::New<vcl::TList>();
  FSessionNumbers = vcl::New<vcl::TBits>();
  InitCriticalSection();
}

void TVlAbsSessionList::Destroy() {
  // FSessions is null if creation failed before the list was made. Otherwise the sessions go
  // first, while the lock and the number bits they may still need exist.
  if (FSessions != nullptr) {
    CloseAll();
    DestroyCriticalSection();
  }
  vcl::FreeAndNil(FSessionNumbers);
  vcl::FreeAndNil(FSessions);
  inherited::Destroy();
}

TVlAbsSession* TVlAbsSessionList::FindSession(const vcl::AnsiString& session_name) {
  OpenPathTrace line(u"TVlAbsSessionList.FindSession");
  // Decided before the loop, so an unnamed session in the list is not what "" finds.
  if (session_name.empty()) return GetDefaultSession();
  const vcl::String wanted = vcl::FromAnsi(session_name);
  for (int32_t i = 0; i < Count(); ++i) {
    TVlAbsSession* session = GetSession(i);
    if (vcl::AnsiSameText(vcl::FromAnsi(session->SessionName()), wanted)) return session;
  }
  return nullptr;
}

TVlAbsSession* TVlAbsSessionList::GetSessionByName(const vcl::AnsiString& session_name) {
  OpenPathTrace line(u"TVlAbsSessionList.GetSessionByName");
  TVlAbsSession* session = FindSession(session_name);
  if (session == nullptr) vcl::DatabaseErrorFmt(SInvalidSessionName, {session_name});
  return session;
}

TVlAbsSession* TVlAbsSessionList::OpenSession(const vcl::AnsiString& session_name) {
  TVlAbsSession* session = FindSession(session_name);
  if (session == nullptr) {
    session = CreateSession();
    session->SetSessionName(session_name);
  }
  // Applies to a found session too, so one that was closed comes back active.
  session->SetActive(true);
  return session;
}

void TVlAbsSessionList::GetSessionNames(vcl::TStrings* list) {
  list->BeginUpdate();
  try {
    list->Clear();
    for (int32_t i = 0; i < Count(); ++i) list->Add(vcl::FromAnsi(GetSession(i)->SessionName()));
  } catch (...) {
    // Balances BeginUpdate when a step fails, or the caller's list would stay in its updating
    // state.
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

TVlAbsSession* TVlAbsSessionList::GetSession(int32_t index) const {
  return static_cast<TVlAbsSession*>(FSessions->Get(index));
}

int32_t TVlAbsSessionList::Count() const { return FSessions->Count(); }

void TVlAbsSessionList::AddSession(TVlAbsSession* session) { FSessions->Add(session); }

void TVlAbsSessionList::CloseAll() {
  // Taken out first, so that a session that leaves another list still goes once.
  while (Count() > 0) {
    TVlAbsSession* session = GetSession(Count() - 1);
    FSessions->Delete(Count() - 1);
    vcl::Free(session);
  }
}

// Create calls this one, so a list class that does not override it raises while it is being
// created.
void TVlAbsSessionList::InitCriticalSection() { vcl::AbstractError(); }
void TVlAbsSessionList::DestroyCriticalSection() { vcl::AbstractError(); }
TVlAbsSession* TVlAbsSessionList::GetDefaultSession() { vcl::AbstractError(); }
TVlAbsSession* TVlAbsSessionList::CreateSession() { vcl::AbstractError(); }

}  // namespace vl
