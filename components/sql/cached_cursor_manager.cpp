/*
 * Holds a query's result in FRecords, one heap buffer per row owned by this class, and serves
 * moves and reads by RecNo, a position counted from 1. Post calls ApplyUpdates before it changes
 * the stored row, and so does DeleteRecord unless the row is an unposted insert. ApplyUpdates
 * builds the statement, Run gives it a handle, and RunOn executes and checks it, raising on
 * failure. FInitUpdate tells an edit (1) from an insert (2), and FWhereClause carries the where
 * list from utInit to the update or delete that follows.
 */
#include "components/sql/cached_cursor_manager.h"

#include <algorithm>
#include <cstring>

#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "components/sql/session_guards.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/vlodbc.h"

namespace vlsql {

void TVlSQLInternalCursorManager::Create(TVlSQLDataSet* owner, void* handle, const TRecordStruct* record_struct) {
  vl::DiagTrace diag(vl::diagnoseOpen, u"open", u"TVlSqlInternalCursorManager.Create");
  inherited::Create(owner, handle, record_struct);
  // Position 0 stands before the first row, so the first MoveNext lands on row 1.
  RecNo = 0;
  FState = vcl::grOK;
  FCounter = 0;
  HourGlass hour_glass(FDataSet->DBSession());
  void* hstmt = FDataSet->Handle();
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  for (;;) {
    const SQLRETURN rc = SQLFetch(hstmt);
    if (rc == SQL_NO_DATA) break;
    // Anything but a row or the end fails the open: a part of the result is never
    // shown as all of it.
    FDataSet->Check(hstmt, rc);
    auto* row = new uint8_t[FRecordStruct.RecBufSize]();
    // Stored before it is filled, so that FreeRows can still find the row if the read below
    // raises.
    FRecords.push_back(row);
    FDataSet->Check(hstmt, SQLMiscGetRecord(hstmt, columns, row, FDataSet->LoadBlobOnOpen(),
                                            FDataSet->BlobCacheOffset(), false, vl::ctCached));
    ++FCounter;
    // FCounter only goes up until the next Create, so the bookmark of a deleted row is not given
    // to another.
    std::memcpy(row + FRecordStruct.BookmarkOfs, &FCounter, std::min<size_t>(FRecordStruct.BookmarkSize, 4));
  }
}

void TVlSQLInternalCursorManager::Destroy() {
  FreeRows();
  inherited::Destroy();
}

void TVlSQLInternalCursorManager::FreeRows() {
  for (uint8_t* row : FRecords) delete[] row;
  FRecords.clear();
}

vcl::TRecordBuffer TVlSQLInternalCursorManager::AllocRecordBuffer() {
  return new uint8_t[FRecordStruct.RecBufSize]();
}

void TVlSQLInternalCursorManager::FreeRecordBuffer(vcl::TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// Emptiness is tested first because MoveFirst sets RecNo to 1 even without rows. When RecNo is out
// of range the buffer stays untouched and the answer is that of the last move.
vcl::TGetResult TVlSQLInternalCursorManager::GetCurrent(vcl::TRecordBuffer buffer) {
  if (FRecords.empty()) {
    FState = vcl::grEOF;
  } else if (RecNo >= 1 && RecNo <= GetRecordCount()) {
    std::memcpy(buffer, FRecords[size_t(RecNo - 1)], FRecordStruct.RecBufSize);
    FState = vcl::grOK;
  }
  return FState;
}

// Success answers grBOF, not grOK: the cursor is on row 1, and GetCurrent then copies that row and
// answers grOK.
vcl::TGetResult TVlSQLInternalCursorManager::MoveFirst() {
  RecNo = 1;
  if (FRecords.empty()) {
    FState = vcl::grEOF;
  } else {
    FDataSet->SetLastPriorResult(vcl::grBOF);
    FState = vcl::grBOF;
  }
  return FState;
}

// Mirrors MoveFirst: grEOF means the cursor is on the last row, while an empty store gives grBOF
// and RecNo 0.
vcl::TGetResult TVlSQLInternalCursorManager::MoveLast() {
  RecNo = GetRecordCount();
  FState = FRecords.empty() ? vcl::grBOF : vcl::grEOF;
  return FState;
}

// With three rows, a move from 2 gives 3 and grOK; another stays at 3 and gives grEOF.
vcl::TGetResult TVlSQLInternalCursorManager::MoveNext() {
  if (RecNo < GetRecordCount()) {
    ++RecNo;
    FState = vcl::grOK;
  } else {
    RecNo = GetRecordCount();
    FState = vcl::grEOF;
  }
  return FState;
}

vcl::TGetResult TVlSQLInternalCursorManager::MovePrev() {
  if (RecNo < 2) {
    RecNo = 1;
    FState = vcl::grBOF;
  } else {
    --RecNo;
    FState = vcl::grOK;
  }
  return FState;
}

// The rows have to be searched, since bookmarks do not follow positions after an insert: three
// fetched rows and one inserted stand as 4, 1, 2, 3, so bookmark 2 is at position 3. An unknown
// bookmark gives grError and leaves RecNo alone.
vcl::TGetResult TVlSQLInternalCursorManager::GotoBookmark(int32_t virtual_bookmark) {
  FState = vcl::grError;
  for (size_t i = 0; i < FRecords.size(); ++i) {
    int32_t bookmark = 0;
    std::memcpy(&bookmark, FRecords[i] + FRecordStruct.BookmarkOfs, sizeof bookmark);
    if (bookmark != virtual_bookmark) continue;
    RecNo = int32_t(i + 1);
    FState = vcl::grOK;
    break;
  }
  return FState;
}

int32_t TVlSQLInternalCursorManager::PositionOf(const uint8_t* buffer) const {
  int32_t wanted = 0;
  std::memcpy(&wanted, buffer + FRecordStruct.BookmarkOfs, sizeof wanted);
  for (size_t i = 0; i < FRecords.size(); ++i) {
    int32_t bookmark = 0;
    std::memcpy(&bookmark, FRecords[i] + FRecordStruct.BookmarkOfs, sizeof bookmark);
    if (bookmark == wanted) return int32_t(i + 1);
  }
  // RecNo can be 0 here, so callers check the range before they use the result as an index.
  return RecNo;
}

void TVlSQLInternalCursorManager::StampRecordNumber(vcl::TRecordBuffer buffer) {
  if (RecNo < 1 || RecNo > GetRecordCount()) return;
  vl::TRecInfo info{};
  info.RecordNumber = RecNo;
  info.BookmarkFlag = vcl::bfCurrent;
  // The record info lies directly before the bookmark in the buffer.
  const size_t at = FRecordStruct.BookmarkOfs - sizeof info;
  std::memcpy(FRecords[size_t(RecNo - 1)] + at, &info, sizeof info);
  std::memcpy(buffer + at, &info, sizeof info);
}

std::string TVlSQLInternalCursorManager::TableName() {
  return WriteBackTableName(FDataSet, FDataSet->WriteBackSqlText());
}

int16_t TVlSQLInternalCursorManager::ApplyUpdates(TUpdateType update_type, vcl::TRecordBuffer buffer) {
  if (FDataSet->CachedUpdates() && FDataSet->UpdateObject() != nullptr) {
    static constexpr vcl::TUpdateKind kKinds[] = {vcl::ukModify, vcl::ukInsert, vcl::ukDelete};
    // The array is indexed by the update type, so its order must match the enum's. utInit has no
    // entry and does nothing on this path.
    if (update_type != utInit) FDataSet->UpdateObject()->Apply(kKinds[update_type]);
    return SQL_SUCCESS;
  }
  const std::string table = TableName();
  const TSQLColumnInfoCollection& columns = *FDataSet->GetColumns();
  WriteBackText statement;
  switch (update_type) {
    case utInit:
      // Kept for the coming update, whose set list is built from the posted buffer: the new values
      // then go to the row that the earlier ones find.
      FWhereClause = BuildList(columns, WriteBackList::kWhere, buffer, {}, ValueForm::kBound);
      statement = CountStatement(table, FWhereClause);
      break;
    case utModify:
      statement = UpdateStatement(table, BuildList(columns, WriteBackList::kSet, buffer, {}, ValueForm::kBound),
                                  FWhereClause);
      FWhereClause = {};
      break;
    case utInsert:
      statement = InsertStatement(table, BuildList(columns, WriteBackList::kColumns, buffer, FBlobSize, ValueForm::kBound),
                                  BuildList(columns, WriteBackList::kValues, buffer, FBlobSize, ValueForm::kBound));
      break;
    case utDelete:
      // Without a where list kept from utInit, the row to delete is found by the values in its own
      // buffer.
      statement = DeleteStatement(table, FWhereClause.text.empty()
                                             ? BuildList(columns, WriteBackList::kWhere, buffer, {}, ValueForm::kBound)
                                             : FWhereClause);
      FWhereClause = {};
      break;
  }
  return Run(update_type, statement);
}

int16_t TVlSQLInternalCursorManager::Run(TUpdateType update_type, WriteBackText& statement) {
  void* dbc = FDataSet->DBHandle();
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &hstmt);
  // There is no statement handle to ask yet, so the error is read from the connection.
  if (!SQL_SUCCEEDED(rc)) throw EVlSqlEngineError(FDataSet, dbc, SQL_HANDLE_DBC, rc);
  struct Release {
    SQLHSTMT handle;
    ~Release() {
      // A statement without a cursor answers 24000 here.
      SQLCloseCursor(handle);
      SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
  } release{hstmt};
  // RunOn may raise at many points; `release` closes and frees the handle on those paths too.
  return RunOn(hstmt, update_type, statement);
}

int16_t TVlSQLInternalCursorManager::RunOn(void* hstmt, TUpdateType update_type, WriteBackText& statement) {
  // Binding stores addresses that the driver reads at execution, so `statement` must stay alive
  // and unchanged until then.
  FDataSet->Check(hstmt, BindWriteBackParams(hstmt, statement));
  auto* text = reinterpret_cast<SQLCHAR*>(statement.text.data());
  const bool at_exec = std::any_of(statement.params.begin(), statement.params.end(),
                                   [](const WriteBackParam& param) { return param.at_exec; });
  SQLRETURN rc;
  if (update_type == utInsert && at_exec) {
    FDataSet->Check(hstmt, SQLPrepare(hstmt, text, SQL_NTS));
    rc = SQLExecute(hstmt);
    // Each SQLParamData names the next parameter that wants data. After the last one it runs the
    // statement and returns the final result, which ends the loop: two such parameters take three
    // calls.
    while (rc == SQL_NEED_DATA) {
      SQLPOINTER token = nullptr;
      rc = SQLParamData(hstmt, &token);
      if (rc != SQL_NEED_DATA) break;
      // The token is the marker number the parameter was bound with.
      const auto marker = size_t(reinterpret_cast<uintptr_t>(token));
      // Markers count from 1 and params from 0, so token 2 means params[1]. A token or column out
      // of range sends an empty value.
      const int32_t column = marker >= 1 && marker <= statement.params.size() ? statement.params[marker - 1].column : -1;
      const bool known = column >= 0 && size_t(column) < FBlobBuffer.size();
      FDataSet->Check(hstmt, SQLPutData(hstmt, known ? FBlobBuffer[size_t(column)].data() : nullptr,
                                        known ? SQLLEN(FBlobSize[size_t(column)]) : 0));
    }
  } else {
    rc = SQLExecDirect(hstmt, text, SQL_NTS);
  }
  auto fail = [&](const vcl::ResString& message) {
    vl::VlDatabaseError(FDataSet, vcl::LoadResString(message) + moreErrInfo(0, FDataSet));
  };
  const bool counted = update_type == utModify || update_type == utDelete;
  // A searched update or delete that meets no row answers SQL_NO_DATA.
  if (counted && rc == SQL_NO_DATA) fail(vl::SNoRecordsFound);
  FDataSet->Check(hstmt, rc);
  if (update_type == utInit) {
    FDataSet->Check(hstmt, SQLFetch(hstmt));
    SQLINTEGER count = 0;
    FDataSet->Check(hstmt, SQLGetData(hstmt, 1, SQL_C_LONG, &count, 0, nullptr));
    // Only a count of exactly 1 lets the edit go on.
    if (count > 1) fail(vl::SMultipleRecordsFound);
    if (count < 1) fail(vl::SNoRecordsFound);
  } else if (counted) {
    // A row changed or deleted by another connection since the count is reported.
    SQLLEN changed = 0;
    FDataSet->Check(hstmt, SQLRowCount(hstmt, &changed));
    if (changed == 0) fail(vl::SNoRecordsFound);
    if (changed > 1) fail(vl::SMultipleRecordsFound);
  }
  return rc;
}

// Puts the new row at position 1 of the store only; the server gets it at Post. The bookmark goes
// into the active buffer first, so both copies carry the same one.
int16_t TVlSQLInternalCursorManager::InsertRecord() {
  auto* row = new uint8_t[FRecordStruct.RecBufSize]();
  FRecords.insert(FRecords.begin(), row);
  RecNo = 1;
  ++FCounter;
  vcl::TRecordBuffer active = FDataSet->ActiveRecordBuffer();
  std::memcpy(active + FRecordStruct.BookmarkOfs, &FCounter, std::min<size_t>(FRecordStruct.BookmarkSize, 4));
  std::memcpy(row, active, FRecordStruct.RecBufSize);
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  for (int32_t i = 0; i < columns->Count(); ++i) {
    TSQLColumnInfo* column = columns->GetItem(i);
    if (!IsBlobColumn(column)) continue;
    // Blob sizes and contents are kept by row index, so they must shift together with FRecords.
    column->BlobSize.insert(column->BlobSize.begin(), 0);
    if (FDataSet->LoadBlobOnOpen()) column->BlobList.insert(column->BlobList.begin(), std::vector<uint8_t>());
  }
  FBlobBuffer.assign(size_t(columns->Count()), {});
  FBlobSize.assign(size_t(columns->Count()), 0);
  return SQL_SUCCESS;
}

// A raise in ApplyUpdates also skips SetInitUpdate, so the edit or insert stays pending.
int16_t TVlSQLInternalCursorManager::Post(vcl::TRecordBuffer buffer) {
  // The store takes the row once the server has it, so a failed post leaves the row
  // as it was read.
  if (FInitUpdate == 1) {
    ApplyUpdates(utModify, buffer);
    const int32_t position = PositionOf(buffer);
    if (position >= 1 && position <= GetRecordCount()) {
      std::memcpy(FRecords[size_t(position - 1)], buffer, FRecordStruct.RecBufSize);
    }
  } else if (FInitUpdate == 2) {
    ApplyUpdates(utInsert, buffer);
    // InsertRecord put the pending row at the front, hence index 0.
    if (!FRecords.empty()) std::memcpy(FRecords[0], buffer, FRecordStruct.RecBufSize);
    FBlobBuffer.clear();
    FBlobSize.clear();
  }
  SetInitUpdate(0);
  return SQL_SUCCESS;
}

int16_t TVlSQLInternalCursorManager::DeleteRecord(vcl::TRecordBuffer buffer) {
  int32_t position = 1;
  // A pending insert is unknown to the server, so it is dropped from position 1 without a
  // statement.
  if (FInitUpdate != 2) {
    ApplyUpdates(utDelete, buffer);
    position = PositionOf(buffer);
  }
  if (position < 1 || position > GetRecordCount()) return SQL_NO_DATA;
  const auto index = size_t(position - 1);
  delete[] FRecords[index];
  FRecords.erase(FRecords.begin() + std::ptrdiff_t(index));
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  for (int32_t i = 0; i < columns->Count(); ++i) {
    TSQLColumnInfo* column = columns->GetItem(i);
    if (!IsBlobColumn(column)) continue;
    if (FDataSet->LoadBlobOnOpen() && index < column->BlobList.size()) {
      column->BlobList.erase(column->BlobList.begin() + std::ptrdiff_t(index));
    }
    if (index < column->BlobSize.size()) column->BlobSize.erase(column->BlobSize.begin() + std::ptrdiff_t(index));
  }
  // Deleting the last of three rows moves RecNo from 3 to 2, and deleting the only row gives 0.
  // Otherwise RecNo stays and may now name the following row.
  if (RecNo > GetRecordCount()) RecNo = GetRecordCount();
  return SQL_SUCCESS;
}

int16_t TVlSQLInternalCursorManager::Cancel() {
  // Must run while FInitUpdate is still 2; after the reset DeleteRecord would send a delete to the
  // server.
  if (FInitUpdate == 2) DeleteRecord(FDataSet->ActiveRecordBuffer());
  FInitUpdate = 0;
  FBlobBuffer.clear();
  FBlobSize.clear();
  // A later delete builds its where list from the row it deletes.
  FWhereClause = {};
  return SQL_SUCCESS;
}

}  // namespace vlsql
