/*
 * Runs a parameterised SQL text through an ODBC statement handle, either to open a result or just
 * to execute. A change of the text is parsed into FText and the parameter list, and drops the
 * prepared statement. Preparing allocates the handle, sets its cursor attributes and prepares
 * FText; running then fills and binds the parameter blocks and executes. A linked master dataset
 * supplies parameter values and makes the query run again when it moves. The driver keeps the
 * addresses of the parameter blocks, so they have to live as long as the handle.
 */
#include "components/sql/query.h"

#include <algorithm>
#include <cstring>

#include "components/core/database.h"
#include "components/core/session.h"
#include "components/core/session_list.h"
#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "platform/vcl/classes/filer.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/classes/stream.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/sql_text.h"
#include "platform/vcl/db/params.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {

namespace {

// Types whose native size follows the value: their blocks are re-made at each binding.
bool IsVariableSize(vcl::TFieldType type) {
  switch (type) {
    case vcl::ftString:
    case vcl::ftBytes:
    case vcl::ftVarBytes:
    case vcl::ftBlob:
    case vcl::ftMemo:
    case vcl::ftFixedChar: return true;
    default: return false;
  }
}

// Room for BcdToStr's longest text and its NUL.
constexpr int32_t kBcdTextBlock = 68;
constexpr int32_t kCurrencyBlock = 34;
// A 64-bit integer's decimal text and its NUL.
constexpr int32_t kLargeintTextBlock = 21;

// The lines joined by line breaks, without one after the last.
vcl::String LinesText(const vcl::TStrings* lines) {
  // Blank last lines go too: "a\r\n\r\n" gives "a".
  vcl::String text = lines->Text();
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

}  // namespace

// Gives the size of the block that holds the value in the form sent to the driver. BCD and 64-bit
// integers travel as text and so get a fixed room for their digits; a 4-byte integer falls to the
// default and gets 5.
int32_t ParamBufferLength(vcl::TFieldType field_type, int32_t data_size) {
  switch (field_type) {
    case vcl::ftBCD: return kBcdTextBlock;
    case vcl::ftCurrency: return kCurrencyBlock;
    case vcl::ftDate:
    case vcl::ftTime: return int32_t(sizeof(DATE_STRUCT) + 1);
    case vcl::ftDateTime: return int32_t(sizeof(TIMESTAMP_STRUCT) + 1);
    case vcl::ftLargeint: return kLargeintTextBlock;
    // Their data size already counts the NUL.
    case vcl::ftString:
    case vcl::ftFixedChar:
    case vcl::ftMemo: return data_size;
    default: return data_size + 1;
  }
}

// Replaces the value block, so an address bound before is no longer valid and the caller must bind
// again. The length cell is made once and keeps its address.
void AllocParamBlock(const vcl::TParam* param, TParamsDesc& desc) {
  const int32_t data_size = param->GetDataSize();
  // Never smaller than the native data GetData writes.
  desc.BufferLength = std::max(ParamBufferLength(param->DataType(), data_size), data_size);
  desc.ValuePtr = std::make_unique<uint8_t[]>(size_t(desc.BufferLength));
  if (!desc.LenOrIndPtr) desc.LenOrIndPtr = std::make_unique<SQLLEN>(0);
}

// Needs a block from AllocParamBlock and the SqlDataType from DescribeParam. It writes in place,
// so a statement bound to this block sees the new value at its next execution.
void FillParamValue(const vcl::TParam* param, TParamsDesc& desc) {
  uint8_t* block = desc.ValuePtr.get();
  const auto size = uint32_t(desc.BufferLength);
  // Clears what a longer earlier value left behind, which could otherwise be read as part of a
  // shorter text.
  std::memset(block, 0, size);
  if (param->IsNull()) {
    *desc.LenOrIndPtr = SQL_NULL_DATA;
    // For a null value the driver looks at the indicator only, so the block may stay zeroed.
    return;
  }
  // The native value goes in first and is then converted within the same block, which is why the
  // block must be large enough for both forms.
  param->GetData(block);
  ConvertToODBC(block, size, param->DataType());
  const int32_t data_size = param->GetDataSize();
  const int16_t sql_type = desc.SqlDataType;
  const vcl::TFieldType type = param->DataType();
  // Text is measured up to its NUL and never past the block: "abc" in a block of 4 gives 3. BCD
  // and 64-bit integers are included whatever the SQL type, because they were turned into text.
  if (sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || type == vcl::ftBCD || type == vcl::ftLargeint) {
    *desc.LenOrIndPtr = SQLLEN(strnlen(reinterpret_cast<const char*>(block), size));
  } else if (sql_type == SQL_LONGVARCHAR) {
    *desc.LenOrIndPtr = data_size - 1;
  } else {
    *desc.LenOrIndPtr = data_size;
  }
}

void TVlQueryDataLink::Create(TVlQuery* query) {
  inherited::Create();
  FQuery = query;
}

// Called when the master opens or closes; RefreshParams itself does nothing unless the master is
// active.
void TVlQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TVlQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TVlQueryDataLink::RecordChanged(vcl::TField* field) {
  // A change of one master field leaves the detail as it is.
  if (field == nullptr && FQuery->Active()) FQuery->RefreshParams();
}

void TVlQuery::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  FSQL = vcl::New<vcl::TStringList>();
  // From here on each change of the lines ends in QueryChanged, which parses the text again and
  // unprepares the statement.
  FSQL->OnChange = [this](vcl::TObject* sender) { QueryChanged(sender); };
  FParams = vcl::New<vcl::TParams>(this);
  FDataLink = vcl::New<TVlQueryDataLink>(this);
}

