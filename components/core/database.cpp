/*
 * Keeps a database component tied to one session and governs when its settings may change, how its
 * login and alias are prepared, and how it shuts down. Setters go through CheckInactive, which
 * rests on IsHandleNull, so the engine handle decides whether the database counts as open.
 * CheckSessionName moves the database between sessions, and ValidateName guards its name within
 * the one it joins. CheckDatabaseAlias gathers parameters and password before opening and may
 * register a session alias, which DoDisconnect later deletes. Descendants supply the
 * engine-specific steps through the methods that end here in AbstractError.
 */
#include "components/core/database.h"

#include <vector>

#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/session_list.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/login_dialog.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/text.h"

namespace vl {

void TVlAbsDatabase::Create(vcl::TComponent* owner) {
  // The owner's session may have set FSession already, hearing of the insert.
  inherited::Create(owner);
  if (FSession == nullptr) SetSessionField(GetOwnerSession(owner));
  if (FSession != nullptr) {
    // SetSessionName resolves the name just taken from FSession. When that finds the same session,
    // CheckSessionName registers nothing, hence the explicit AddDatabase that follows.
    SetSessionName(FSession->SessionName());
    FSession->AddDatabase(this);
  }
  FParams = vcl::New<vcl::TStringList>();
  // A raise vetoes the change: the parameters of an open database stay as they are.
  FParams->OnChanging = [this](vcl::TObject*) { CheckInactive(); };
  SetLoginPrompt(true);
  FLoginPromptOnlyIfNecessary = true;
  FKeepConnection = true;
  FTransIsolation = tiReadCommitted;
  FIsInTransaction = false;
}

void TVlAbsDatabase::Destroy() {
  Destroying();
  // Close has to precede RemoveDatabase and the inherited teardown, because DoDisconnect still
  // needs FSession to close the handle and delete the session alias.
  Close();
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  inherited::Destroy();
  vcl::FreeAndNil(FParams);
}

// Exchanges only the pointer and the free notifications. Callers handle RemoveDatabase and
// AddDatabase themselves.
void TVlAbsDatabase::SetSessionField(TVlAbsSession* session) {
  if (session == FSession) return;
  if (FSession != nullptr) FSession->RemoveFreeNotification(this);
  FSession = session;
  if (session != nullptr) session->FreeNotification(this);
}

void TVlAbsDatabase::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != vcl::opRemove || component == nullptr || component != FSession) return;
  // Closed while its session can still end the engine handle; then a session that
  // lives on, or none.
  Close();
  // Cleared directly, not through SetSessionField, so RemoveFreeNotification is not called on the
  // component that is being removed.
  FSession = nullptr;
  // One that goes too (a temporary database of the session) needs no other session.
  if (ComponentState().Contains(vcl::csDestroying)) return;
  TVlAbsSession* fallback = GetDefaultSession();
  if (fallback != nullptr && fallback != component) {
    SetSessionField(fallback);
    fallback->AddDatabase(this);
  }
}

void TVlAbsDatabase::DescribePublished(vcl::PropertyTable& table) {
  using D = TVlAbsDatabase;
  inherited::DescribePublished(table);
  table.AddString(u"AliasName", this, &D::AliasName, &D::SetAliasName);
  table.AddAnsiString(u"DatabaseName", this, &D::DatabaseName, &D::SetDatabaseName);
  table.AddBoolean(u"Exclusive", this, &D::Exclusive, &D::SetExclusive, false);
  table.AddBoolean(u"HandleShared", this, &D::HandleShared, &D::SetHandleShared, false);
  // The defaults given for KeepConnection, LoginPromptOnlyIfNecessary and TransIsolation repeat
  // the values set in Create, so change them in both places.
  table.AddBoolean(u"KeepConnection", this, &D::KeepConnection, &D::SetKeepConnection, true);
  table.AddBoolean(u"LoginPromptOnlyIfNecessary", this, &D::LoginPromptOnlyIfNecessary,
                   &D::SetLoginPromptOnlyIfNecessary, true);
  table.AddStrings(u"Params", this, &D::Params);
  table.AddBoolean(u"ReadOnly", this, &D::ReadOnly, &D::SetReadOnly, false);
  table.AddAnsiString(u"SessionName", this, &D::SessionName, &D::SetSessionName);
  static const char16_t* const kIsolations[] = {u"tiReadCommitted"};
  table.AddEnumeration(u"TransIsolation", this, &D::TransIsolation, &D::SetTransIsolation, kIsolations,
                       tiReadCommitted);
}

