// TDataSet: the database run-time's dataset, the base of every dataset of the
// packages. This header declares what the fields need of their dataset: its state,
// its fields and field definitions, the binding of fields to the record layout, the
// field-data hooks with the conversion between native and own forms, the state
// values and the field part of the data events (data_set_fields.cpp).
//
// State: SetState changes it, clears Modified and sends deUpdateState; SetTempState
// and RestoreState swap it for a moment without events (reading another record's or
// another state's values), clearing Modified; links hear nothing meanwhile.
//
// Binding (BindFields): calculated and lookup fields get their Offset in the record's
// calculated area, DataSize + 1 bytes each (a null byte first), CalcFieldsSize the
// sum; BLOB data fields get their slot among the BLOB fields (BlobFieldCount); data
// fields take FieldNo from their definition.
//
// Field data: GetFieldData and SetFieldData move native values and are the driver's
// (the base raises EAbstractError); the forms with the native flag convert through
// DataConvert (dates, times and date-times between TDateTime and their stored form,
// BCD between Currency and TBcd) and call the plain forms. Translate copies 8-bit text
// (a driver may convert it between the database's and the program's code page).
//
// The record engine (data_set_buffers.cpp, data_set_navigation.cpp,
// data_set_editing.cpp, data_set_events.cpp) keeps a ring of record buffers: while
// open B[0..BufferCount] (BufferCount the largest count of the attached links, at
// least 1), R records in B[0..R-1], the active one B[A], the spare B[R] (TempBuffer)
// and a separate calculated-fields buffer. C is the record the driver's cursor is on
// (-1 unknown). The driver fills buffers through GetRecord and positions its cursor
// through InternalFirst, InternalLast and InternalSetToRecord; the engine calls the
// hooks in a fixed order that drivers rely on (data_set_traces_test.cpp holds it).
// Data events reach the attached data sources and their links unless controls are
// disabled or a temporary state is in force. The provider-support defaults are in
// provider_support.cpp.
//
// Not synchronised: a dataset and its fields belong to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {

class TCheckConstraints;
class TDataLink;
class TDataSource;
class TDefCollection;
class TField;
class TFieldDefs;
class TFields;
class TIndexDef;
class TIndexDefs;
class TList;
class TParams;
class TStream;

// A record buffer, laid out by its driver.
using TRecordBuffer = uint8_t*;
// A bookmark: BookmarkSize bytes of the driver's; empty for none.
using TBookmark = std::vector<uint8_t>;

enum TPSCommandType : uint8_t {
  ctUnknown, ctQuery, ctTable, ctStoredProc, ctSelect, ctInsert, ctUpdate, ctDelete, ctDDL,
};

class TDataSet : public TComponent {
 public:
  using inherited = TComponent;

  void Create(TComponent* owner);
  void Destroy() override;

  // State.
  TDataSetState State() const { return state_; }
  // Open: in a state other than dsInactive and dsOpening.
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  void CheckActive() const;
  void CheckInactive() const;