void TVlQuery::Destroy() {
  Destroying();
  // The statement is closed and freed while the lists and the data link still exist, since closing
  // and unpreparing work on the whole query.
  Disconnect();
  vcl::FreeAndNil(FSQL);
  vcl::FreeAndNil(FParams);
  vcl::FreeAndNil(FDataLink);
  FSQLBinary.clear();
  inherited::Destroy();
}

void TVlQuery::DescribePublished(vcl::PropertyTable& table) {
  using Q = TVlQuery;
  inherited::DescribePublished(table);
  table.AddBoolean(u"Constrained", this, &Q::Constrained, &Q::SetConstrained, false);
  table.AddComponent(u"DataSource", this, &Q::DataSource, &Q::SetDataSource);
  table.AddBoolean(u"ParamCheck", this, &Q::ParamCheck, &Q::SetParamCheck, true);
  table.AddBoolean(u"RequestLive", this, &Q::RequestLive, &Q::SetRequestLive, false);
  table.AddStrings(u"SQL", this, &Q::SQL);
  table.AddCollection(u"Params", this, &Q::GetParams);
  table.AddBoolean(u"PassThrough", this, &Q::PassThrough, &Q::SetPassThrough, false);
  table.AddBoolean(u"UniDirectional", this, &Q::UniDirectional, &Q::SetUniDirectional, false);
  table.AddComponent(u"UpdateObject", this, &Q::UpdateObject, &Q::SetUpdateObject);
  table.AddBoolean(u"LoadBlobOnOpen", this, &Q::LoadBlobOnOpen, &Q::SetLoadBlobOnOpen, true);
  table.AddBoolean(u"BookmarksEnabled", this, &Q::BookmarksEnabled, &Q::SetBookmarksEnabled, true);
}

void TVlQuery::DefineProperties(vcl::TFiler& filer) {
  inherited::DefineProperties(filer);
  // The bytes are read into a local vector first, so a read that raises leaves FSQLBinary as it
  // was.
  const auto read = [this](vcl::TStream* stream) {
    std::vector<uint8_t> bytes(size_t(stream->Size()));
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), int32_t(bytes.size()));
    FSQLBinary = std::move(bytes);
  };
  const auto write = [this](vcl::TStream* stream) {
    stream->WriteBuffer(FSQLBinary.data(), int32_t(FSQLBinary.size()));
  };
  // The property is written only when there are bytes to store.
  filer.DefineBinaryProperty(u"Data", read, write, !FSQLBinary.empty());
}

