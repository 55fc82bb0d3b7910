/*
 * Implements what sessions have in common: names, the password list, published properties and the
 * administration connection. Work that depends on the engine is left to descendants through
 * methods that raise an abstract error here. Automatic names draw a number from a bit set shared
 * through the session list, and the name is rebuilt whenever the component's name changes.
 * Properties read from a form are held back where needed and applied in Loaded.
 */
#include "components/core/session.h"

#include "components/core/alias_list.h"
#include "components/core/db_errors.h"
#include "components/core/password_dialog.h"
#include "components/core/session_list.h"
#include "components/core/vlconst.h"
#include "components/core/zmi_connection_holder.h"
#include "platform/vcl/classes/bits.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/text.h"

namespace vl {

void TVlAbsSession::Create(vcl::TComponent* owner) {
  // Before the component exists: a form that holds a session with AutoSessionName
  // takes no second one of its class.
  ValidateAutoSession(owner, false);
  inherited::Create(owner);
  // Made before AddSession because Destroy takes a non-null FDatabases as the sign that the
  // session may have to leave the session list.
  FDatabases = vcl::New<vcl::TList>();
  FKeepConnections = true;
  FSQLHourGlass = true;
  GetSessions()->AddSession(this);
  FPasswords = vcl::New<vcl::TStringList>();
  // The string list drops duplicates only while it is sorted, so both settings are needed for a
  // password added twice to be kept once.
  FPasswords->SetSorted(true);
  FPasswords->SetDuplicates(vcl::dupIgnore);
  FConfigMode = {cfmVirtual, cfmPersistent, cfmSession};
  FSessionAliases = vcl::New<TAliasList>();
  FModifiedAliases = vcl::New<TAliasList>();
  FZmiConnectionHolder = vcl::New<TZmiConnectionHolder>(this);
  FGotLoginData = false;
}

// Closing comes first, while the connection holder still exists for StartSession to disconnect.
// The test for FDatabases covers a session whose Create failed early.
void TVlAbsSession::Destroy() {
  SetActive(false);
  if (FDatabases != nullptr) GetSessions()->FSessions->Remove(this);
  vcl::FreeAndNil(FDatabases);  // the databases are their owners'
  vcl::FreeAndNil(FPasswords);
  vcl::FreeAndNil(FZmiConnectionHolder);
  inherited::Destroy();
  // After the death notices: a database that hears of it closes, and may drop its
  // session alias, while the lists still exist.
  vcl::FreeAndNil(FSessionAliases);
  vcl::FreeAndNil(FModifiedAliases);
}

// While the form is being read the value is only remembered, since other properties may not have
// arrived yet; Loaded applies it. Later on, setting the current state again does nothing.
void TVlAbsSession::SetActive(bool value) {
  if (ComponentState().Contains(vcl::csReading)) {
    FStreamedActive = value;
  } else if (value != Active()) {
    StartSession(value);
  }
}

void TVlAbsSession::Loaded() {
  inherited::Loaded();
  try {
    // Names are handed out before the session is opened.
    if (FAutoSessionName) SetSessionNames();
    if (FStreamedActive) SetActive(true);
  } catch (...) {
    // In the designer the error is shown instead of raised, so that a session that cannot open
    // does not keep its form from loading.
    if (!Designing()) throw;
    vcl::Application()->HandleException(this);
  }
}

// The automatic name contains the component's name and has to follow it.
void TVlAbsSession::SetName(const vcl::String& name) {
  inherited::SetName(name);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TVlAbsSession::CheckInactive() {
  if (Active()) VlDatabaseError(this, SSessionActive);
}

// A name set by hand is refused while the automatic one is on; the updating flag lets
// UpdateAutoSessionName through. An empty name skips the duplicate check, so several sessions may
// be without one, and setting a session's own name again is no duplicate.
void TVlAbsSession::SetSessionName(const vcl::AnsiString& value) {
  if (FAutoSessionName && !FUpdatingAutoSessionName) VlDatabaseError(this, SAutoSessionActive);
  CheckInactive();
  if (!value.empty()) {
    TVlAbsSession* holder = GetSessions()->FindSession(value);
    if (holder != nullptr && holder != this) VlDatabaseErrorFmt(this, SDuplicateSessionName, {value});
  }
  FSessionName = value;
}

// Turning it on reserves a number and builds the name from it; turning it off gives the number
// back. FAutoSessionName changes last, so a failure on the way leaves the property as it was.
void TVlAbsSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  vcl::TBits* numbers = GetSessions()->FSessionNumbers;
  // OpenBit finds the first free number, and finding and marking it must happen under one lock, or
  // two sessions could take the same one. The lock is released on both paths.
  auto set_number_bit = [this, numbers](bool on) {
    LockSession();
    try {
      if (on) FSessionNumber = numbers->OpenBit();
      numbers->SetBits(FSessionNumber, on);
    } catch (...) {
      UnlockSession();
      throw;
    }
    UnlockSession();
  };
  if (value) {
    CheckInactive();
    ValidateAutoSession(Owner(), true);
    // -1 stands for no number and remains if reserving one fails.
    FSessionNumber = -1;
    set_number_bit(true);
    try {
      UpdateAutoSessionName();
    } catch (...) {
      // The number goes back, so that a name refused does not keep it.
      set_number_bit(false);
      FSessionNumber = -1;
      throw;
    }
  } else if (FSessionNumber >= 0) {
    set_number_bit(false);
  }
  FAutoSessionName = value;
}

// Numbers count from 0 but names from 1: a component "Session1" with number 0 becomes
// "Session1_1". The flag is cleared on failure too, otherwise later names set by hand would slip
// past the check in SetSessionName.
void TVlAbsSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    SetSessionName(vcl::ToAnsi(vcl::Format(u"%s_%d", {Name(), FSessionNumber + 1})));
    SetSessionNames();
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
}

