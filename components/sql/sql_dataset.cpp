/*
 * Implements a dataset over an ODBC statement. Opening creates the statement, reads its column
 * descriptions, derives field definitions and record layout from them and puts a cursor manager on
 * top; moves, reads and edits then go through that manager. FFirstRecord, FLastRecord and
 * FLastPriorResult carry hints from one positioning to the read that follows, so that a row just
 * reached is delivered and not stepped over. Cached updates are applied through the same manager,
 * after the entry's records have been copied into its buffers. The statement must exist before
 * InternalOpen runs and must outlive the cursor manager built on it.
 */
#include "components/sql/sql_dataset.h"

#include <cstring>
#include <optional>

#include "components/core/cache_update_info.h"
#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "components/sql/cached_cursor_manager.h"
#include "components/sql/session_guards.h"
#include "components/sql/sql_database.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/sqlmisc_columns.h"
#include "components/sql/sqlmisc_records.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/numbers.h"

namespace vlsql {

// Column kinds that are not parameters, such as a result set column, come out as ptUnknown.
vcl::TParamType ParamTypeOfColumnKind(int16_t column_kind) {
  switch (column_kind) {
    case SQL_PARAM_INPUT: return vcl::ptInput;
    case SQL_PARAM_INPUT_OUTPUT: return vcl::ptInputOutput;
    case SQL_PARAM_OUTPUT: return vcl::ptOutput;
    case SQL_RETURN_VALUE: return vcl::ptResult;
    default: return vcl::ptUnknown;
  }
}

namespace {

// The enum value is the index, so the names must stand in the order of the enum, and a value added
// there needs a name here. The same goes for GetModeName.
const char16_t* GetResultName(vcl::TGetResult result) {
  static constexpr const char16_t* kNames[] = {u"grOK", u"grBOF", u"grEOF", u"grError"};
  return kNames[result];
}

const char16_t* GetModeName(vcl::TGetMode mode) {
  static constexpr const char16_t* kNames[] = {u"gmCurrent", u"gmNext", u"gmPrior"};
  return kNames[mode];
}

const char16_t* BoolName(bool value) { return value ? u"true" : u"false"; }

void TraceState(const char16_t* name, const vcl::String& value) {
  vl::trace(vcl::String(u"<state name=\"") + name + u"\" val=\"" + value + u"\" />", false);
}

// The manager of `cursor_type` over the executed statement.
TVlSQLCursorManager* NewCursorManager(TVlSQLDataSet* data_set, vl::TVlCursorType cursor_type, void* handle,
                                      const TRecordStruct* record_struct) {
  // The server cursor manager of ctDynamic is not built yet.
  if (cursor_type != vl::ctCached) vcl::AbstractError();
  return vcl::New<TVlSQLInternalCursorManager>(data_set, handle, record_struct);
}

}  // namespace

void TVlSQLDataSet::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  // The collection lives as long as the dataset, not just while it is open, so GetColumns can
  // describe the columns of a closed dataset too.
  FColumns = vcl::New<TSQLColumnInfoCollection>(this);
}

// The update object is unlinked first, while this dataset is still whole. FColumns goes last,
// because a dataset destroyed while open still has to be closed, and CloseCursor clears the
// columns.
void TVlSQLDataSet::Destroy() {
  SetUpdateObject(nullptr);
  inherited::Destroy();
  vcl::FreeAndNil(FColumns);
}

void* TVlSQLDataSet::DBHandle() {
  TVlSqlDatabase* database = GetSqlDatabase();
  return database == nullptr ? nullptr : database->Handle();
}

TVlSqlDatabase* TVlSQLDataSet::GetSqlDatabase() {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.GetDatabase");
  return static_cast<TVlSqlDatabase*>(GetDatabase());
}

vl::TVlAbsSession* TVlSQLDataSet::GetDefaultSession() { return VlSqlSession; }

vl::TVlAbsSessionList* TVlSQLDataSet::GetSessions() {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.GetSessions");
  return VlSqlSessions;
}

// Keeps the link two-sided and one to one: the old object lets go of this dataset, and the new one
// is taken away from the dataset that held it. The old object's DataSet is cleared only if it
// still points here, so a link it has made elsewhere survives. Null just unlinks.
void TVlSQLDataSet::SetUpdateObject(TVlDataSetUpdateObject* value) {
  if (value == FUpdateObject) return;
  if (FUpdateObject != nullptr && FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
  if (FUpdateObject != nullptr) FUpdateObject->RemoveFreeNotification(this);
  FUpdateObject = value;
  if (value == nullptr) return;
  value->FreeNotification(this);
  // The previous holder is found through the object itself, so it has to be asked before
  // SetDataSet(this) overwrites the answer.
  auto* other = dynamic_cast<TVlSQLDataSet*>(value->GetDataSet());
  if (other != nullptr && other != this) other->SetUpdateObject(nullptr);
  value->SetDataSet(this);
}

void TVlSQLDataSet::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  inherited::Notification(component, operation);
  // Answers the FreeNotification made in SetUpdateObject. The object is on its way out, so the
  // pointer is dropped without calling it.
  if (operation == vcl::opRemove && component == FUpdateObject) FUpdateObject = nullptr;
}