vcl::TStrings* TVlQuery::SQL() const { return FSQL; }

void TVlQuery::SetSQL(vcl::TStrings* value) {
  // An equal text returns early and so keeps an open result and a prepared statement.
  if (FSQL->Text() == value->Text()) return;
  Disconnect();
  // The update bracket holds back the change events of the single lines, so the text is parsed
  // once when it is complete. EndUpdate must run on the failing path too, or the list would stay
  // silent.
  FSQL->BeginUpdate();
  try {
    FSQL->Assign(value);
  } catch (...) {
    FSQL->EndUpdate();
    throw;
  }
  FSQL->EndUpdate();
}

void TVlQuery::SetParams(vcl::TParams* value) { FParams->AssignValues(value); }

vcl::TParam* TVlQuery::ParamByName(std::u16string_view name) const { return FParams->ParamByName(name); }

uint16_t TVlQuery::ParamCount() const { return uint16_t(FParams->Count()); }

vcl::TDataSource* TVlQuery::DataSource() const { return FDataLink->DataSource(); }

void TVlQuery::SetDataSource(vcl::TDataSource* value) {
  // A query that took its parameters from a source depending on itself would refresh without end,
  // so the link is refused before it is set.
  if (value != nullptr && IsLinkedTo(value)) vl::VlDatabaseError(this, vcl::SCircularDataLink);
  FDataLink->SetDataSource(value);
}

void TVlQuery::GetDetailLinkFields(vcl::TList* master_fields, vcl::TList* detail_fields) {
  // Both lists are emptied before the master is looked up; without a master the caller gets them
  // empty.
  master_fields->Clear();
  detail_fields->Clear();
  vcl::TDataSet* master = FDataLink->DataSet();
  if (master == nullptr) return;
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    const vcl::String& name = FParams->Items(i)->Name();
    vcl::TField* master_field = master->FindField(name);
    if (master_field == nullptr) continue;
    master_fields->Add(master_field);
    if (vcl::TField* detail_field = FindField(name)) detail_fields->Add(detail_field);
  }
}

void TVlQuery::SetPassThrough(bool value) {
  if (FPassThrough == value) return;
  FPassThrough = value;
  // ParseText depends on this flag, so the same lines have to be parsed again, which also drops
  // the statement prepared from the old result.
  QueryChanged(FSQL);
}

void TVlQuery::PSSetParams(vcl::TParams* params) {
  // An empty list leaves the present parameters alone, but the query is closed either way.
  if (params->Count() > 0) FParams->Assign(params);
  Close();
}

void TVlQuery::PSSetCommandText(const vcl::String& text) {
  if (!text.empty()) FSQL->SetText(text);
}

vcl::String TVlQuery::PSGetTableName() { return vcl::GetTableNameFromSQL(LinesText(FSQL)); }

vcl::TIndexDef* TVlQuery::PSGetDefaultOrder() {
  vcl::TIndexDef* order = inherited::PSGetDefaultOrder();
  // An order known to the base class wins; the ORDER BY of the text is only the fallback.
  return order != nullptr ? order : vcl::GetIndexForOrderBy(LinesText(FSQL), this);
}

// A query not yet attached to a database looks it up by its session and database names. The result
// is null when the session is not found.
vl::TVlAbsDatabase* TVlQuery::QueryDatabase() {
  if (FDatabase != nullptr) return FDatabase;
  vl::TVlAbsSession* session = GetSessions()->FindSession(SessionName());
  return session == nullptr ? nullptr : session->DoFindDatabase(DatabaseName(), Owner());
}

std::string TVlQuery::WriteBackSqlText() { return vcl::ToAnsi(LinesText(FSQL)); }

