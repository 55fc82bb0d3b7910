// TDataSet: the database run-time's dataset, the base of every dataset of the
// packages. This header declares what the fields need of their dataset: its state,
// its fields and field definitions, the binding of fields to the record layout, the
// field-data hooks with the conversion between native and own forms, the state
// values and the field part of the data events (data_set_fields.cpp). The record
// buffers, navigation and editing join it in sibling files.
//
// State: SetState changes it, clears Modified and sends deUpdateState; SetTempState
// and RestoreState swap it for a moment without events (reading another record's or
// another state's values), clearing Modified.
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
// Not synchronised: a dataset and its fields belong to one thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {

class TDefCollection;
class TField;
class TFieldDefs;
class TFields;
class TList;
class TStream;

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

 private:
  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  int32_t calc_fields_size_ = 0;
  int32_t blob_field_count_ = 0;
  TFields* fields_ = nullptr;
  TFieldDefs* field_defs_ = nullptr;
  std::vector<TDefCollection*> def_collections_;
};

}  // namespace vcl
