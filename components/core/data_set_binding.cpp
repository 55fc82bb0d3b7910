// TVlDataSet: the database and session it works through, by name, and the
// database-use flags that hold the database.
#include "components/core/data_set.h"
#include "components/core/database.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/session_list.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"

namespace vl {

void TVlDataSet::SetSessionName(const vcl::AnsiString& value) {
  CheckInactive();
  FSessionName = value;
  DataEvent(vcl::dePropertyChange, 0);
}

void TVlDataSet::SetDatabaseName(const vcl::AnsiString& value) {
  if (value == FDatabaseName) return;
  CheckInactive();
  if (FDatabase != nullptr) VlDatabaseError(this, SDatabaseOpen);
  // A temporary database made for this dataset goes away with the old name.
  TVlAbsSession* session = DBSession();
  if (TVlAbsDatabase* old = session->FindDatabase(FDatabaseName);
      old != nullptr && old->Temporary() && old->DatabaseName() == FDatabaseName) {
    old->SetKeepConnection(false);
    session->CloseDatabase(old);
  }
  FDatabaseName = value;
  DataEvent(vcl::dePropertyChange, 0);
}

// Without a held database, the one the session already has for this dataset is
// answered as it is; only when there is none is a use opened (and never released).
TVlAbsDatabase* TVlDataSet::GetDatabase() {
  OpenPathTrace trace(u"TVlDataSet.GetDatabase");
  if (FDatabase != nullptr) return FDatabase;
  if (TVlAbsSession* session = GetSessions()->FindSession(FSessionName); session != nullptr) {
    if (TVlAbsDatabase* found = session->DoFindDatabase(FDatabaseName, Owner()); found != nullptr) return found;
  }
  return OpenDatabase();
}

TVlAbsSession* TVlDataSet::GetDBSession() {
  OpenPathTrace trace(u"TVlDataSet.GetDBSession");
  if (FDatabase != nullptr) return FDatabase->Session();
  if (TVlAbsSession* session = GetSessions()->FindSession(FSessionName); session != nullptr) return session;
  return GetDefaultSession();
}

TVlAbsDatabase* TVlDataSet::OpenDatabase() {
  OpenPathTrace trace(u"TVlDataSet.OpenDatabase");
  return GetSessions()->GetSessionByName(FSessionName)->DoOpenDatabase(FDatabaseName, Owner());
}

TVlAbsDatabase* TVlDataSet::OpenDatabaseEx(bool set_database) {
  TVlAbsDatabase* database = OpenDatabase();
  if (set_database) FDatabase = database;
  return database;
}

void TVlDataSet::CloseDatabase(TVlAbsDatabase* database) {
  if (database != nullptr) database->Session()->CloseDatabase(database);
}

void TVlDataSet::CheckDBSessionName() {
  OpenPathTrace trace(u"TVlDataSet.CheckDBSessionName");
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TVlAbsSession* session = GetSessions()->FindSession(FSessionName);
  if (session == nullptr || session->DoFindDatabase(FDatabaseName, Owner()) != nullptr) return;
  TVlAbsSession* fallback = GetDefaultSession();
  if (fallback == nullptr) return;
  if (TVlAbsDatabase* database = fallback->DoFindDatabase(FDatabaseName, Owner()); database != nullptr) {
    database->CheckSessionName(true);
  }
}

void TVlDataSet::SetUpdateMode(vcl::TUpdateMode value) {
  OpenPathTrace trace(u"TVlDataSet.SetUpdateMode");
  FUpdateMode = value;
}

bool TVlDataSet::SetDBFlag(int32_t flag, bool value) {
  OpenPathTrace trace(u"TVlDataSet.SetDBFlag");
  // Flags outside 0..15 cannot be stored, so they neither open nor release anything.
  if (flag < 0 || flag > 15) return false;
  const auto bit = static_cast<uint16_t>(1u << flag);
  const bool was = (FDBFlags & bit) != 0;
  if (value && !was) {
    if (FDBFlags == 0) {
      CheckDBSessionName();
      TVlAbsDatabase* database = OpenDatabase();
      database->RegisterClient(this);
      FDatabase = database;
    }
    FDBFlags |= bit;
  } else if (!value && was) {
    FDBFlags &= static_cast<uint16_t>(~bit);
    if (FDBFlags == 0) {
      TVlAbsDatabase* database = FDatabase;
      FDatabase = nullptr;
      database->UnRegisterClient(this);
      database->Session()->CloseDatabase(database);
    }
  }
  return was;
}

}  // namespace vl