void TVlAbsDatabase::Loaded() {
  inherited::Loaded();
  // While reading, SetSessionName only stores the text, so the session is looked up here, once all
  // properties are in.
  if (!StreamedConnected()) CheckSessionName(false);
}

bool TVlAbsDatabase::GetConnected() {
  OpenPathTrace line(u"TVlAbsDatabase.GetConnected");
  return !IsHandleNull();
}

void TVlAbsDatabase::SetDatabaseName(const vcl::AnsiString& value) {
  if (ComponentState().Contains(vcl::csReading)) {
    FDatabaseName = value;
    return;
  }
  // Assigning the same name to an open database passes quietly, as equality is tested first.
  // SetSessionName tests in the other order, so there even an unchanged name needs a closed
  // database.
  if (value == FDatabaseName) return;
  CheckInactive();
  ValidateName(value);
  FDatabaseName = value;
}

void TVlAbsDatabase::SetSessionName(const vcl::AnsiString& value) {
  if (ComponentState().Contains(vcl::csReading)) {
    FSessionName = value;
    return;
  }
  CheckInactive();
  if (value == FSessionName) return;
  FSessionName = value;
  CheckSessionName(false);
}

void TVlAbsDatabase::SetAliasName(const vcl::String& value) {
  CheckInactive();
  FAliasName = value;
}

void TVlAbsDatabase::SetExclusive(bool value) {
  CheckInactive();
  FExclusive = value;
}

void TVlAbsDatabase::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

vcl::TStrings* TVlAbsDatabase::Params() const { return FParams; }

void TVlAbsDatabase::SetParams(vcl::TStrings* value) {
  CheckInactive();
  FParams->Assign(value);
}

void TVlAbsDatabase::SetKeepConnection(bool value) {
  if (value == FKeepConnection) return;
  FKeepConnection = value;
  // With no references left, switching the flag off closes the connection at once; otherwise it
  // stays open for its current users.
  if (!value && FRefCount == 0) Close();
}

void TVlAbsDatabase::CheckActive() {
  if (IsHandleNull()) VlDatabaseError(this, SDatabaseClosed);
}

// At design time an open database is closed so that the edit can go on; at run time the edit is
// refused with an exception.
void TVlAbsDatabase::CheckInactive() {
  if (!Connected()) return;
  if (ComponentState().Contains(vcl::csDesigning)) {
    Close();
  } else {
    VlDatabaseError(this, SDatabaseOpen);
  }
}

void TVlAbsDatabase::CheckDatabaseName() {
  if (FDatabaseName.empty() && !FTemporary) VlDatabaseError(this, SDatabaseNameMissing);
}

void TVlAbsDatabase::CheckSessionName(bool required) {
  TVlAbsSessionList* sessions = GetSessions();
  TVlAbsSession* session = required ? sessions->GetSessionByName(FSessionName) : sessions->FindSession(FSessionName);
  // A null result, possible when the session is not required, leaves the current session in place.
  if (session != nullptr && session != FSession) {
    if (FSession != nullptr) FSession->RemoveDatabase(this);
    SetSessionField(session);
    session->AddDatabase(this);
    try {
      ValidateName(FDatabaseName);
    } catch (...) {
      // The name clashes in the new session. The move stands, but the name is dropped before the
      // exception goes on, so two databases do not share it there.
      FDatabaseName.clear();
      throw;
    }
  }
  if (required) FSession->SetActive(true);
}

