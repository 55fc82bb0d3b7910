#include "components/sql/sql_database.h"

#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/collection.h"

namespace vlsql {

void TVlSqlDatabase::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  // The catalogues' item classes come with the catalogue lists.
  FTables = vcl::New<vcl::TOwnedCollection>(this, vcl::ItemClass<vcl::TCollectionItem>);
  FStoredProcs = vcl::New<vcl::TOwnedCollection>(this, vcl::ItemClass<vcl::TCollectionItem>);
  FODBCPacketSize = 0;
}

void TVlSqlDatabase::Destroy() {
  vcl::Free(FTables);
  FTables = nullptr;
  vcl::Free(FStoredProcs);
  FStoredProcs = nullptr;
  inherited::Destroy();
}

void TVlSqlDatabase::Check(int16_t odbs_ret_val) {
  if (!SQL_SUCCEEDED(odbs_ret_val)) throw EVlSqlEngineError(this, FHandle, SQL_HANDLE_DBC, odbs_ret_val);
}

bool TVlSqlDatabase::IsHandleNull() { return FHandle == nullptr; }

vl::TVlAbsSession* TVlSqlDatabase::GetOwnerSession(vcl::TComponent* owner) {
  if (auto* session = dynamic_cast<TVlSqlSession*>(owner)) return session;
  return VlSqlSession;
}

vl::TVlAbsSessionList* TVlSqlDatabase::GetSessions() { return VlSqlSessions; }

vl::TVlAbsSession* TVlSqlDatabase::GetDefaultSession() { return VlSqlSession; }

void TVlSqlDatabase::SetDatabaseFlags() { FSQLBased = true; }

}  // namespace vlsql