// Setting the same value passes even on an open dataset; a change needs a closed one. The engine
// cursor goes back to dynamic until CheckExecuteCursor learns what the driver really gave.
void TVlSQLDataSet::SetCursorType(vl::TVlCursorType value) {
  if (value == FCursorType) return;
  CheckInactive();
  FCursorType = value;
  FEngineCursor = vl::ecDynamic;
}

void TVlSQLDataSet::SetBookmarksEnabled(bool value) {
  // Unlike SetCursorType, this raises on an open dataset even when the value stays the same.
  CheckInactive();
  FBookmarksEnabled = value;
}

void TVlSQLDataSet::Check(void* handle, int16_t ret_code) {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.Check");
  // SQL_SUCCESS and SQL_SUCCESS_WITH_INFO both pass, so a warning does not raise. Other codes do,
  // SQL_NO_DATA among them, so a caller for whom "no row" is normal has to sort that out first.
  if (!SQL_SUCCEEDED(ret_code)) throw EVlSqlEngineError(this, handle, SQL_HANDLE_STMT, ret_code);
}

// Judges the result of an execution and records which cursor the driver opened. The state is read
// only for SQL_SUCCESS_WITH_INFO, where it can tell a changed cursor type from other warnings;
// ExecuteCursorRule turns both into the verdict.
void TVlSQLDataSet::CheckExecuteCursor(int16_t ret_code) {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.CheckExecuteCursor");
  const SQLStateString state = ret_code == SQL_SUCCESS_WITH_INFO ? GetSQLState(ret_code) : SQLStateString();
  switch (ExecuteCursorRule(ret_code, state)) {
    case ExecuteVerdict::kFail: throw EVlSqlEngineError(this, FHandle, SQL_HANDLE_STMT, ret_code);
    case ExecuteVerdict::kOpenStatic: FEngineCursor = vl::ecStatic; break;
    case ExecuteVerdict::kOpen: break;
  }
  SQLULEN value = 0;
  // The statement's own answer comes after the verdict and overrides it. A type other than dynamic
  // or static, or a failed query, leaves FEngineCursor as the verdict set it.
  if (SQL_SUCCEEDED(SQLGetStmtAttr(FHandle, SQL_ATTR_CURSOR_TYPE, &value, 0, nullptr))) {
    if (value == SQL_CURSOR_DYNAMIC) FEngineCursor = vl::ecDynamic;
    if (value == SQL_CURSOR_STATIC) FEngineCursor = vl::ecStatic;
  }
  value = 0;
  if (SQL_SUCCEEDED(SQLGetStmtAttr(FHandle, SQL_ATTR_CONCURRENCY, &value, 0, nullptr)) &&
      value == SQL_CONCUR_READ_ONLY) {
    // This step can take the right to modify away but not grant it, and InternalOpen narrows it
    // further with the columns.
    FCanModify = false;
  }
}

// Takes the state from the first diagnostic record of the statement and ignores its argument. A
// state has five characters, so six bytes hold it with its terminator. Without a record the result
// is an empty state. The text and native code are fetched only because the call delivers them.
SQLStateString TVlSQLDataSet::GetSQLState(int16_t) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[255];
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, FHandle, 1, state, &native, message, 254, &length))) return {};
  return SQLStateString(reinterpret_cast<const char*>(state));
}

// Reads the descriptions at the first call and answers from the filled collection until
// CloseCursor clears it. On a closed dataset it makes a statement just for this and frees it
// again.
TSQLColumnInfoCollection* TVlSQLDataSet::GetColumns() {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.GetColumns");
  if (FColumns->Filled()) return FColumns;
  HourGlass hour_glass(DBSession());
  // The temporary statement sits in FHandle itself, so IsCursorOpen answers true during the read.
  // Both ways out have to destroy it, or the closed dataset would go on looking open.
  const bool temporary = FHandle == nullptr;
  if (temporary) {
    FHandle = CreateHandle();
    if (FHandle == nullptr) vl::VlDatabaseError(this, vl::SVlCantCreateHandle);
  }
  try {
    FColumns->SetColumnInfo(FHandle, FCursorType);
  } catch (...) {
    if (temporary) DestroyHandle();
    throw;
  }
  if (temporary) DestroyHandle();
  return FColumns;
}

void TVlSQLDataSet::DestroyHandle() {
  if (FHandle == nullptr) return;
  const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, FHandle);
  // The handle is forgotten before the result is looked at, so a failed free is not tried a second
  // time. The prepared state belonged to that statement and goes with it.
  FHandle = nullptr;
  FPrepared = false;
  // A freed handle has no records to read.
  if (!ComponentState().Contains(vcl::csDestroying) && !SQL_SUCCEEDED(rc)) {
    throw EVlSqlEngineError(this, nullptr, SQL_HANDLE_STMT, rc);
  }
}

