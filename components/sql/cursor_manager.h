// TVlSQLCursorManager: the abstract cursor manager of a TVlSQLDataSet, which moves over
// the result, reads records and writes changes back; and the two rules every manager
// and the query share, as functions of their inputs alone: the fetch result of an ODBC
// return code and the check of an execution that opens a cursor.
// Not synchronised: a manager belongs to its dataset.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "components/sql/sql_api.h"
#include "components/sql/sql_dataset.h"
#include "components/sql/write_back.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/db/db_types.h"

namespace vlsql {

// The fetch result of `ret_code` for a fetch in `get_mode`; `sql_state` is the state of
// its first diagnostic record.
VLSQL_API vcl::TGetResult CheckScrollResult(int16_t ret_code, std::string_view sql_state, vcl::TGetMode get_mode);

// What an execution that opens a cursor answered.
enum class ExecuteVerdict : uint8_t { kOpen, kOpenStatic, kFail };
// kFail for a failure or an information other than 01S02, 01001, 01000 and HY000;
// kOpenStatic for 01000 and HY000 (the driver fell back to a static cursor).
VLSQL_API ExecuteVerdict ExecuteCursorRule(int16_t ret_code, std::string_view sql_state);

class VLSQL_API TVlSQLCursorManager : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  void Create(TVlSQLDataSet* owner, void* handle, const TRecordStruct* record_struct);
  void Destroy() override;

  virtual int32_t GetRecordCount();
  virtual int16_t ApplyUpdates(TUpdateType update_type, vcl::TRecordBuffer buffer);
  virtual vcl::TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(vcl::TRecordBuffer& buffer);
  virtual vcl::TGetResult GetCurrent(vcl::TRecordBuffer buffer);
  virtual vcl::TGetResult MoveFirst();
  virtual vcl::TGetResult MoveLast();
  virtual vcl::TGetResult MoveNext();
  virtual vcl::TGetResult MovePrev();
  virtual vcl::TGetResult GotoBookmark(int32_t virtual_bookmark);
  virtual int16_t DeleteRecord(vcl::TRecordBuffer buffer);
  virtual int16_t InsertRecord();
  virtual int16_t Post(vcl::TRecordBuffer buffer);
  virtual int16_t Cancel();

  vcl::TGetResult GetNext(vcl::TRecordBuffer buffer);
  vcl::TGetResult GetPrev(vcl::TRecordBuffer buffer);
  // Reads the SQLSTATE of the statement's first diagnostic record.
  vcl::TGetResult CheckScroll(int16_t ret_code, vcl::TGetMode get_mode);
  // Enters (1: editing, 2: inserting) or leaves (0) an edit mode; entering an edit
  // checks that the row still stands as read.
  void SetInitUpdate(int16_t value);

  TVlSQLDataSet* DataSet() const { return FDataSet; }
  int32_t RecordCount() { return GetRecordCount(); }
  vcl::TGetResult State() const { return FState; }
  int16_t InitUpdate() const { return FInitUpdate; }
  uint8_t* OldRecBuff() const { return FOldRecBuff; }
  uint8_t* NewRecBuff() const { return FNewRecBuff; }
  // The BLOB value of column `column_index` of the row being inserted (the BLOB
  // stream's writes).
  void SetInsertBlob(int32_t column_index, std::vector<uint8_t> value);

  int32_t RecNo = 0;

 protected:
  TVlSQLDataSet* FDataSet = nullptr;
  int32_t FCounter = 0;
  TRecordStruct FRecordStruct{};
  int16_t FInitUpdate = 0;
  uint8_t* FOldRecBuff = nullptr;
  uint8_t* FNewRecBuff = nullptr;
  // The where list of the utInit check, used by the following update or delete.
  WriteBackText FWhereClause;
  vcl::TGetResult FState = vcl::grOK;
  // Per column, for a row being inserted: the BLOB value and its size (0: none).
  std::vector<std::vector<uint8_t>> FBlobBuffer;
  std::vector<int32_t> FBlobSize;
};

}  // namespace vlsql