// Looks at the owner's other sessions of exactly the same class name. With all_sessions a single
// one is enough to refuse, which is the rule for turning automatic names on; without it only one
// that already has an automatic name counts, which is the rule for creation. Without an owner
// there is nothing to check.
void TVlAbsSession::ValidateAutoSession(vcl::TComponent* owner, bool all_sessions) {
  if (owner == nullptr) return;
  const vcl::String class_name = ClassName();
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TVlAbsSession*>(owner->Components(i));
    if (other == nullptr || other == this || other->ClassName() != class_name) continue;
    if (all_sessions) VlDatabaseError(this, SAutoSessionExclusive);
    if (other->AutoSessionName()) VlDatabaseErrorFmt(this, SAutoSessionExists, {other->Name()});
  }
}

void TVlAbsSession::DescribePublished(vcl::PropertyTable& table) {
  using S = TVlAbsSession;
  inherited::DescribePublished(table);
  table.AddBoolean(u"Active", this, &S::Active, &S::SetActive, false);
  table.AddBoolean(u"AutoSessionName", this, &S::AutoSessionName, &S::SetAutoSessionName, false);
  // The default of true matches what Create sets, as it does for SQLHourGlass; changing one
  // requires changing the other.
  table.AddBoolean(u"KeepConnections", this, &S::KeepConnections, &S::SetKeepConnections, true);
  table.AddAnsiString(u"SessionName", this, &S::SessionName, &S::SetSessionName, &S::IsSessionNameStored);
  table.AddAnsiString(u"ServerName", this, &S::ServerName, &S::SetServerName);
  table.AddAnsiString(u"ServerAdminUser", this, &S::ServerAdminUser, &S::SetZmiUserName);
  // The stored predicate is always false, so the password is not written out with the form.
  table.AddAnsiString(u"ServerAdminPassword", this, &S::ServerAdminPassword, &S::SetZmiPassword,
                      [](const S*) { return false; });
  table.AddBoolean(u"ServerAdminLoginPrompt", this, &S::ServerAdminLoginPrompt, &S::SetZmiLoginPrompt, false);
  table.AddBoolean(u"SQLHourGlass", this, &S::SQLHourGlass, &S::SetSQLHourGlass, true);
}