void TVlAbsDatabase::ValidateName(const vcl::AnsiString& name) {
  if (name.empty() || FSession == nullptr) return;
  TVlAbsDatabase* other = FSession->FindDatabase(name);
  // Two databases may carry one name only if both have FHandleShared set.
  if (other == nullptr || other == this || (other->FHandleShared && FHandleShared)) return;
  // A temporary database with FRefCount 0 gives up its name and is freed below; with FRefCount 1,
  // or if it is not temporary, the new name is refused.
  if (!other->FTemporary || other->FRefCount != 0) VlDatabaseErrorFmt(this, SDuplicateDatabaseName, {name});
  vcl::Free(other);
}

void TVlAbsDatabase::Login(vcl::TStrings* login_params) {
  if (OnLogin.Assigned()) {
    // A handler replaces the dialog entirely and hands back its answers by editing login_params.
    OnLogin(this, login_params);
  } else {
    vcl::String user_name = login_params->Values(u"USER NAME");
    vcl::String password;
    if (!vcl::LoginDialog(vcl::FromAnsi(FDatabaseName), user_name, password)) {
      VlDatabaseErrorFmt(this, SLoginError, {FDatabaseName});
    }
    login_params->SetValues(u"USER NAME", user_name);
    login_params->SetValues(u"PASSWORD", password);
  }
  // Pending messages are dispatched before returning, so other event handlers can run in the
  // middle of the caller's work.
  vcl::Application()->ProcessMessages();
}

void TVlAbsDatabase::CheckDatabaseAlias(vcl::AnsiString& password, bool lookup_alias, bool force_login) {
  password.clear();
  FSessionAlias = false;
  if (FSession == nullptr) CheckSessionName(true);
  vcl::Scoped<vcl::TStringList> alias_params = vcl::NewScoped<vcl::TStringList>();
  // A name with a backslash, such as C:\data, is not looked up as an alias and takes the session's
  // parameters.
  if (!FAliasName.empty() && FAliasName.find(u'\\') == vcl::String::npos && lookup_alias) {
    try {
      FSession->GetAliasParams(vcl::ToAnsi(FAliasName), alias_params.get());
    } catch (const vcl::Exception&) {
      // An alias the driver cannot read: the session's defaults, without a word.
      alias_params->Clear();
      FSession->GetSessionParams(alias_params.get());
    }
  } else {
    FSession->GetSessionParams(alias_params.get());
  }

  // With both flags true, as Create leaves them, only force_login brings up a prompt.
  if (force_login || (LoginPrompt() && !FLoginPromptOnlyIfNecessary)) {
    if (FParams->Values(u"USER NAME").empty()) {
      FParams->SetValues(u"USER NAME", alias_params->Values(u"USER NAME"));
    }
    vcl::Scoped<vcl::TStringList> login_params = vcl::NewScoped<vcl::TStringList>();
    login_params->Add(u"USER NAME=" + FParams->Values(u"USER NAME"));
    Login(login_params.get());
    password = vcl::ToAnsi(login_params->Values(u"PASSWORD"));
    // Writing to FParams fires OnChanging and thus CheckInactive, so this method must run while
    // the database is still closed. The entered password goes back only through the out parameter.
    FParams->SetValues(u"USER NAME", login_params->Values(u"USER NAME"));
  } else {
    password = vcl::ToAnsi(FParams->Values(u"PASSWORD"));
  }

  // Only the names the alias has take the values of Params; the password never goes
  // into a session alias.
  bool changed = !FAliasName.empty() && vcl::ToAnsi(FAliasName) != FDatabaseName;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) {
    const vcl::String line = FParams->Get(i);
    bool present = false;
    for (int32_t j = 0; j < alias_params->GetCount() && !present; ++j) present = alias_params->Get(j) == line;
    if (present) continue;
    const vcl::String name = FParams->Names(i);
    // With alias lines USER NAME=A and PATH=P, Params lines USER NAME=B and COLOR=1 replace only
    // the user name; COLOR is skipped because the alias lacks it.
    if (vcl::AnsiSameText(name, u"PASSWORD") || alias_params->IndexOfName(name) < 0) continue;
    alias_params->SetValues(name, FParams->ValueFromIndex(i));
    changed = true;
  }
  if (changed) {
    // The session's mode stays at [cfmSession] afterwards, as the drivers expect.
    FSession->InternalAddAlias(FDatabaseName, alias_params.get(), {cfmSession}, false);
    FSessionAlias = true;
  }
}