void TVlSQLDataSet::CheckHandle() {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.CheckHandle");
  if (FHandle == nullptr) vl::VlDatabaseError(this, vcl::SDataSetClosed);
}

// There is no SQL text at this level, so asking for it raises instead of returning an empty string
// that could be taken for a statement.
std::string TVlSQLDataSet::WriteBackSqlText() { throw vcl::EInvalidCast(u"Invalid class typecast"); }

// Opening and closing.

void TVlSQLDataSet::OpenCursor(bool info_query) {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.OpenCursor");
  vl::DiagTrace diag(vl::diagnoseOpen, u"open", u"TVlSQLDataSet.OpenCursor");
  // The flag is raised before the statement is made and dropped in CloseCursor after it is freed,
  // so it covers the statement's whole life.
  SetDBFlag(0, true);
  FHandle = CreateHandle();
  if (FHandle == nullptr) throw vl::ENoResultSet(vcl::LoadResString(vl::SHandleErrOr) + moreErrInfo(0, this));
  // The statement has to be there by now, since InternalOpen raises on a null handle.
  inherited::OpenCursor(info_query);
  SetUpdateMode(FUpdateMode);
}

void TVlSQLDataSet::CloseCursor() {
  vl::DiagTrace diag(vl::diagnoseClose, u"close", u"TVlSQLDataSet.CloseCursor");
  // The inherited close comes first because the cursor manager was built over FHandle and has to
  // be gone before the statement is freed. Clearing the columns makes the next open describe its
  // result afresh.
  inherited::CloseCursor();
  FColumns->Clear();
  if (FHandle != nullptr) DestroyHandle();
  SetDBFlag(0, false);
}

// Each step builds on the one before: the columns give the record size and the field definitions,
// the definitions give the fields, and the cursor manager is made once the buffer layout is
// settled.
void TVlSQLDataSet::InternalOpen() {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.InternalOpen");
  vl::DiagTrace diag(vl::diagnoseOpen, u"open", u"TVlSQLDataSet.InternalOpen");
  CheckHandle();
  TSQLColumnInfoCollection* columns = GetColumns();
  FCanModify = FCanModify && columns->CanModify();
  const bool cached = FCursorType == vl::ctCached;
  // A cached cursor keeps its own record form, while the other kind is sized for binding the
  // columns directly. InitBufferPointers makes the same choice on a reset, so the two places must
  // stay in step.
  FRecordSize = uint16_t(cached ? columns->RecordSize() : columns->BindRecordSize());
  FForceResync = cached;
  SetBookmarkSize(int32_t(SQL_BOOKMARK_SIZE));
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  InitBufferPointers(false);
  SetFieldConstrains();
  FBlobCount = 0;
  for (int32_t i = 0; i < columns->Count(); ++i) FBlobCount += IsBlobColumn(columns->GetItem(i)) ? 1 : 0;
  RenewCursorManager();
  inherited::InternalOpen();
}

void TVlSQLDataSet::RenewCursorManager() {
  vcl::FreeAndNil(FCursorManager);
  // The layout is copied into the struct here. If FRecBufSize, FBookmarkOfs or the bookmark size
  // changes later, the manager has to be renewed to learn of it.
  const TRecordStruct record_struct{FRecBufSize, FBookmarkOfs, uint16_t(BookmarkSize())};
  FCursorManager = NewCursorManager(this, FCursorType, FHandle, &record_struct);
}

void TVlSQLDataSet::InternalClose() {
  vcl::FreeAndNil(FCursorManager);
  inherited::InternalClose();
}

void TVlSQLDataSet::InternalInitFieldDefs() {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.InternalInitFieldDefs");
  TSQLColumnInfoCollection* columns = GetColumns();
  FieldDefs()->BeginUpdate();
  try {
    FieldDefs()->Clear();
    for (int32_t i = 0; i < columns->Count(); ++i) AddFieldDesc(columns->GetItem(i), false);
  } catch (...) {
    // BeginUpdate and EndUpdate must stay paired, so a column that cannot be turned into a field
    // still ends the update before the error goes on.
    FieldDefs()->EndUpdate();
    throw;
  }
  FieldDefs()->EndUpdate();
}

