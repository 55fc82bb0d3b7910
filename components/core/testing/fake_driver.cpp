/*
 * Fills the abstract session, database and list operations with flags, maps and a call log, so
 * that the shared logic of the base classes can run without an engine. Sessions and databases find
 * their list through one global pointer that FakeDriver sets, so a driver has to exist before they
 * use it. A database writes its log lines into its session, which puts the steps of both in one
 * sequence.
 */
#include "components/core/testing/fake_driver.h"

#include <stdexcept>

#include "components/core/data_set.h"
#include "platform/vcl/classes/critical_section.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/ansi.h"

namespace vl::testing {
namespace {

TFakeSessionList* current_list = nullptr;

}  // namespace

TFakeSessionList* FakeSessions() {
  if (current_list == nullptr) throw std::logic_error("a fake session without its FakeDriver");
  return current_list;
}

FakeDriver::FakeDriver() {
  list_ = vcl::New<TFakeSessionList>();
  current_list = list_;
}

FakeDriver::~FakeDriver() {
  // The pointer stays set while the list is freed, because sessions that go with it may still ask
  // for the list, for instance to take its lock. Cleared first, it would make FakeSessions throw
  // during the teardown.
  vcl::Free(list_);
  current_list = nullptr;
}

void TFakeSessionList::InitCriticalSection() { lock_ = vcl::New<vcl::TCriticalSection>(); }

void TFakeSessionList::DestroyCriticalSection() { vcl::FreeAndNil(lock_); }

TVlAbsSession* TFakeSessionList::GetDefaultSession() {
  // A default session that has left the list is forgotten before it is used. The check looks only
  // for the pointer in FSessions and does not touch the object, which may be gone. With
  // no_default_ set, the answer can then be null.
  if (default_ != nullptr && FSessions->IndexOf(default_) < 0) default_ = nullptr;
  if (default_ == nullptr && !no_default_) {
    default_ = vcl::New<TFakeSession>(nullptr);
    default_->SetSessionName("FakeDefault");
  }
  return default_;
}

TVlAbsSession* TFakeSessionList::CreateSession() { return vcl::New<TFakeSession>(nullptr); }

void TFakeSession::CloseDatabaseHandle(TVlAbsDatabase* database) {
  calls_.push_back("CloseDatabaseHandle");
  // The cast is unchecked: the database has to be a TFakeDatabase.
  static_cast<TFakeDatabase*>(database)->DropHandle();
}

void TFakeSession::GetSessionParams(vcl::TStrings* list) {
  calls_.push_back("GetSessionParams");
  list->Add(u"USER NAME=");
  list->Add(u"SERVER NAME=");
}

void TFakeSession::LockSession() {
  // The lock is taken before the depth and the log change, and UnlockSession changes them before
  // it leaves, so both methods touch them only while holding the lock.
  FakeSessions()->Lock()->Enter();
  ++lock_depth_;
  calls_.push_back("LockSession");
}

void TFakeSession::UnlockSession() {
  calls_.push_back("UnlockSession");
  --lock_depth_;
  FakeSessions()->Lock()->Leave();
}

bool TFakeSession::IsValidDataSet(vcl::TComponent* component) {
  calls_.push_back("IsValidDataSet");
  return dynamic_cast<TVlDataSet*>(component) != nullptr;
}

bool TFakeSession::IsValidDatabase(vcl::TComponent* component) {
  calls_.push_back("IsValidDatabase");
  return dynamic_cast<TFakeDatabase*>(component) != nullptr;
}

TVlAbsDatabase* TFakeSession::CreateDatabase(TVlAbsSession* owner) {
  calls_.push_back("CreateDatabase");
  return vcl::New<TFakeDatabase>(owner);
}

TVlAbsSessionList* TFakeSession::GetSessions() { return FakeSessions(); }

TVlAbsSession* TFakeSession::GetDefaultSession() { return FakeSessions()->GetDefaultSession(); }

void TFakeSession::RealDropAlias(const vcl::String& alias_name) {
  calls_.push_back("RealDropAlias(" + vcl::ToAnsi(alias_name) + ")");
  aliases_.erase(vcl::ToAnsi(alias_name));
}

bool TFakeSession::DecodeAliasParams(const vcl::AnsiString&, vcl::TStrings* params, bool,
                                     vcl::TStringList* decoded) {
  calls_.push_back("DecodeAliasParams");
  decoded->Assign(params);
  return decode_answer_;
}

void TFakeSession::SaveAlias(const vcl::String& alias_name, vcl::TStrings* params, bool is_add) {
  const vcl::AnsiString name = vcl::ToAnsi(alias_name);
  calls_.push_back("SaveAlias(" + name + (is_add ? ",add)" : ",modify)"));
  // The call is logged before it can fail, and a failing save leaves the alias stored under that
  // name as it was. Otherwise the new lines replace the old ones, for an add as for a modify.
  if (failing_saves_.contains(name)) throw vcl::EDatabaseError(u"Cannot save the alias");
  std::vector<vcl::String>& lines = aliases_[name];
  lines.clear();
  for (int32_t i = 0; i < params->GetCount(); ++i) lines.push_back(params->Get(i));
}

void TFakeSession::StartSession(bool value) {
  // The inherited part runs first: if it raises, nothing is logged and engine_session_, which
  // IsHandleNull reads, keeps its value.
  inherited::StartSession(value);
  calls_.push_back(value ? "StartSession(1)" : "StartSession(0)");
  engine_session_ = value;
}

void TFakeSession::AddStandardAlias(const vcl::String&, const vcl::String&) {
  calls_.push_back("AddStandardAlias");
}

void TFakeSession::GetAliasNames(vcl::TStrings* list) {
  calls_.push_back("GetAliasNames");
  if (alias_names_fail_) throw vcl::EDatabaseError(u"Cannot read the configuration");
  for (const auto& [name, lines] : aliases_) list->Add(vcl::FromAnsi(name));
}

void TFakeSession::GetAliasParams(const vcl::AnsiString& alias_name, vcl::TStrings* list) {
  calls_.push_back("GetAliasParams");
  auto found = aliases_.find(alias_name);
  if (found == aliases_.end()) throw vcl::EDatabaseError(u"Unknown alias");
  for (const vcl::String& line : found->second) list->Add(line);
}

void TFakeSession::GetTableNames(const vcl::AnsiString&, const vcl::AnsiString&, bool, bool, vcl::TStrings*) {
  calls_.push_back("GetTableNames");
}

void TFakeSession::GetStoredProcNames(const vcl::AnsiString&, vcl::TStrings*) {
  calls_.push_back("GetStoredProcNames");
}

void TFakeDatabase::Log(std::string line) {
  // Without a session, or with one that is not a fake, the line is dropped.
  if (auto* session = dynamic_cast<TFakeSession*>(FSession)) session->Log(std::move(line));
}

void TFakeDatabase::EndTransaction(TTransEnd trans_end) {
  Log(trans_end == teCommit ? "EndTransaction(commit)" : "EndTransaction(rollback)");
  FIsInTransaction = false;
}

TVlAbsSession* TFakeDatabase::GetOwnerSession(vcl::TComponent* owner) {
  if (auto* session = dynamic_cast<TFakeSession*>(owner)) return session;
  // Only the owner's direct components are searched. A null owner skips the loop and leads to the
  // default session.
  for (int32_t i = 0; owner != nullptr && i < owner->ComponentCount(); ++i) {
    if (auto* session = dynamic_cast<TFakeSession*>(owner->Components(i))) return session;
  }
  return GetDefaultSession();
}

TVlAbsSessionList* TFakeDatabase::GetSessions() { return FakeSessions(); }

TVlAbsSession* TFakeDatabase::GetDefaultSession() { return FakeSessions()->GetDefaultSession(); }

void TFakeDatabase::StartTransaction() {
  Log("StartTransaction");
  FIsInTransaction = true;
}

bool TFakeDatabase::EngineOpen(const vcl::AnsiString& password) {
  // The password is kept for refused opens too, so a test can see what each attempt used.
  open_passwords_.push_back(password);
  if (refusals_ > 0) {
    --refusals_;
    return false;
  }
  handle_ = true;
  return true;
}

// Makes at most two attempts, checking the alias anew before the second. After RefuseLogins(1) the
// second open succeeds and OpenPasswords holds two entries; after RefuseLogins(2) the method
// raises. The flags and the dbOpen notification come only after an open that worked.
void TFakeDatabase::DoConnect() {
  CheckDatabaseName();
  CheckSessionName(true);
  vcl::AnsiString password;
  CheckDatabaseAlias(password, true, false);
  if (!EngineOpen(password)) {
    if (FSessionAlias) {
      FSession->InternalDeleteAlias(FDatabaseName, {cfmSession}, true);
      FSessionAlias = false;
    }
    CheckDatabaseAlias(password, true, true);
    if (!EngineOpen(password)) throw vcl::EDatabaseError(u"Login refused");
  }
  SetDatabaseFlags();
  FSession->DBNotification(dbOpen, this);
}

void TFakeDatabase::DoDisconnect() {
  // Taken before the inherited call, since closing may change the very flags it is made from.
  const bool borrowed = FAcquiredHandle && handle_;
  inherited::DoDisconnect();
  // A borrowed handle goes back to its lender, not through the session.
  if (borrowed) handle_ = false;
}

}  // namespace vl::testing