void TVlAbsDatabase::DoDisconnect() {
  if (IsHandleNull()) return;
  if (FSession != nullptr) FSession->DBNotification(dbClose, this);
  // Datasets close first, then open transactions roll back, both before the handle goes: Rollback
  // calls CheckActive, which raises without a handle. The loop ends only once FIsInTransaction is
  // false, so EndTransaction overrides must see to that.
  CloseDataSets();
  while (FIsInTransaction) Rollback();
  if (FAcquiredHandle) {
    // An acquired handle is not closed here; only the mark is dropped.
    FAcquiredHandle = false;
  } else if (FSession != nullptr) {
    FSession->CloseDatabaseHandle(this);
  }
  FSQLBased = false;
  FRefCount = 0;
  if (FSessionAlias) {
    if (FSession != nullptr) FSession->InternalDeleteAlias(FDatabaseName, {cfmSession}, true);
    FSessionAlias = false;
  }
}

void TVlAbsDatabase::CloseDataSets() {
  // One pass over the datasets as they are now: a client that registers again while
  // it closes is not chased.
  std::vector<vcl::TDataSet*> data_sets;
  // Copied first because closing can change the registered list. The copy is then walked from last
  // to first.
  for (int32_t i = 0; i < DataSetCount(); ++i) data_sets.push_back(inherited::DataSets(i));
  for (auto it = data_sets.rbegin(); it != data_sets.rend(); ++it) {
    if (auto* own = dynamic_cast<TVlDataSet*>(*it)) {
      own->Disconnect();
    } else {
      (*it)->Close();
    }
  }
}

TVlDataSet* TVlAbsDatabase::DataSets(int32_t index) const {
  auto* data_set = dynamic_cast<TVlDataSet*>(inherited::DataSets(index));
  // A dataset of another class raises instead of coming back as null, so callers need no check.
  if (data_set == nullptr) throw vcl::EInvalidCast(u"Invalid class typecast");
  return data_set;
}

void TVlAbsDatabase::Commit() {
  CheckActive();
  EndTransaction(teCommit);
}

void TVlAbsDatabase::Rollback() {
  CheckActive();
  EndTransaction(teRollback);
}

void TVlAbsDatabase::SetDatabaseFlags() { FSQLBased = false; }
vcl::String TVlAbsDatabase::GetDirectory() { return {}; }
void TVlAbsDatabase::SetDirectory(const vcl::String&) { VlDatabaseError(this, SVlErrorSettingDirectory); }

// Overrides are required from here on. IsHandleNull matters most, since every CheckInactive and
// CheckActive call depends on it.
void TVlAbsDatabase::EndTransaction(TTransEnd) { vcl::AbstractError(); }
bool TVlAbsDatabase::IsHandleNull() { vcl::AbstractError(); }
TVlAbsSession* TVlAbsDatabase::GetOwnerSession(vcl::TComponent*) { vcl::AbstractError(); }
TVlAbsSessionList* TVlAbsDatabase::GetSessions() { vcl::AbstractError(); }
TVlAbsSession* TVlAbsDatabase::GetDefaultSession() { vcl::AbstractError(); }
void TVlAbsDatabase::StartTransaction() { vcl::AbstractError(); }

}  // namespace vl