void TVlSQLDataSet::AddFieldDesc(TSQLColumnInfo* info, bool required) {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.AddFieldDesc");
  const vcl::String column_name = vcl::FromAnsi(info->ColumnName);
  vcl::String name = column_name;
  // Makes the name unique by numbering the column's own name, not the last attempt. Three columns
  // called ID become ID, ID_1 and ID_2: for the third, ID and ID_1 are found, so n reaches 2.
  for (int32_t n = 1; FieldDefs()->IndexOf(name) >= 0; ++n) name = vcl::Format(u"%s_%d", {column_name, n});
  vcl::TFieldType type = vcl::ftAutoInc;
  int32_t size = 0;
  // An auto-increment column keeps ftAutoInc and size 0, whatever its SQL type is.
  if (info->AutoInc != 1) {
    type = SetDataType(info->ColTyp, info->IsSigned);
    // What size means depends on the type: the longest length for character and binary columns,
    // the number of decimals for NUMERIC, DECIMAL and BIGINT, and a fixed 1 for the long types.
    // The rest keep 0.
    switch (info->ColTyp) {
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_BINARY:
      case SQL_VARBINARY: size = int32_t(info->cbMax); break;
      case SQL_NUMERIC:
      case SQL_DECIMAL:
      case SQL_BIGINT: size = info->Scale; break;
      case SQL_LONGVARCHAR:
      case SQL_LONGVARBINARY: size = 1; break;
      default: break;
    }
  }
  vcl::TFieldDef* def = FieldDefs()->Add(name, type, size, false);
  def->SetPrecision(int32_t(info->Precision));
  // The columns' description gives every NUMERIC and DECIMAL a precision, so this
  // holds only for definitions made otherwise.
  if (type == vcl::ftBCD && def->Precision() == 0) vl::VlDatabaseError(this, vl::SVlInvalidPrecision);
  def->SetRequired(required);
  def->SetInternalCalcField(false);
}

void TVlSQLDataSet::SetFieldConstrains() {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.SetFieldConstrains");
  TSQLColumnInfoCollection* columns = GetColumns();
  for (int32_t i = 0; i < Fields()->Count(); ++i) {
    vcl::TField* field = Fields()->Fields(i);
    // Field numbers start at 1 and columns at 0, so field 3 belongs to column 2. Fields without a
    // column, such as calculated ones, have a number of 0 or less and are passed over.
    if (field->FieldNo() <= 0 || field->FieldNo() > columns->Count()) continue;
    const TSQLColumnInfo* column = columns->GetItem(field->FieldNo() - 1);
    // Both settings are only tightened: a field already marked required or read-only keeps that
    // mark even if its column would allow more.
    if (column->Nullable == SQL_NO_NULLS) field->SetRequired(true);
    if (column->Updatable == SQL_ATTR_READONLY) field->SetReadOnly(true);
  }
}

void TVlSQLDataSet::InitBufferPointers(bool reset) {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.InitBufferPointers");
  // InternalOpen has just set both sizes and passes false. On a reset they are worked out again
  // before the inherited method lays out the buffers.
  if (reset) {
    SetBookmarkSize(int32_t(SQL_BOOKMARK_SIZE));
    FRecordSize = uint16_t(FCursorType == vl::ctCached ? GetColumns()->RecordSize() : GetColumns()->BindRecordSize());
  }
  inherited::InitBufferPointers(reset);
}

// Properties of the open dataset.

bool TVlSQLDataSet::GetCanModify() {
  // A result the cursor cannot change can still be edited when cached updates go through an update
  // object, because that object then does the writing.
  return inherited::GetCanModify() || (CachedUpdates() && FUpdateObject != nullptr);
}

int32_t TVlSQLDataSet::GetRecordCount() {
  // The cursor manager exists only while the dataset is open, so this check has to come before it
  // is used.
  CheckActive();
  return FCursorManager->GetRecordCount();
}

void TVlSQLDataSet::SetRecNo(int32_t value) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Record numbers run from 1 to the record count. A number outside leaves the position alone and
  // raises nothing.
  if (value < 1 || value > FCursorManager->GetRecordCount()) return;
  FCursorManager->RecNo = value;
  // Setting RecNo moves only the manager. Resync then reads the rows around the new position into
  // the dataset's buffers.
  Resync({vcl::rmCenter});
  DoAfterScroll();
}

// A record number fits the row's place in the view only if the view shows just the rows the
// manager holds. A filter hides rows and cached updates put the journal in between, so both switch
// numbering off.
bool TVlSQLDataSet::IsSequenced() { return FCursorType == vl::ctCached && !Filtered() && !CachedUpdates(); }

int32_t TVlSQLDataSet::CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) {
  // A bookmark holds a 32-bit number. At most four bytes are copied, so an empty bookmark stays 0
  // and two empty ones compare equal.
  int32_t first = 0;
  int32_t second = 0;
  std::memcpy(&first, a.data(), std::min(a.size(), sizeof first));
  std::memcpy(&second, b.data(), std::min(b.size(), sizeof second));
  return first < second ? -1 : first > second ? 1 : 0;
}

// Field data.

bool TVlSQLDataSet::GetFieldData(vcl::TField* field, void* buffer) {
  vcl::TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return false;
  if (field->FieldNo() >= 1) {
    int32_t is_blank = 0;
    // A null buffer asks only whether the field is null: the span is then empty and is_blank still
    // gives the answer.
    const size_t size = buffer == nullptr ? 0 : size_t(field->DataSize());
    SQLMiscGetField(this, FColumns, uint16_t(field->FieldNo()), record,
                    std::span<uint8_t>(static_cast<uint8_t*>(buffer), size), is_blank, FIsFieldConstrainVerifyState);
    return is_blank == 0;
  }
  switch (State()) {
    case vcl::dsBrowse:
    case vcl::dsEdit:
    case vcl::dsInsert:
    case vcl::dsCalcFields:
    case vcl::dsBlockRead: break;
    default: return false;
  }
  // Calculated fields lie behind the record, each with a flag byte in front of its value. With
  // FRecordSize 100 and Offset 8, the flag is byte 108 and the value starts at 109; flag 0 means
  // null.
  const uint8_t* calculated = record + FRecordSize + field->Offset();
  if (calculated[0] != 0 && buffer != nullptr) std::memcpy(buffer, calculated + 1, size_t(field->DataSize()));
  return calculated[0] != 0;
}

