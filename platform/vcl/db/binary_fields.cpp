/*
 * Converts byte values between variants, strings and the layout kept in the record. The base class
 * does the variant and text conversions and reaches the record only through the virtual GetBytes
 * and SetBytes, which the two derived classes implement over GetData and SetData. Those calls move
 * a whole record slot, so each buffer is first sized to DataSize.
 */
#include "platform/vcl/db/binary_fields.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/string_fields.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {

void TBinaryField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetSize(16);
}

void TBinaryField::CheckTypeSize(int32_t size) {
  if (size < 0 || size > dsMaxStringSize) DatabaseError(SInvalidFieldSize, DataSet());
}

bool TBinaryField::GetBytes(TBytes&) { AbstractError(); }

void TBinaryField::SetBytes(const TBytes&) { AbstractError(); }

Variant TBinaryField::GetAsVariant() {
  TBytes bytes;
  // Null stays distinct from an empty value here, whereas GetAsString returns an empty string for
  // both.
  if (!GetBytes(bytes)) return Null();
  return Variant(AnsiString(bytes.begin(), bytes.end()));
}

void TBinaryField::SetAsVariant(const Variant& value) {
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
    return;
  }
  const AnsiString bytes = VarToAnsiStr(value);
  SetBytes(TBytes(bytes.begin(), bytes.end()));
}

String TBinaryField::GetAsString() {
  TBytes bytes;
  if (!GetBytes(bytes)) return String();
  return FromAnsi(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBinaryField::SetAsString(const String& value) {
  const AnsiString bytes = ToAnsi(value);
  SetBytes(TBytes(bytes.begin(), bytes.end()));
}

void TBytesField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftBytes);
}

bool TBytesField::GetBytes(TBytes& value) {
  value.assign(static_cast<size_t>(DataSize()), 0);
  return GetData(value.data());
}

void TBytesField::SetBytes(const TBytes& value) {
  // The zero fill is the padding: with Size 4, the bytes AB CD are stored as AB CD 00 00 and read
  // back as all four, while a 6-byte value loses its last two.
  TBytes stored(static_cast<size_t>(DataSize()), 0);
  std::copy_n(value.begin(), std::min(value.size(), stored.size()), stored.begin());
  SetData(stored.data());
}

void TVarBytesField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftVarBytes);
}

bool TVarBytesField::GetBytes(TBytes& value) {
  TBytes stored(static_cast<size_t>(DataSize()), 0);
  if (!GetData(stored.data())) return false;
  if (raw_) {
    value = std::move(stored);
    return true;
  }
  uint16_t length = 0;
  std::memcpy(&length, stored.data(), 2);
  // The buffer holds Size + 2 bytes, so a longer length would make the copy below run past its
  // end. With Size 16, a length of 17 is refused.
  if (length > Size()) DatabaseErrorFmt(SFieldValueError, {DisplayName()}, DataSet());
  value.assign(stored.begin() + 2, stored.begin() + 2 + length);
  return true;
}

void TVarBytesField::SetBytes(const TBytes& value) {
  TBytes stored(static_cast<size_t>(DataSize()), 0);
  if (raw_) {
    std::copy_n(value.begin(), std::min(value.size(), stored.size()), stored.begin());
    SetData(stored.data());
    return;
  }
  // The cut to Size comes before the narrowing to 16 bits; otherwise a value of 70000 bytes would
  // wrap to a length of 4464.
  const auto length = static_cast<uint16_t>(std::min(value.size(), static_cast<size_t>(Size())));
  std::memcpy(stored.data(), &length, 2);
  std::copy_n(value.begin(), length, stored.begin() + 2);
  SetData(stored.data());
}

}  // namespace vcl
