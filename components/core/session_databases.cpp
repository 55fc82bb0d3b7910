// The session's registry of databases, its temporary databases and the session names
// that it hands to the databases of its owner.
#include "components/core/database.h"
#include "components/core/session.h"
#include "components/core/trace.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vl {
namespace {

bool SameName(const vcl::AnsiString& a, const vcl::String& b) { return vcl::AnsiSameText(vcl::FromAnsi(a), b); }

}  // namespace

int32_t TVlAbsSession::DatabaseCount() const { return FDatabases->Count(); }

TVlAbsDatabase* TVlAbsSession::GetDatabase(int32_t index) const {
  return static_cast<TVlAbsDatabase*>(FDatabases->Items(index));
}

void TVlAbsSession::AddDatabase(TVlAbsDatabase* database) {
  FDatabases->Add(database);
  DBNotification(dbAdd, database);
}

void TVlAbsSession::RemoveDatabase(TVlAbsDatabase* database) {
  FDatabases->Remove(database);
  DBNotification(dbRemove, database);
}

TVlAbsDatabase* TVlAbsSession::FindDatabase(const vcl::AnsiString& database_name) {
  OpenPathTrace line(u"TVlAbsSession.FindDatabase");
  const vcl::String name = vcl::FromAnsi(database_name);
  for (int32_t i = 0; i < FDatabases->Count(); ++i) {
    TVlAbsDatabase* database = GetDatabase(i);
    if ((!database->FDatabaseName.empty() || database->FTemporary) && SameName(database->FDatabaseName, name)) {
      return database;
    }
  }
  return nullptr;
}

TVlAbsDatabase* TVlAbsSession::DoFindDatabase(const vcl::AnsiString& database_name, vcl::TComponent* owner) {
  OpenPathTrace line(u"TVlAbsSession.DoFindDatabase");
  if (owner != nullptr) {
    const vcl::String name = vcl::FromAnsi(database_name);
    for (int32_t i = 0; i < FDatabases->Count(); ++i) {
      TVlAbsDatabase* database = GetDatabase(i);
      if (database->Owner() == owner && database->FHandleShared && SameName(database->FDatabaseName, name)) {
        return database;
      }
    }
  }
  return FindDatabase(database_name);
}

TVlAbsDatabase* TVlAbsSession::DoOpenDatabase(const vcl::AnsiString& database_name, vcl::TComponent* owner) {
  OpenPathTrace line(u"TVlAbsSession.DoOpenDatabase");
  TVlAbsDatabase* database = DoFindDatabase(database_name, owner);
  TVlAbsDatabase* made = nullptr;
  if (database == nullptr) {
    made = CreateDatabase(this);
    database = made;
    try {
      database->SetDatabaseName(database_name);
      database->SetKeepConnection(FKeepConnections);
      database->SetTemporary(true);
    } catch (...) {
      vcl::Free(made);
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    vcl::Free(made);
    throw;
  }
  ++database->FRefCount;
  return database;
}

TVlAbsDatabase* TVlAbsSession::OpenDatabase(const vcl::AnsiString& database_name) {
  return DoOpenDatabase(database_name, nullptr);
}

void TVlAbsSession::CloseDatabase(TVlAbsDatabase* database) {
  if (database->FRefCount > 0) --database->FRefCount;
  if (database->FRefCount != 0 || database->FKeepConnection) return;
  if (!database->FTemporary) {
    database->Close();
  } else if (!database->ComponentState().Contains(vcl::csDestroying)) {
    vcl::Free(database);
  }
}

void TVlAbsSession::DropConnections() {
  for (int32_t i = FDatabases->Count() - 1; i >= 0; --i) {
    if (i >= FDatabases->Count()) continue;  // an earlier free took others with it
    TVlAbsDatabase* database = GetDatabase(i);
    if (database->FTemporary && database->FRefCount == 0) vcl::Free(database);
  }
}

void TVlAbsSession::GetDatabaseNames(vcl::TStrings* list) {
  vcl::Scoped<vcl::TStringList> names = vcl::NewScoped<vcl::TStringList>();
  names->SetSorted(true);
  names->SetDuplicates(vcl::dupIgnore);
  GetAliasNames(names.get());
  for (int32_t i = 0; i < FDatabases->Count(); ++i) names->Add(vcl::FromAnsi(GetDatabase(i)->FDatabaseName));
  list->Assign(names.get());
}

void TVlAbsSession::SetSessionNames() {
  vcl::TComponent* owner = Owner();
  if (owner == nullptr) return;
  const vcl::String session_name = vcl::FromAnsi(FSessionName);
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    vcl::TComponent* component = owner->Components(i);
    if (!IsValidDatabase(component)) continue;
    auto* database = static_cast<TVlAbsDatabase*>(component);
    if (!SameName(database->SessionName(), session_name)) database->SetSessionName(FSessionName);
  }
}

void TVlAbsSession::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  inherited::Notification(component, operation);
  if (!FAutoSessionName || operation != vcl::opInsert || component == nullptr || component->Owner() != Owner()) {
    return;
  }
  if (IsValidDatabase(component)) static_cast<TVlAbsDatabase*>(component)->SetSessionField(this);
}

}  // namespace vl