void TVlSQLDataSet::SetFieldData(vcl::TField* field, const void* buffer) {
  if (FOnSetField.Assigned()) {
    // The handler has to set this to true for the write to go on. If it leaves it alone, it has
    // taken the value over and nothing is stored here.
    bool continue_write = false;
    FOnSetField(field, buffer, continue_write);
    if (!continue_write) return;
  }
  const vcl::TDataSetState state = State();
  switch (state) {
    case vcl::dsEdit:
    case vcl::dsInsert:
    case vcl::dsSetKey:
    case vcl::dsCalcFields:
    case vcl::dsFilter:
    case vcl::dsNewValue:
    case vcl::dsInternalCalc: break;
    default: vl::VlDatabaseError(this, vcl::SNotEditing);
  }
  vcl::TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return;
  const auto size = size_t(field->DataSize());
  if (field->FieldNo() <= 0) {
    uint8_t* calculated = record + FRecordSize + field->Offset();
    // The same flag byte that GetFieldData reads. Setting null clears just the flag; the old value
    // bytes remain and are not looked at.
    calculated[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(calculated + 1, buffer, size);
  } else {
    // While calculated fields are being worked out, the columns of the record must not change.
    if (state == vcl::dsCalcFields) vl::VlDatabaseError(this, vcl::SNotEditing);
    // The filter state is let through because the value written then is a criterion and not data
    // of the row.
    if (field->ReadOnly() && state != vcl::dsFilter) {
      vl::VlDatabaseErrorFmt(this, vcl::SFieldReadOnly, {field->DisplayName()});
    }
    // Validation runs before anything is stored, so a refused value leaves the record as it was.
    field->Validate(buffer);
    if (field->FieldKind() != vcl::fkInternalCalc) {
      const TSQLColumnInfo* column = FColumns->GetItem(field->FieldNo() - 1);
      // The checks read the value as a column's value: at least RealDataSize bytes.
      std::vector<uint8_t> value;
      if (buffer != nullptr) {
        // The copy is padded with zeros up to the column's size. A field of 2 bytes on a column of
        // 4 gives 4 bytes, the last two zero. A null buffer leaves the vector empty, which stands
        // for null in the steps below.
        value.assign(std::max<size_t>(size, column->RealDataSize), 0);
        std::memcpy(value.data(), buffer, size);
      }
      if (FConstraintLayer && field->HasConstraints() && (state == vcl::dsEdit || state == vcl::dsInsert)) {
        CheckFieldConstrains(field->FieldNo(), value.empty() ? nullptr : value.data());
      }
      SQLMiscPutField(this, FColumns, uint16_t(field->FieldNo()), record, value);
    }
  }
  // Writes in these states are not edits of the row, so they report no field change.
  if (state != vcl::dsCalcFields && state != vcl::dsFilter && state != vcl::dsNewValue) {
    DataEvent(vcl::deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

// Asked on every record read: the elements are made only while the switch is on.
bool TVlSQLDataSet::DoFiltering(vcl::TRecordBuffer buffer) {
  std::optional<vl::OpenPathTrace> trace;
  if (vl::diagnose1590_Open) trace.emplace(u"TVlSQLDataSet.DoFiltering");
  return inherited::DoFiltering(buffer);
}

bool TVlSQLDataSet::IsMayBeSlow() {
  std::optional<vl::OpenPathTrace> trace;
  if (vl::diagnose1590_Open) trace.emplace(u"TVlSQLDataSet.IsMayBeSlow");
  return inherited::IsMayBeSlow();
}

bool TVlSQLDataSet::IsCursorOpen() {
  std::optional<vl::OpenPathTrace> trace;
  if (vl::diagnose1590_Open) trace.emplace(u"TVlSQLDataSet.IsCursorOpen");
  // Open means just that there is a statement, so this is already true between CreateHandle and
  // the end of InternalOpen.
  return FHandle != nullptr;
}

bool TVlSQLDataSet::GetActiveRecBuf(vcl::TRecordBuffer& buffer) {
  // The result tells whether there is a record at all. Without one, GetFieldData answers "null"
  // and SetFieldData returns without storing anything.
  inherited::GetActiveRecBuf(buffer);
  return buffer != nullptr;
}

// Rows of ctCached keep their BLOB values in the columns, not in the record buffers.
const std::vector<uint8_t>& TVlSQLDataSet::GetBlobData(vcl::TField*, vcl::TRecordBuffer) {
  // The method returns a reference, so the empty value has to be static to outlive the call.
  static const std::vector<uint8_t> kNone;
  return kNone;
}

void TVlSQLDataSet::SetBlobData(vcl::TField*, vcl::TRecordBuffer, const std::vector<uint8_t>&) {}

// Positioning and reading.

vcl::TGetResult TVlSQLDataSet::VlInternalMoveFirst(bool do_check) {
  vl::OpenPathTrace trace(u"TVlSQLDataSet.VlInternalMoveFirst");
  vcl::TGetResult result = vcl::grOK;
  // A successful move normally ends in front of the first row, which the manager reports as grBOF.
  // Without a filter that is good enough and becomes grOK; with one, reading forward has to find a
  // row that passes. grEOF means there is no row.
  switch (FCursorManager->MoveFirst()) {
    case vcl::grEOF: result = vcl::grEOF; break;
    case vcl::grBOF: result = Filtered() ? GetRecordInTempBuf(vcl::gmNext, do_check) : vcl::grOK; break;
    default: break;
  }
  FFirstRecord = result == vcl::grOK;
  FLastRecord = false;
  return result;
}

vcl::TGetResult TVlSQLDataSet::VlInternalMoveLast(bool do_check) {
  vl::DiagTrace diag(vl::diagnoseNavigate, u"navigate", u"TVlSQLDataSet.VlInternalMoveLast");
  vcl::TGetResult result = vcl::grOK;
  bool checked_prior = false;
  // Captures by reference, so the second dump shows the values as they are after the move.
  auto dump = [&](int count) {
    if (!vl::diagnoseNavigate) return;
    vl::trace(u"<dump count=\"" + vcl::IntToStr(count) + u"\">", false);
    TraceState(u"result", GetResultName(result));
    TraceState(u"checkedPrior", BoolName(checked_prior));
    TraceState(u"FLastRecord", BoolName(FLastRecord));
    TraceState(u"FFirstRecord", BoolName(FFirstRecord));
    vl::trace(u"</dump>", false);
  };
  dump(1);
  if (FCursorManager->MoveLast() == vcl::grOK && Filtered()) {
    checked_prior = true;
    // With a filter the last row need not be one that passes, so a read backwards looks for one
    // that does and a read forwards follows. The result of the second read is the one that counts;
    // if it ran off the end, MoveLast puts the manager back on a row.
    result = GetRecordInTempBuf(vcl::gmPrior, do_check);
    result = GetRecordInTempBuf(vcl::gmNext, do_check);
    if (FCursorManager->State() == vcl::grEOF) FCursorManager->MoveLast();
  }
  FLastRecord = result == vcl::grOK;
  FFirstRecord = false;
  dump(2);
  return result;
}

vcl::TGetResult TVlSQLDataSet::VlInternalMoveNext(bool do_check) {
  vcl::TGetResult result;
  if (Filtered()) {
    // With a filter each outcome other than grOK, an error included, is reported as the end.
    // Without one the manager's own result is passed on.
    result = GetRecordInTempBuf(vcl::gmNext, do_check) != vcl::grOK ? vcl::grEOF : vcl::grOK;
  } else {
    result = FCursorManager->MoveNext();
  }
  // Set here when the move ran off the end, but in VlInternalMoveLast when it succeeded. Either
  // way it tells ReadRecord that the next read backwards should take the current row first.
  FLastRecord = result == vcl::grEOF;
  FFirstRecord = false;
  return result;
}

vcl::TGetResult TVlSQLDataSet::VlInternalMovePrev(bool do_check) {
  vcl::TGetResult result;
  if (Filtered()) {
    result = GetRecordInTempBuf(vcl::gmPrior, do_check) != vcl::grOK ? vcl::grBOF : vcl::grOK;
  } else {
    result = FCursorManager->MovePrev();
  }
  FFirstRecord = result == vcl::grBOF;
  FLastRecord = false;
  return result;
}

void TVlSQLDataSet::DumpGetRecord(int count, vcl::TGetResult result, vcl::TGetMode orig_mode, vcl::TGetMode mode,
                                  bool accept) {
  vl::trace(u"<dump count=\"" + vcl::IntToStr(count) + u"\">", false);
  TraceState(u"result", GetResultName(result));
  TraceState(u"origGetMode", GetModeName(orig_mode));
  TraceState(u"getMode", GetModeName(mode));
  TraceState(u"accept", BoolName(accept));
  TraceState(u"FFirstRecord", BoolName(FFirstRecord));
  TraceState(u"FLastRecord", BoolName(FLastRecord));
  TraceState(u"FCursorManager.state", GetResultName(FCursorManager->State()));
  TraceState(u"FCursorManager.RecNo", vcl::IntToStr(FCursorManager->RecNo));
  TraceState(u"currentRecord", vcl::IntToStr(CurrentRecord()));
  vl::trace(u"</dump>", false);
}

vcl::TGetResult TVlSQLDataSet::VlGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode get_mode, bool do_check) {
  std::optional<vl::OpenPathTrace> trace;
  if (vl::diagnose1590_Open) trace.emplace(u"TVlSQLDataSet.VlGetRecord");
  vl::DiagTrace diag(vl::diagnoseGetRecord, u"getRecord", u"TVlSQLDataSet.VlGetRecord");
  if (vl::diagnoseGetRecord) DumpGetRecord(1, vcl::grOK, get_mode, get_mode, true);
  return ReadRecord(buffer, get_mode, do_check);
}

// Reads one row in the asked direction and goes on until the filter accepts one or the manager
// runs out. get_mode is what was asked for and mode is what the manager does next; they differ
// when a hint says that the current row has not been delivered yet. A read of the current row is
// not filtered.
vcl::TGetResult TVlSQLDataSet::ReadRecord(vcl::TRecordBuffer buffer, vcl::TGetMode get_mode, bool) {
  vcl::TGetMode mode = get_mode;
  // The last read backwards hit the beginning, so the first row may still be waiting: with no
  // current record, the row the manager stands on is read instead of the next.
  if (FLastPriorResult == vcl::grBOF && mode == vcl::gmNext && FCursorType == vl::ctCached) {
    mode = vcl::gmCurrent;
    if (CurrentRecord() != -1) {
      if (CachedUpdates()) {
        // Under cached updates the manager is walked forward to the dataset's current record. With
        // CurrentRecord() at 2, two rows are passed here and the read below delivers the third.
        for (int32_t i = 0; i < CurrentRecord(); ++i) FCursorManager->GetNext(buffer);
      }
      FLastPriorResult = vcl::grOK;
      mode = vcl::gmNext;
    }
  }
  // A read of the current record does not move, so the hints of the last positioning
  // stay for the read that does (the journal's moves look at the record first).
  if (get_mode != vcl::gmCurrent) {
    FFirstRecord = false;
    // After a move to the end of five rows, the first read backwards has to deliver row 5, not row
    // 4. If the filter refuses row 5, mode goes back to gmPrior below and the loop carries on with
    // row 4.
    if ((FLastRecord || FCursorManager->State() == vcl::grEOF) && mode == vcl::gmPrior) mode = vcl::gmCurrent;
    FLastRecord = false;
  }
  std::optional<HourGlass> hour_glass;
  if (IsMayBeSlow()) hour_glass.emplace(DBSession());
  ClearBlobCache(buffer);
  vcl::TGetResult result;
  bool accept;
  do {
    switch (mode) {
      case vcl::gmNext: result = FCursorManager->GetNext(buffer); break;
      case vcl::gmPrior:
        result = FCursorManager->GetPrev(buffer);
        FLastPriorResult = result;
        break;
      default: result = FCursorManager->GetCurrent(buffer); break;
    }
    // Calculated fields are filled before the filter is asked, because its condition may use them.
    if (result == vcl::grOK) GetCalcFields(buffer);
    accept = true;
    if (result == vcl::grOK && get_mode != vcl::gmCurrent) {
      accept = DoFiltering(buffer);
      mode = get_mode;
    }
  } while (result == vcl::grOK && !accept);
  if (result == vcl::grOK && FCursorType == vl::ctCached) {
    // The cast holds because NewCursorManager makes this very class for ctCached; it has to change
    // along with that function.
    static_cast<TVlSQLInternalCursorManager*>(FCursorManager)->StampRecordNumber(buffer);
  }
  if (vl::diagnoseGetRecord) DumpGetRecord(2, result, get_mode, mode, accept);
  return result;
}

// Editing.

void TVlSQLDataSet::VlInternalEdit() {
  HourGlass hour_glass(DBSession());
  // Tells the manager what the next Post is for: 1 for a changed row, here and in
  // CacheUpdatesApplyModified, and 2 for a new one after InsertRecord.
  FCursorManager->SetInitUpdate(1);
  FCursorManager->GetCurrent(ActiveBuffer());
}

void TVlSQLDataSet::VlInternalPost() {
  HourGlass hour_glass(DBSession());
  // Constraints are checked before the manager is asked to post, so a violation raises while the
  // row is still unsent.
  if (!ConstraintsDisabled()) VerifyConstrains();
  Check(FCursorManager->Post(ActiveBuffer()));
}

void TVlSQLDataSet::VlInternalCancel() {
  HourGlass hour_glass(DBSession());
  Check(FCursorManager->Cancel());
}

// The arguments are not needed: the values are in the active buffer, and the manager was told of
// the insert beforehand.
void TVlSQLDataSet::VlInternalAddRecord(vcl::TRecordBuffer, bool) { VlInternalPost(); }

void TVlSQLDataSet::VlInternalInsert() {
  HourGlass hour_glass(DBSession());
  // A failure raises here, so the manager is not marked for an insert it has not begun.
  Check(FCursorManager->InsertRecord());
  FCursorManager->SetInitUpdate(2);
}

void TVlSQLDataSet::VlInternalDelete() {
  HourGlass hour_glass(DBSession());
  Check(FCursorManager->DeleteRecord(ActiveBuffer()));
}

void TVlSQLDataSet::VlInternalRefresh() {
  HourGlass hour_glass(DBSession());
  // Only brings the manager back to the dataset's active record; nothing is read again here.
  UpdateCursorPos();
}

void TVlSQLDataSet::VlInternalGotoBookmark(const void* bookmark) {
  int32_t value = 0;
  // The bookmark must point to at least four bytes; a null one has to be kept out by the caller.
  std::memcpy(&value, bookmark, sizeof value);
  FCursorManager->GotoBookmark(value);
  FFirstRecord = false;
  FLastRecord = false;
}

bool TVlSQLDataSet::VlInternalBookmarkValid(const void* bookmark) {
  if (bookmark == nullptr || FHandle == nullptr) return false;
  // Testing a bookmark really moves the manager. This tells the dataset that the manager no longer
  // stands on the active record, so it is positioned again before its next use, and the hints
  // below are dropped for the same reason.
  CursorPosChanged();
  int32_t value = 0;
  std::memcpy(&value, bookmark, sizeof value);
  const vcl::TGetResult result = FCursorManager->GotoBookmark(value);
  FFirstRecord = false;
  FLastRecord = false;
  return result == vcl::grOK;
}

void TVlSQLDataSet::AddRecordThroughManager(std::initializer_list<vcl::Variant> values, bool append) {
  HourGlass hour_glass(DBSession());
  // In cached mode the journal holds the new row until it is applied.
  if (CachedUpdates()) {
    append ? inherited::AppendRecord(values) : inherited::InsertRecord(values);
    return;
  }
  // The manager has to be in its insert before the inherited method fills and posts the record,
  // since that ends in VlInternalPost.
  Check(FCursorManager->InsertRecord());
  FCursorManager->SetInitUpdate(2);
  try {
    append ? inherited::AppendRecord(values) : inherited::InsertRecord(values);
  } catch (...) {
    try {
      // Takes the manager out of the insert begun above, so that a refused row does not leave it
      // waiting for a Post.
      InternalCancel();
    } catch (...) {
      // The add's error is the one to report.
    }
    throw;
  }
}

void TVlSQLDataSet::InsertRecord(std::initializer_list<vcl::Variant> values) { AddRecordThroughManager(values, false); }
void TVlSQLDataSet::AppendRecord(std::initializer_list<vcl::Variant> values) { AddRecordThroughManager(values, true); }

// Applying the journal.

void TVlSQLDataSet::CopyEntryRecords(vl::TRecCacheUpdateInfo* info) {
  // Each copy takes a whole record buffer, so the journal's records must have the layout the
  // dataset has now.
  const auto size = size_t(FRecBufSize);
  std::memcpy(FCursorManager->NewRecBuff(), info->pNewRecBuf, size);
  // The active buffer gets the new values as well, so that it holds the entry's row when the
  // constraints are verified.
  std::memcpy(ActiveBuffer(), info->pNewRecBuf, size);
  // An entry without an old record uses its new one, so the manager's old buffer does not keep
  // values from the entry before.
  std::memcpy(FCursorManager->OldRecBuff(), info->pOldRecBuf != nullptr ? info->pOldRecBuf : info->pNewRecBuf, size);
}

void TVlSQLDataSet::CacheUpdatesApplyModified(vl::TRecCacheUpdateInfo* info) {
  HourGlass hour_glass(DBSession());
  CopyEntryRecords(info);
  FCursorManager->SetInitUpdate(1);
  if (!ConstraintsDisabled()) VerifyConstrains();
  Check(FCursorManager->Post(info->pNewRecBuf));
  // BLOB columns are written separately, after the row itself has been posted. With an update
  // object in charge this step is left out.
  if (!(CachedUpdates() && FUpdateObject != nullptr)) VlPutBlobColumns(info);
}

void TVlSQLDataSet::CacheUpdatesApplyInserted(vl::TRecCacheUpdateInfo* info) {
  HourGlass hour_glass(DBSession());
  ClearBlobCache(ActiveBuffer());
  VlInternalInsert();
  // Copied after the insert has begun, so that the entry's values win over whatever the start of
  // the insert leaves in the buffers.
  CopyEntryRecords(info);
  if (!ConstraintsDisabled()) VerifyConstrains();
  Check(FCursorManager->Post(info->pNewRecBuf));
  if (!(CachedUpdates() && FUpdateObject != nullptr)) VlPutBlobColumns(info);
}

void TVlSQLDataSet::CacheUpdatesApplyDeleted(vl::TRecCacheUpdateInfo* info) {
  HourGlass hour_glass(DBSession());
  CopyEntryRecords(info);
  // The row is addressed by its values from before the change, and by the new record if the entry
  // has no old one.
  FCursorManager->DeleteRecord(info->pOldRecBuf != nullptr ? info->pOldRecBuf : info->pNewRecBuf);
}

}  // namespace vlsql
