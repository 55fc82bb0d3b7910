// TDataSet: inserting, editing, posting, cancelling and deleting records.
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {

// Takes a dataset from browsing into an edit or insert and back, by posting, cancelling or
// deleting. New edits and inserts start with CheckBrowseMode, which settles a pending one: it
// posts if the record is modified and cancels if not. UpdateRecord runs before that test so that
// data sources can still write pending input to the fields. Driver calls that may be retried run
// through CheckOperation, and Resync then rebuilds the buffers from where the cursor ended up. A
// failing Edit, Post or Delete keeps the state it had, since SetState follows the driver call.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (State()) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (Modified()) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// Repeats the operation until it succeeds or the handler gives up. With no handler the action
// stays daFail and the error goes on to the caller. An action other than daFail or daAbort runs
// the operation again, so it must bear being repeated.
void TDataSet::CheckOperation(const std::function<void()>& operation, const DataSetErrorEvent& on_error) {
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (on_error.Assigned()) on_error(this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Defaults written by DoOnNewRecord do not count as edits: a row left untouched is cancelled by
  // CheckBrowseMode, not posted.
  SetModified(false);
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Read before MoveBuffer, since afterwards the active slot holds the spare buffer.
  const TBookmark current = GetBookmark();
  // With A B C and slot 1 active, the spare x gives A x B C. A full window keeps its count, and C
  // becomes the spare.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!current.empty()) {
    SetBookmarkData(buffer, current.data());
  }
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = Buffers(0);
  InitRecord(buffer);
  // bfEOF makes SetCurrentRecord go to the end of the data, so GetPriorRecords reads the last
  // records into the slots before the new row.
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  const TDataSetState state = State();
  if (state == dsEdit || state == dsInsert) return;
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
  DoBeforeEdit();
  UpdateCursorPos();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::Post() {
  UpdateRecord();
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert) return;
  const bool inserting = state == dsInsert;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  if (inserting) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
  if (inserting) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  const TDataSetState state = State();
  if (state == dsInsert || state == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // Resync tries the record at the cursor, then the next, then the one before, so a neighbour of
  // the deleted record becomes active; if none is left the buffers are emptied.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::InsertRecord(std::initializer_list<Variant> values) { AddRecord(values, false); }

void TDataSet::AppendRecord(std::initializer_list<Variant> values) { AddRecord(values, true); }

void TDataSet::AddRecord(std::initializer_list<Variant> values, bool append) {
  BeginInsertAppend();
  TRecordBuffer buffer;
  if (append) {
    ClearBuffers();
    buffer = Buffers(0);
  } else {
    UpdateCursorPos();
    MoveBuffer(record_count_, active_record_);
    buffer = ActiveBuffer();
  }
  // Comes before SetTempState so that the remembered state is the one restored later; otherwise
  // EnableControls would report a state change that has already been undone.
  DisableControls();
  const TDataSetState saved = State();
  bool temporary = false;
  try {
    InitRecord(buffer);
    if (append) {
      SetBookmarkFlag(buffer, bfEOF);
      record_count_ = 1;
      active_record_ = 0;
      bof_ = false;
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    }
    SetTempState(dsInsert);
    temporary = true;
    int32_t index = 0;
    for (const Variant& value : values) {
      // Values go to the fields by position; fields beyond the end of the list keep what
      // InitRecord gave them.
      TField* field = Fields()->Fields(index++);
      if (VarIsNull(value)) {
        field->Clear();
      } else {
        field->SetValue(value);
      }
    }
    DoBeforePost();
    CheckOperation([this, buffer, append] { InternalAddRecord(buffer, append); }, OnPostError);
  } catch (...) {
    // Back to a browsed ring around the cursor, whatever the driver kept.
    if (temporary) RestoreState(saved);
    FreeFieldBuffers();
    try {
      Resync({});
    } catch (...) {
      ClearBuffers();
    }
    EnableControls();
    throw;
  }
  RestoreState(saved);
  FreeFieldBuffers();
  Resync({});
  DoAfterPost();
  EnableControls();
}

}  // namespace vcl
