/*
 * Moves BLOB values between the dataset's streams and byte arrays, variants or strings. The
 * readers and writers all end in GetBytes or SetBytes, which open one stream per call. The
 * modified flag decides where null comes from: the record while it is clear, the stream's length
 * once it is set.
 */
#include "platform/vcl/db/blob_fields.h"

#include <algorithm>

#include "platform/vcl/classes/stream.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/ansi.h"

namespace vcl {

void TBlobField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftBlob);
}

void TBlobField::CheckTypeSize(int32_t size) {
  if (size < 0) DatabaseError(SInvalidFieldSize, DataSet());
}

TBytes TBlobField::GetBytes() {
  Scoped<TStream> stream(CheckDataSet().CreateBlobStream(this, bmRead));
  // A negative stream size counts as empty; cast unchecked, it would ask for a huge array.
  TBytes bytes(static_cast<size_t>(std::max(stream->Size(), 0)));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

void TBlobField::SetBytes(const TBytes& value) {
  // The write stream is opened even for an empty value, because Clear relies on that to empty the
  // BLOB.
  Scoped<TStream> stream(CheckDataSet().CreateBlobStream(this, bmWrite));
  if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
}

void TBlobField::Clear() { SetBytes(TBytes()); }

bool TBlobField::IsNull() {
  if (!modified_) return inherited::IsNull();
  Scoped<TStream> stream(CheckDataSet().CreateBlobStream(this, bmRead));
  return stream->Size() == 0;
}

void TBlobField::FreeBuffers() {
  if (!modified_) return;
  // The flag falls only after the close, so if CloseBlob raises, the field still counts as
  // modified.
  CheckDataSet().CloseBlob(this);
  modified_ = false;
}

void TBlobField::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TBlobField*>(source)) {
    // The source is read whole and its stream freed before the write stream opens, so the two are
    // not open together. A null source arrives as no bytes, the same as Clear.
    SetBytes(other->GetBytes());
    return;
  }
  inherited::Assign(source);
}

bool TBlobField::GetValue(TBytes& value) {
  // An unmodified null value needs no stream; a modified one is null when empty.
  if (!modified_ && !GetData(nullptr)) return false;
  value = GetBytes();
  // Zero bytes in an unmodified field that the record calls non-null still give true: an empty
  // value, not null.
  return !(modified_ && value.empty());
}

Variant TBlobField::GetAsVariant() {
  TBytes bytes;
  if (!GetValue(bytes)) return Null();
  return Variant(AnsiString(bytes.begin(), bytes.end()));
}

void TBlobField::SetAsVariant(const Variant& value) {
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
    return;
  }
  const AnsiString bytes = VarToAnsiStr(value);
  SetBytes(TBytes(bytes.begin(), bytes.end()));
}

String TBlobField::GetAsString() {
  const TBytes bytes = GetBytes();
  return FromAnsi(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBlobField::SetAsString(const String& value) {
  const AnsiString bytes = ToAnsi(value);
  SetBytes(TBytes(bytes.begin(), bytes.end()));
}

void TMemoField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftMemo);
}

Variant TMemoField::GetAsVariant() {
  TBytes bytes;
  if (!GetValue(bytes)) return Null();
  // Only reading as a variant differs from the base class; writes still go through its ANSI
  // conversion.
  return Variant(FromAnsi(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

void TGraphicField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftGraphic);
}

}  // namespace vcl