// Returns the text to send, with named parameters turned into markers: "a = :id" becomes "a = ?".
// With `create` the parameters found are also put into `list`. The GRANT test ignores case and
// leading blanks.
vcl::String TVlQuery::ParseText(vcl::TParams* list, const vcl::String& text, bool create) const {
  // Grants carry no parameters, and a pass-through text is the server's own.
  if (FPassThrough || vcl::UpperCase(vcl::TrimLeft(text)).rfind(u"GRANT", 0) == 0) {
    if (create) list->Clear();
    return text;
  }
  return list->ParseSQL(text, create);
}

void TVlQuery::QueryChanged(vcl::TObject*) {
  if (ComponentState().Contains(vcl::csReading)) {
    // The stored Params are read on their own.
    vcl::TParams* scratch = vcl::New<vcl::TParams>(nullptr);
    try {
      // While the component is being loaded only FText is made; a throwaway list takes the parsing
      // so that FParams is not touched.
      FText = vcl::ToAnsi(ParseText(scratch, LinesText(FSQL), false));
    } catch (...) {
      vcl::Free(scratch);
      throw;
    }
    vcl::Free(scratch);
    return;
  }
  // The prepared statement and its parameter blocks belong to the old text and must go before
  // FText and FParams change.
  Disconnect();
  FSQLBinary.clear();
  if (FParamCheck || ComponentState().Contains(vcl::csDesigning)) {
    vcl::TParams* list = vcl::New<vcl::TParams>(this);
    try {
      FText = vcl::ToAnsi(ParseText(list, LinesText(FSQL), true));
      // The new list takes over the old values before FParams is replaced, so a parameter that
      // stays in the text keeps its value. In the other order the values would be lost.
      list->AssignValues(FParams);
      FParams->Clear();
      FParams->Assign(list);
    } catch (...) {
      vcl::Free(list);
      throw;
    }
    vcl::Free(list);
  } else {
    // Without the check the text goes out as written, and FParams is left to the application.
    FText = vcl::ToAnsi(LinesText(FSQL));
  }
  DataEvent(vcl::dePropertyChange, 0);
}

// Preparing.

void TVlQuery::Prepare() {
  // The flag is taken before the statement is made and given back after it is freed, in UnPrepare,
  // so the database stays in use for the statement's whole life.
  SetDBFlag(1, true);
  SetPrepared(true);
}

void TVlQuery::UnPrepare() {
  SetPrepared(false);
  SetDBFlag(1, false);
}

void TVlQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TVlQuery::SetPrepared(bool value) {
  vl::DiagTrace diag(vl::diagnose1590_Open, u"open", u"TVlQuery.SetPrepared");
  // Asking for the present state does nothing, so Prepare, CreateCursor and SetDBFlag can all call
  // this freely. FPrepared changes only at the end: a preparation that raises leaves it false.
  if (value == FPrepared) return;
  if (value) {
    PrepareStatement();
  } else {
    // The count has to be saved while the handle exists and FPrepared is still true; afterwards
    // RowsAffected can answer only from FRowsAffected.
    if (FCheckRowsAffected) FRowsAffected = RowsAffected();
    DestroyHandle();
  }
  FPrepared = value;
}

void TVlQuery::PrepareStatement() {
  vl::DiagTrace diag(vl::diagnose1590_Open, u"open", u"TVlQuery.PrepareStatement");
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, DBHandle(), &hstmt))) {
    vl::VlDatabaseError(this, vl::SVlODBCAllocateHandleSTMTError);
  }
  FHandle = hstmt;
  // -1 stands for a count not known yet.
  FRowsAffected = -1;
  FCheckRowsAffected = true;
  try {
    // The cursor type and concurrency must be set before SQLPrepare; ODBC does not accept them on
    // a statement already prepared.
    SetCursorAttributes();
    if (FText.size() < 2) vl::VlDatabaseError(this, vl::SEmptySQLStatement);
    FCanModify = FRequestLive;
    Check(SQLPrepare(FHandle, reinterpret_cast<SQLCHAR*>(FText.data()), SQLINTEGER(FText.size())));
  } catch (...) {
    // FPrepared is still false at this point, so nothing else would free the handle.
    DestroyHandle();
    throw;
  }
}

