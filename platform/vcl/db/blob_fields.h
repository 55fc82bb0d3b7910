// The BLOB fields: TBlobField (ftBlob, ftTypedBinary), TMemoField (ftMemo, ftFmtMemo)
// and TGraphicField (ftGraphic). They have no bytes in the record (DataSize 0): each
// read or write of AsString, Value, Clear or Assign goes through one stream from the
// dataset's CreateBlobStream, freed after the call (the driver's stream marks the
// field Modified when it wrote). FreeBuffers closes a modified BLOB (the dataset's
// CloseBlob) and clears Modified.
//
// TBlobField's Value is an 8-bit string variant of the bytes; TMemoField's a String,
// the bytes read as ANSI text. Not synchronised.
#pragma once

#include "platform/vcl/db/binary_fields.h"
#include "platform/vcl/db/field.h"

namespace vcl {

class TBlobField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);
  void Assign(TPersistent* source) override;

  int32_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  void FreeBuffers() override;
  void Clear() override;
  bool IsNull() override;

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;

  TBytes GetBytes();
  void SetBytes(const TBytes& value);
  // The value through one stream at most; false for null.
  bool GetValue(TBytes& value);

 protected:
  void CheckTypeSize(int32_t size) override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  using inherited = TBlobField;

  void Create(TComponent* owner);
  Variant GetAsVariant() override;
};

class TGraphicField : public TBlobField {
 public:
  using inherited = TBlobField;

  void Create(TComponent* owner);
};

}  // namespace vcl
