// The session's registry of databases, its temporary databases and the session names
// that it hands to the databases of its owner.
#include <algorithm>
#include <string_view>

#include "components/core/data_set.h"
#include "components/core/database.h"
#include "components/core/session.h"
#include "components/core/trace.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vl {
namespace {

// An empty text counts as ASCII. The cast matters where plain char is signed: byte 0xE4 would be
// negative there and pass as less than 0x80.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A name looked up without regard to case, as AnsiSameText compares: two ASCII texts
// compare byte by byte with the letters folded, which is all that the locale's
// comparison does with them, and spares converting every registered name.
class NameKey {
 public:
  // Keeps a reference to the name, not a copy, so the caller's string must outlive the key. The
  // wide form is made once and reused for each comparison that needs the locale.
  explicit NameKey(const vcl::AnsiString& name) : name_(name), ascii_(IsAscii(name)), wide_(vcl::FromAnsi(name)) {}

  bool Matches(const vcl::AnsiString& other) const {
    // One non-ASCII side is enough to need the locale's comparison. Sizes are compared first, so
    // that std::equal cannot run past the end of name_: "DEMO" against "demo2" stops at 4 and 5.
    if (ascii_ && IsAscii(other)) {
      return other.size() == name_.size() &&
             std::equal(other.begin(), other.end(), name_.begin(),
                        [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
    }
    return vcl::AnsiSameText(vcl::FromAnsi(other), wide_);
  }

 private:
  const vcl::AnsiString& name_;
  bool ascii_;
  vcl::String wide_;
};

}  // namespace

int32_t TVlAbsSession::DatabaseCount() const { return FDatabases->Count(); }

TVlAbsDatabase* TVlAbsSession::GetDatabase(int32_t index) const {
  return static_cast<TVlAbsDatabase*>(FDatabases->Items(index));
}

void TVlAbsSession::AddDatabase(TVlAbsDatabase* database) {
  FDatabases->Add(database);
  // Sent after the list has changed, so a dbAdd handler already finds the database in the
  // registry.
  DBNotification(dbAdd, database);
}

void TVlAbsSession::RemoveDatabase(TVlAbsDatabase* database) {
  FDatabases->Remove(database);
  DBNotification(dbRemove, database);
}

TVlAbsDatabase* TVlAbsSession::FindDatabase(const vcl::AnsiString& database_name) {
  OpenPathTrace line(u"TVlAbsSession.FindDatabase");
  const NameKey name(database_name);
  for (int32_t i = 0; i < FDatabases->Count(); ++i) {
    TVlAbsDatabase* database = GetDatabase(i);
    // A database without a name takes part only when it is temporary, so looking up "" can return
    // a temporary one but not an unnamed permanent one. The first match in registry order wins.
    if ((!database->FDatabaseName.empty() || database->FTemporary) && name.Matches(database->FDatabaseName)) {
      return database;
    }
  }
  return nullptr;
}

TVlAbsDatabase* TVlAbsSession::DoFindDatabase(const vcl::AnsiString& database_name, vcl::TComponent* owner) {
  OpenPathTrace line(u"TVlAbsSession.DoFindDatabase");
  // A database of the given owner that shares its handle is preferred over an earlier one of the
  // same name. Without such a match, or without an owner, the plain lookup decides.
  if (owner != nullptr) {
    const NameKey name(database_name);
    for (int32_t i = 0; i < FDatabases->Count(); ++i) {
      TVlAbsDatabase* database = GetDatabase(i);
      if (database->Owner() == owner && database->FHandleShared && name.Matches(database->FDatabaseName)) {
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
      // Marks the database as the session's own, so that CloseDatabase frees it after its last use
      // instead of only closing it.
      database->SetTemporary(true);
    } catch (...) {
      vcl::Free(made);
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    // made is set only when the database was created in this call, so a failed open does not free
    // one that was already registered.
    vcl::Free(made);
    throw;
  }
  // Counted only after a successful open, so a failure leaves no use behind for CloseDatabase to
  // take back.
  ++database->FRefCount;
  return database;
}

TVlAbsDatabase* TVlAbsSession::OpenDatabase(const vcl::AnsiString& database_name) {
  return DoOpenDatabase(database_name, nullptr);
}

void TVlAbsSession::CloseDatabase(TVlAbsDatabase* database) {
  // Two opens give a count of 2: the first close leaves 1 and returns, the second reaches 0 and
  // goes on unless the connection is kept. The test stops an extra close from going below 0.
  if (database->FRefCount > 0) --database->FRefCount;
  if (database->FRefCount != 0 || database->FKeepConnection) return;
  if (!database->FTemporary) {
    database->Close();
  } else if (!database->ComponentState().Contains(vcl::csDestroying)) {
    vcl::Free(database);
  }
}

void TVlAbsSession::DropConnections() {
  // Goes from the end, so that a freed database leaving the list shifts only positions already
  // visited. It also frees the temporary ones that CloseDatabase left open because of
  // FKeepConnection.
  for (int32_t i = FDatabases->Count() - 1; i >= 0; --i) {
    if (i >= FDatabases->Count()) continue;  // an earlier free took others with it
    TVlAbsDatabase* database = GetDatabase(i);
    if (database->FTemporary && database->FRefCount == 0) vcl::Free(database);
  }
}

void TVlAbsSession::GetDatabaseNames(vcl::TStrings* list) {
  vcl::Scoped<vcl::TStringList> names = vcl::NewScoped<vcl::TStringList>();
  // dupIgnore works only on a sorted list. It merges a database named like an alias into one
  // entry, and the caller's list is not touched until both sources have been read.
  names->SetSorted(true);
  names->SetDuplicates(vcl::dupIgnore);
  GetAliasNames(names.get());
  for (int32_t i = 0; i < FDatabases->Count(); ++i) names->Add(vcl::FromAnsi(GetDatabase(i)->FDatabaseName));
  list->Assign(names.get());
}

void TVlAbsSession::SetSessionNames() {
  vcl::TComponent* owner = Owner();
  if (owner == nullptr) return;
  const NameKey session_name(FSessionName);
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    vcl::TComponent* component = owner->Components(i);
    if (IsValidDataSet(component)) {
      auto* data_set = static_cast<TVlDataSet*>(component);
      if (!session_name.Matches(data_set->SessionName())) data_set->SetSessionName(FSessionName);
      continue;
    }
    if (!IsValidDatabase(component)) continue;
    auto* database = static_cast<TVlAbsDatabase*>(component);
    if (!session_name.Matches(database->SessionName())) database->SetSessionName(FSessionName);
  }
}

void TVlAbsSession::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  inherited::Notification(component, operation);
  // Only a component newly inserted under the session's own owner is given the session, and only
  // while automatic naming is on.
  if (!FAutoSessionName || operation != vcl::opInsert || component == nullptr || component->Owner() != Owner()) {
    return;
  }
  if (IsValidDataSet(component)) {
    static_cast<TVlDataSet*>(component)->FSessionName = FSessionName;
  } else if (IsValidDatabase(component)) {
    static_cast<TVlAbsDatabase*>(component)->SetSessionField(this);
  }
}

}  // namespace vl