  // Fields and their definitions.
  TFields* Fields() const { return fields_; }
  int32_t FieldCount() const;
  TFieldDefs* FieldDefs() const { return field_defs_; }
  // SFieldNotFound with this dataset for a name it has no field of.
  TField* FieldByName(std::u16string_view name) const;
  TField* FindField(std::u16string_view name) const;
  // The fields named in "A;B", in that order, appended to `list`; a missing one raises.
  void GetFieldList(TList* list, std::u16string_view names) const;
  // One name: the field's value; several ("A;B"): an array of their values.
  Variant FieldValues(std::u16string_view names) const;
  void SetFieldValues(std::u16string_view names, const Variant& values);
  // True when the dataset made its fields from the definitions itself.
  bool DefaultFields() const { return default_fields_; }
  int32_t CalcFieldsSize() const { return calc_fields_size_; }
  int32_t BlobFieldCount() const { return blob_field_count_; }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }

  // Field data; the plain forms are the driver's.
  virtual bool GetFieldData(TField* field, void* buffer);
  virtual bool GetFieldData(TField* field, void* buffer, bool native);
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer, bool native);
  virtual void DataConvert(TField* field, const void* source, void* dest, bool to_native);
  // Copies the NUL-ended `source` into `dest` (which holds as many bytes); answers the
  // length copied.
  virtual int32_t Translate(const char* source, char* dest, bool to_oem);
  virtual void CloseBlob(TField* field);
  virtual TStream* CreateBlobStream(TField* field, TBlobStreamMode mode);
  // The field's value as the dataset shows it in `state` (old, new, current values).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // Opening and closing. Written while the dataset is read from a stream, Active is
  // kept and applied by Loaded.
  void Open();
  void Close();
  void SetActive(bool value);
  void Loaded() override;
  void DescribePublished(PropertyTable& table) override;

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by `distance` records; answers how far it got.
  int32_t MoveBy(int32_t distance);
  // BOF and EOF (spelt so: EOF is the C library's macro).
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return record_count_ == 0; }
  // The record's number from 1, -1 where the driver has none; SetRecNo moves there.
  int32_t RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int32_t) {}
  int32_t RecordCount() { return GetRecordCount(); }
  void Refresh();
  virtual void Resync(TResyncModes mode);
  void UpdateCursorPos();
  void CursorPosChanged() { current_record_ = -1; }
  virtual bool GetCurrentRecord(TRecordBuffer buffer);

  // Bookmarks.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int32_t BookmarkSize() const { return bookmark_size_; }

  // Finding: the base finds nothing and touches nothing; Found tells whether the last
  // FindRecord of a driver found a record.
  bool Found() const { return found_; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  virtual bool FindRecord(bool restart, bool go_forward);
  virtual bool Locate(const String& key_fields, const Variant& key_values, TLocateOptions options);
  virtual Variant Lookup(const String& key_fields, const Variant& key_values, const String& result_fields);

  // Editing.
  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Adds a record with these values, one per field in order (Null clears the field),
  // without InternalInsert or OnNewRecord.
  virtual void InsertRecord(std::initializer_list<Variant> values);
  virtual void AppendRecord(std::initializer_list<Variant> values);
  void CheckBrowseMode();
  void UpdateRecord();
  bool CanModify() { return GetCanModify(); }
  virtual TUpdateStatus UpdateStatus() { return usUnmodified; }

  // Controls: DisableControls counts; while above 0 (or in a temporary state) links
  // hear nothing, and EnableControls back at 0 sends one deDataSetChange (or
  // deLayoutChange when one was held).
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }
  bool IsLinkedTo(TDataSource* source) const;

  // The ring, for drivers and links.
  int32_t BufferCount() const { return buffer_count_; }
  int32_t ActiveRecord() const { return active_record_; }
  int32_t CurrentRecord() const { return current_record_; }
  int32_t BufferRecordCount() const { return record_count_; }
  TRecordBuffer Buffers(int32_t index) const;
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer TempBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_record_; }

  // Filters are the drivers'; the base stores them.
  const String& Filter() const { return filter_text_; }
  virtual void SetFilterText(const String& text) { filter_text_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options) { filter_options_ = options; }
  using FilterRecordEvent = Event<void(TDataSet* data_set, bool& accept)>;
  const FilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(const FilterRecordEvent& handler) { on_filter_record_ = handler; }

  // The dataset-level check constraints; SetConstraints copies `value`'s items.
  TCheckConstraints* Constraints() const { return constraints_; }
  void SetConstraints(TCheckConstraints* value);

  virtual bool IsSequenced() { return true; }
  virtual TDataSource* GetDataSource() { return nullptr; }
  virtual void GetDetailLinkFields(TList*, TList*) {}
  virtual bool GetIsIndexField(TField*) { return false; }

  // Provider support (provider_support.cpp): the defaults a dataset without a
  // provider answers with.
  virtual void PSEndTransaction(bool commit);
  virtual void PSExecute();
  virtual int32_t PSExecuteStatement(const String& sql, TParams* params, TDataSet** result_set = nullptr);
  virtual void PSGetAttributes(TList* list);
  virtual String PSGetCommandText();
  virtual TPSCommandType PSGetCommandType();
  virtual TIndexDef* PSGetDefaultOrder();
  virtual TIndexDefs* PSGetIndexDefs(TIndexOptions index_types);
  virtual String PSGetKeyFields();
  virtual TParams* PSGetParams();
  virtual String PSGetQuoteChar();
  virtual String PSGetTableName();
  // An EUpdateError passes as it is; anything else is wrapped with its message, code 0,
  // the previous error's code (or 0) and the original kept.
  virtual EUpdateError PSGetUpdateException(const Exception& error, const EUpdateError* previous);
  virtual bool PSInTransaction();
  virtual bool PSIsSQLBased();
  virtual bool PSIsSQLSupported();
  virtual void PSReset();
  virtual void PSSetCommandText(const String& text);
  virtual void PSSetParams(TParams* params);
  virtual void PSStartTransaction();
  virtual bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta);

  // Events.
  using DataSetNotifyEvent = Event<void(TDataSet* data_set)>;
  using DataSetErrorEvent = Event<void(TDataSet* data_set, EDatabaseError& error, TDataAction& action)>;
  DataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
      AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  DataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // Definitions: InitFieldDefs reads them from the driver, opening the cursor for the
  // information only when it is closed.
  void InitFieldDefs();
  virtual void UpdateIndexDefs() {}

  virtual void DataEvent(TDataEvent event, intptr_t info);

  // The definition collections made over this dataset hear of its property changes.
  void AddDefCollection(TDefCollection* defs);
  void RemoveDefCollection(TDefCollection* defs);

 protected:
  void SetState(TDataSetState state);
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);

  virtual void CreateFields();
  virtual void BindFields(bool binding);
  virtual void DestroyFields();
  void SetDefaultFields(bool value) { default_fields_ = value; }
  // The fields' buffers (BLOB data) of the current record.
  void FreeFieldBuffers();

  // Driver hooks.
  virtual void InternalInitFieldDefs();
  virtual bool IsCursorOpen();
  virtual void InternalOpen();
  virtual void InternalClose();
  // With info_query only the definitions are read (InternalInitFieldDefs).
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();

  // Record hooks of the driver.
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& buffer);
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check);
  virtual int32_t GetRecordSize() { return 0; }
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data);
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer);
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag);
  virtual void InternalFirst();
  virtual void InternalLast();
  virtual void InternalSetToRecord(TRecordBuffer buffer);
  virtual void InternalGotoBookmark(const void* bookmark);
  virtual void InternalInitRecord(TRecordBuffer buffer);
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual void InternalDelete();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalRefresh();
  // Declared for drivers; the engine never calls it.
  virtual void InternalHandleException();
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual void InitRecord(TRecordBuffer buffer);
  virtual bool GetCanModify() { return true; }
  virtual int32_t GetRecNo() { return -1; }
  virtual int32_t GetRecordCount() { return -1; }
  void SetBookmarkSize(int32_t size) { bookmark_size_ = size; }
  void SetFound(bool value) { found_ = value; }

  // The ring (data_set_buffers.cpp).
  virtual void SetBufListSize(int32_t size);
  void SetCurrentRecord(int32_t index);
  bool GetNextRecord();
  // Virtual: a driver marks the fetches of a window (its engine may read ahead).
  virtual int32_t GetNextRecords();
  bool GetPriorRecord();
  virtual int32_t GetPriorRecords();
  void ClearBuffers();
  // The count of the attached links (at least 1); an open dataset resizes its ring.
  void UpdateBufferCount();
  void SetBufferCount(int32_t count);

  // Runs `operation`, offering an EDatabaseError to `on_error`: daFail raises it again,
  // daAbort raises EAbort, daRetry runs the operation once more.
  void CheckOperation(const std::function<void()>& operation, const DataSetErrorEvent& on_error);

  // Calculated and lookup fields of `buffer`, in a temporary dsCalcFields.
  void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

 private:
  friend class TDataSource;
  friend class TDataLink;

  void Fire(const DataSetNotifyEvent& event) {
    if (event.Assigned()) event(this);
  }
  // Reads the record `mode` names into the spare buffer; a read that fails or raises
  // leaves the cursor position unknown.
  bool ReadIntoTempBuffer(TGetMode mode);
  // The ring's buffer `from` moves to `to`, the ones between shift by one; C follows
  // its record (-1 when that record left the window).
  void MoveBuffer(int32_t from, int32_t to);
  void ActivateBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  // The values of InsertRecord and AppendRecord into `buffer`, then the driver adds it.
  void AddRecord(std::initializer_list<Variant> values, bool append);
  int32_t LinksBufferCount() const;
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void NotifyDataSources(TDataEvent event, intptr_t info);

  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  int32_t calc_fields_size_ = 0;
  int32_t blob_field_count_ = 0;
  TFields* fields_ = nullptr;
  TFieldDefs* field_defs_ = nullptr;
  TCheckConstraints* constraints_ = nullptr;
  bool found_ = false;
  std::vector<TDefCollection*> def_collections_;

  // The ring.
  std::vector<TRecordBuffer> buffers_;
  TRecordBuffer calc_buffer_ = nullptr;
  TRecordBuffer calc_record_ = nullptr;
  int32_t buffer_count_ = 1;
  int32_t record_count_ = 0;
  int32_t active_record_ = 0;
  int32_t current_record_ = -1;
  int32_t bookmark_size_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool streamed_active_ = false;

  // Links and their notices.
  std::vector<TDataSource*> data_sources_;
  int32_t disable_count_ = 0;
  int32_t temp_state_depth_ = 0;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;

  String filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_;
  FilterRecordEvent on_filter_record_;
};

}  // namespace vcl