void TVlQuery::SetCursorAttributes() {
  const auto attribute = [this](SQLINTEGER name, SQLULEN value) {
    return SQLSetStmtAttr(FHandle, name, reinterpret_cast<SQLPOINTER>(value), 0);
  };
  // The results are not checked: a driver without the cursor keeps its own.
  if (FCursorType == vl::ctDynamic) {
    if (FRequestLive) FCursorType = vl::ctCached;
    attribute(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC);
    if (!FRequestLive) {
      attribute(SQL_ATTR_USE_BOOKMARKS, FBookmarksEnabled ? SQL_UB_ON : SQL_UB_OFF);
      attribute(SQL_ATTR_ROW_ARRAY_SIZE, 1);
    }
  }
  // A live result uses optimistic concurrency: rows are compared by version instead of being
  // locked while they are read.
  if (FRequestLive) attribute(SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER);
}

void TVlQuery::DestroyHandle() {
  // The handle goes first, because the bound statement still points into the blocks freed next.
  inherited::DestroyHandle();
  FreeParamsDesc();
}

// Asks the driver while the statement is prepared and otherwise returns the saved count; a failed
// call gives -1.
int32_t TVlQuery::RowsAffected() {
  if (!FPrepared || FHandle == nullptr) return FRowsAffected;
  SQLLEN count = 0;
  if (!SQL_SUCCEEDED(SQLRowCount(FHandle, &count))) return -1;
  return int32_t(count);
}

bool TVlQuery::SetDBFlag(int32_t flag, bool value) {
  vl::DiagTrace diag(vl::diagnose1590_Open, u"open", u"TVlQuery.SetDBFlag");
  const bool held_none = FDBFlags == 0;
  // Dropping the last flag held also unprepares, before the base class lets go of the database.
  // With only flag 2 set FDBFlags is 4, equal to 1 << 2, so the statement goes; with flag 1 held
  // too it is 6 and the statement stays.
  if (!value && flag >= 0 && flag <= 15 && FDBFlags == uint16_t(1u << flag)) SetPrepared(false);
  const bool was = inherited::SetDBFlag(flag, value);
  // The first flag taken is the moment to learn the kind of database, so FLocal is set once for as
  // long as flags are held.
  if (value && held_none && FDBFlags != 0 && !ComponentState().Contains(vcl::csReading)) {
    FLocal = !FDatabase->IsSQLBased();
  }
  return was;
}

// Executing.

void TVlQuery::ExecSQL() {
  CheckInactive();
  // If no other flag is held, releasing this one below unprepares the statement and saves its row
  // count. After an explicit Prepare flag 1 remains, and the statement can be run again without
  // preparing.
  SetDBFlag(2, true);
  try {
    CreateCursor(false);
  } catch (...) {
    SetDBFlag(2, false);
    throw;
  }
  SetDBFlag(2, false);
}

void* TVlQuery::CreateHandle() {
  vl::DiagTrace diag(vl::diagnose1590_Open, u"open", u"TVlQuery.CreateHandle");
  return CreateCursor(true);
}

void* TVlQuery::CreateCursor(bool want_handle) {
  vl::DiagTrace diag(vl::diagnose1590_Open, u"open", u"TVlQuery.CreateCursor");
  vl::DiagTrace open(vl::diagnoseOpen, u"open", u"TVlQuery.CreateCursor");
  if (FSQL->Count() == 0) vl::VlDatabaseError(this, vl::SEmptySQLStatement);
  SetPrepared(true);
  // The master's values must be in the parameters before RunStatement binds them.
  if (FDataLink->DataSource() != nullptr) SetParamsFromCursor();
  RunStatement(want_handle);
  // Only a run without a cursor has a count worth saving when the statement is freed.
  FCheckRowsAffected = !want_handle;
  return want_handle ? FHandle : nullptr;
}

