/*
 * Turns ODBC return codes into fetch results and execution verdicts, and holds the part of a
 * cursor manager that does not depend on the kind of cursor. Fetches go through the virtual moves
 * and reads of a derived manager, and the last outcome is kept as the state. The manager also owns
 * two record buffers, checks a row before it is edited, and collects the BLOB values of a row
 * being inserted.
 */
#include "components/sql/cursor_manager.h"

#include <cstring>

#include "components/core/trace.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vlsql {

vcl::TGetResult CheckScrollResult(int16_t ret_code, std::string_view sql_state, vcl::TGetMode get_mode) {
  switch (ret_code) {
    case SQL_SUCCESS: return vcl::grOK;
    case SQL_SUCCESS_WITH_INFO:
      if (get_mode == vcl::gmPrior && sql_state != "01S06") return vcl::grBOF;
      // 01004 reports data cut to fit its buffer; the row itself was fetched, so it counts as
      // read.
      return sql_state == "01004" ? vcl::grOK : vcl::grError;
    // Running out of rows means the start only when moving back; gmCurrent is answered with grEOF
    // like gmNext.
    case SQL_NO_DATA: return get_mode == vcl::gmPrior ? vcl::grBOF : vcl::grEOF;
    default: return vcl::grError;
  }
}

// The state is looked at only for SQL_SUCCESS_WITH_INFO, so an error stays a failure even when it
// carries 01S02, and SQL_NO_DATA fails too.
ExecuteVerdict ExecuteCursorRule(int16_t ret_code, std::string_view sql_state) {
  if (ret_code == SQL_SUCCESS) return ExecuteVerdict::kOpen;
  if (ret_code != SQL_SUCCESS_WITH_INFO) return ExecuteVerdict::kFail;
  if (sql_state == "01000" || sql_state == "HY000") return ExecuteVerdict::kOpenStatic;
  if (sql_state == "01S02" || sql_state == "01001") return ExecuteVerdict::kOpen;
  return ExecuteVerdict::kFail;
}

// The record layout is kept by value because its RecBufSize sizes both buffers here and the copy
// in SetInitUpdate later. Both buffers start zeroed and belong to the manager.
void TVlSQLCursorManager::Create(TVlSQLDataSet* owner, void*, const TRecordStruct* record_struct) {
  vl::OpenPathTrace trace(u"TVlSQLCursorManager.Create");
  inherited::Create();
  FDataSet = owner;
  FRecordStruct = *record_struct;
  FOldRecBuff = new uint8_t[FRecordStruct.RecBufSize]();
  FNewRecBuff = new uint8_t[FRecordStruct.RecBufSize]();
}

void TVlSQLCursorManager::Destroy() {
  delete[] FOldRecBuff;
  FOldRecBuff = nullptr;
  delete[] FNewRecBuff;
  FNewRecBuff = nullptr;
  inherited::Destroy();
}

// These operations raise until a derived manager overrides them; the base class has no cursor of
// its own to work on.
int32_t TVlSQLCursorManager::GetRecordCount() { vcl::AbstractError(); }
int16_t TVlSQLCursorManager::ApplyUpdates(TUpdateType, vcl::TRecordBuffer) { vcl::AbstractError(); }
vcl::TRecordBuffer TVlSQLCursorManager::AllocRecordBuffer() { vcl::AbstractError(); }
void TVlSQLCursorManager::FreeRecordBuffer(vcl::TRecordBuffer&) { vcl::AbstractError(); }
vcl::TGetResult TVlSQLCursorManager::GetCurrent(vcl::TRecordBuffer) { vcl::AbstractError(); }
vcl::TGetResult TVlSQLCursorManager::MoveFirst() { vcl::AbstractError(); }
vcl::TGetResult TVlSQLCursorManager::MoveLast() { vcl::AbstractError(); }
vcl::TGetResult TVlSQLCursorManager::MoveNext() { vcl::AbstractError(); }
vcl::TGetResult TVlSQLCursorManager::MovePrev() { vcl::AbstractError(); }
vcl::TGetResult TVlSQLCursorManager::GotoBookmark(int32_t) { vcl::AbstractError(); }
int16_t TVlSQLCursorManager::DeleteRecord(vcl::TRecordBuffer) { vcl::AbstractError(); }
int16_t TVlSQLCursorManager::InsertRecord() { vcl::AbstractError(); }
int16_t TVlSQLCursorManager::Post(vcl::TRecordBuffer) { vcl::AbstractError(); }
int16_t TVlSQLCursorManager::Cancel() { vcl::AbstractError(); }

// The record is read only after a successful move, so at the end of the result the buffer is not
// filled. FState takes the read's result if the move worked, else the move's.
vcl::TGetResult TVlSQLCursorManager::GetNext(vcl::TRecordBuffer buffer) {
  vcl::TGetResult result = MoveNext();
  if (result == vcl::grOK) result = GetCurrent(buffer);
  FState = result;
  return result;
}

vcl::TGetResult TVlSQLCursorManager::GetPrev(vcl::TRecordBuffer buffer) {
  vcl::TGetResult result = MovePrev();
  if (result == vcl::grOK) result = GetCurrent(buffer);
  FState = result;
  return result;
}

vcl::TGetResult TVlSQLCursorManager::CheckScroll(int16_t ret_code, vcl::TGetMode get_mode) {
  vl::OpenPathTrace trace(u"TVlSQLCursorManager.CheckScroll");
  // Diagnostics are fetched only when there is something to explain; plain success passes an empty
  // state.
  const SQLStateString state = ret_code == SQL_SUCCESS ? SQLStateString() : FDataSet->GetSQLState(ret_code);
  return CheckScrollResult(ret_code, state, get_mode);
}

void TVlSQLCursorManager::SetInitUpdate(int16_t value) {
  FInitUpdate = value;
  const bool cached = FDataSet->CachedUpdates();
  // The row as it stood before the edit is saved here, because the check below and a later write
  // back need the old values.
  if (value != 0 && !cached) std::memcpy(FOldRecBuff, FDataSet->ActiveRecordBuffer(), FRecordStruct.RecBufSize);
  if (value != 1) return;
  if (!cached) {
    TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
    for (int32_t i = 0; i < columns->Count(); ++i) {
      TSQLColumnInfo* column = columns->GetItem(i);
      if (IsBlobColumn(column)) continue;
      // Field numbers count from 1 and columns from 0: column 0 is field number 1. A column
      // without a field keeps its OldValue.
      if (vcl::TField* field = FDataSet->Fields()->FieldByNumber(i + 1)) column->OldValue = field->Value();
    }
  }
  try {
    // A check that fails without raising also puts the mode back to 0, so a caller has to read
    // InitUpdate() to learn whether the edit began.
    if (!SQL_SUCCEEDED(ApplyUpdates(utInit, FOldRecBuff))) FInitUpdate = 0;
  } catch (...) {
    // The edit does not start.
    FInitUpdate = 0;
    throw;
  }
}

// Both lists grow on demand: a first value for column 2 makes three entries, with size 0 for
// columns 0 and 1. A negative index is ignored.
void TVlSQLCursorManager::SetInsertBlob(int32_t column_index, std::vector<uint8_t> value) {
  if (column_index < 0) return;
  const auto index = size_t(column_index);
  if (FBlobBuffer.size() <= index) FBlobBuffer.resize(index + 1);
  if (FBlobSize.size() <= index) FBlobSize.resize(index + 1, 0);
  // The size is taken before the move, which leaves `value` without its bytes.
  FBlobSize[index] = int32_t(value.size());
  FBlobBuffer[index] = std::move(value);
}

}  // namespace vlsql