void TVlAbsSession::AddPassword(const vcl::String& password) { FPasswords->Add(password); }

void TVlAbsSession::RemovePassword(const vcl::String& password) {
  // An absent password gives -1 and the list stays as it is.
  int32_t index = FPasswords->IndexOf(password);
  if (index >= 0) FPasswords->Delete(index);
}

void TVlAbsSession::RemoveAllPasswords() { FPasswords->Clear(); }

// An assigned handler replaces the dialog. Its answer starts as false, so a handler that does not
// touch it refuses.
bool TVlAbsSession::GetPassword() {
  if (OnPassword.Assigned()) {
    bool continue_ = false;
    OnPassword(this, continue_);
    return continue_;
  }
  return VelqPasswordDialog(this);
}

void TVlAbsSession::DBNotification(TDatabaseEvent event, const void* param) {
  if (FOnDBNotify.Assigned()) FOnDBNotify(event, param);
}

// The directories are kept as given and turned to upper case on each read.
vcl::String TVlAbsSession::NetFileDir() const { return vcl::AnsiUpperCase(FNetFileDir); }
vcl::String TVlAbsSession::PrivateDir() const { return vcl::AnsiUpperCase(FPrivateDir); }

// Opening does nothing at this level; closing drops the administration connection if there is one.
// The holder can be null when a session is destroyed after an incomplete Create.
void TVlAbsSession::StartSession(bool value) {
  if (!value && FZmiConnectionHolder != nullptr && FZmiConnectionHolder->Connected()) {
    FZmiConnectionHolder->Disconnect();
  }
}

// From here on the methods raise an abstract error unless a descendant overrides them. The call
// does not return, so those with a result need no return statement.
void TVlAbsSession::CloseDatabaseHandle(TVlAbsDatabase*) { vcl::AbstractError(); }
void TVlAbsSession::GetSessionParams(vcl::TStrings*) { vcl::AbstractError(); }
bool TVlAbsSession::IsHandleNull() { vcl::AbstractError(); }
// Automatic names depend on this pair, which guards the shared numbers.
void TVlAbsSession::LockSession() { vcl::AbstractError(); }
void TVlAbsSession::UnlockSession() { vcl::AbstractError(); }
bool TVlAbsSession::IsValidDataSet(vcl::TComponent*) { vcl::AbstractError(); }
bool TVlAbsSession::IsValidDatabase(vcl::TComponent*) { vcl::AbstractError(); }
TVlAbsDatabase* TVlAbsSession::CreateDatabase(TVlAbsSession*) { vcl::AbstractError(); }
// Create already calls this, so a class that does not override it cannot be instantiated.
TVlAbsSessionList* TVlAbsSession::GetSessions() { vcl::AbstractError(); }
TVlAbsSession* TVlAbsSession::GetDefaultSession() { vcl::AbstractError(); }
void TVlAbsSession::RealDropAlias(const vcl::String&) { vcl::AbstractError(); }
bool TVlAbsSession::DecodeAliasParams(const vcl::AnsiString&, vcl::TStrings*, bool, vcl::TStringList*) {
  vcl::AbstractError();
}
void TVlAbsSession::SaveAlias(const vcl::String&, vcl::TStrings*, bool) { vcl::AbstractError(); }
void TVlAbsSession::AddStandardAlias(const vcl::String&, const vcl::String&) { vcl::AbstractError(); }
void TVlAbsSession::GetAliasNames(vcl::TStrings*) { vcl::AbstractError(); }
void TVlAbsSession::GetAliasParams(const vcl::AnsiString&, vcl::TStrings*) { vcl::AbstractError(); }
void TVlAbsSession::GetTableNames(const vcl::AnsiString&, const vcl::AnsiString&, bool, bool, vcl::TStrings*) {
  vcl::AbstractError();
}
void TVlAbsSession::GetStoredProcNames(const vcl::AnsiString&, vcl::TStrings*) { vcl::AbstractError(); }

}  // namespace vl