void TVlQuery::RunStatement(bool want_cursor) {
  vl::DiagTrace diag(vl::diagnose1590_Open, u"open", u"TVlQuery.RunStatement");
  if (FParams->Count() > 0) BindParams();
  const SQLRETURN rc = SQLExecute(FHandle);
  // A statement that changed no row answers no data: a count of 0, not a failure.
  if (want_cursor || rc != SQL_NO_DATA) CheckExecuteCursor(rc);
}

void TVlQuery::SetParamsFromCursor() {
  vcl::TDataSet* master = FDataLink->DataSet();
  if (master == nullptr) return;
  master->FieldDefs()->Update();
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    vcl::TParam* param = FParams->Items(i);
    // A bound parameter was given its value by the application, and the master does not override
    // it.
    if (param->Bound()) continue;
    param->AssignField(master->FieldByName(param->Name()));
    // Assigning from a field marks the parameter as bound; clearing the mark lets the next master
    // record replace the value.
    param->SetBound(false);
  }
}

void TVlQuery::RefreshParams() {
  // Linked controls stay quiet while the result is swapped, and both the normal and the failing
  // path turn them on again.
  DisableControls();
  try {
    vcl::TDataSet* master = FDataLink->DataSet();
    if (master != nullptr && master->Active() && master->State() != vcl::dsSetKey) {
      // SQL_CLOSE ends the cursor but keeps the prepared text and the bindings, so the statement
      // can run again at once. Executing with the cursor still open would fail.
      Check(SQLFreeStmt(FHandle, SQL_CLOSE));
      SetParamsFromCursor();
      RunStatement(true);
      // The old manager describes the result just closed; it is replaced before First moves in the
      // new one.
      RenewCursorManager();
      First();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TVlQuery::DescribeParam(int32_t index, TParamsDesc& desc) {
  SQLSMALLINT sql_type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
  // ODBC counts parameters from 1, so index 0 is asked for as 1. The driver's answer decides the
  // SQL type, size and digits used for binding.
  Check(SQLDescribeParam(FHandle, SQLUSMALLINT(index + 1), &sql_type, &size, &digits, &nullable));
  desc.SqlDataType = sql_type;
  desc.ParamSize = int32_t(size);
  desc.DecimalDigits = digits;
}

// The first run allocates, describes and binds each parameter. Later runs only refill the blocks
// of fixed-size types, since the driver reads the bound addresses at each execution: an integer is
// bound once, a string every time. DestroyHandle drops the blocks, which makes the next run a
// first one again.
void TVlQuery::BindParams() {
  const bool first = !FParamsDesc.has_value();
  if (first) FParamsDesc.emplace(size_t(FParams->Count()));
  std::vector<TParamsDesc>& descs = *FParamsDesc;
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    const vcl::TParam* param = FParams->Items(i);
    TParamsDesc& desc = descs[size_t(i)];
    const vcl::TFieldType type = param->DataType();
    // A block the value would outgrow (a type changed since) is re-made like a text's.
    const bool rebind = first || IsVariableSize(type) || param->GetDataSize() > desc.BufferLength;
    if (rebind) {
      AllocParamBlock(param, desc);
      // The description must come before FillParamValue, which picks the length rule by the SQL
      // type.
      DescribeParam(i, desc);
    }
    FillParamValue(param, desc);
    if (!rebind) continue;
    const int16_t c_type = SetCDataType(SetSQLDataType(type), type != vcl::ftWord);
    // The driver stores the addresses of the block and of its length cell, not the value, so
    // neither may move until the parameter is bound again or the handle is freed.
    Check(SQLBindParameter(FHandle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, c_type, desc.SqlDataType,
                           SQLULEN(desc.ParamSize), desc.DecimalDigits, desc.ValuePtr.get(), desc.BufferLength,
                           desc.LenOrIndPtr.get()));
  }
}

}  // namespace vlsql
