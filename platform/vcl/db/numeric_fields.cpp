/*
 * Converts between the stored bytes of number and Boolean fields and the types callers ask for.
 * Each class reads through GetData, whose false result means null, and writes through SetData.
 * Within a class the setters lead to one storing method: SetValue64 for integers, SetAsBoolean,
 * SetAsFloat, and SetAsCurrency for BCD. Null reads as a Null variant or an empty text, but as
 * zero or false through the plain number and Boolean getters, so only the former tell it from a
 * stored zero.
 */
#include "platform/vcl/db/numeric_fields.h"

#include <cmath>
#include <cstring>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/rtl_consts.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {
namespace {

// Each SetAsVariant here clears the field for both kinds, so neither reaches the VarTo
// conversions.
bool IsEmptyVariant(const Variant& value) { return VarIsNull(value) || VarIsEmpty(value); }

// The double rounded, or nothing when no int64 holds it (NaN included).
bool RoundToInt64(double value, int64_t& rounded) {
  // Written as a negated test because every comparison with NaN is false, which sends NaN to the
  // refusal. The bounds lie a little inside the int64 limits of about 9.22e18, so Round cannot
  // overflow.
  if (!(value > -9.2e18 && value < 9.2e18)) return false;
  rounded = Round(value);
  return true;
}

// The double rounded to an Integer, or nothing when it leaves the Integer range.
bool RoundToInt32(double value, int32_t& rounded) {
  int64_t wide = 0;
  // The range is tested after rounding: 2147483647.4 becomes 2147483647 and fits, while
  // 2147483647.6 becomes 2147483648 and does not.
  if (!RoundToInt64(value, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  rounded = static_cast<int32_t>(wide);
  return true;
}

constexpr const char16_t* kIntegerMin = u"-2147483648";
constexpr const char16_t* kIntegerMax = u"2147483647";

}  // namespace

// Integers.

void TIntegerField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftInteger);
}

bool TIntegerField::GetValue(int64_t& value) {
  // Eight bytes hold the widest integer field; DataSize below tells how many of them count.
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  switch (DataSize()) {
    case 2:
      // A lowest value of 0 marks the unsigned type. The bytes FF FF then read as 65535, where a
      // Smallint reads -1.
      if (TypeMin() == 0) {
        uint16_t v;
        std::memcpy(&v, buffer, 2);
        value = v;
      } else {
        int16_t v;
        std::memcpy(&v, buffer, 2);
        value = v;
      }
      break;
    case 4: {
      int32_t v;
      std::memcpy(&v, buffer, 4);
      value = v;
      break;
    }
    default:
      std::memcpy(&value, buffer, 8);
      break;
  }
  return true;
}

void TIntegerField::SetValue64(int64_t value) {
  // Setting either limit replaces both ends of the type's range: with MinValue 0 and MaxValue 100,
  // -1 is refused although an Integer could hold it.
  const bool own_range = min_value_ != 0 || max_value_ != 0;
  const int64_t low = own_range ? min_value_ : TypeMin();
  const int64_t high = own_range ? max_value_ : TypeMax();
  if (value < low || value > high) RangeError(IntToStr(value), IntToStr(low), IntToStr(high));
  uint8_t buffer[8] = {};
  switch (DataSize()) {
    case 2: {
      const auto v = static_cast<uint16_t>(value);  // in range for int16 or uint16 as checked
      std::memcpy(buffer, &v, 2);
      break;
    }
    case 4: {
      const auto v = static_cast<int32_t>(value);
      std::memcpy(buffer, &v, 4);
      break;
    }
    default:
      std::memcpy(buffer, &value, 8);
      break;
  }
  SetData(buffer);
}

Variant TIntegerField::GetAsVariant() {
  int64_t value = 0;
  return GetValue(value) ? MakeVariant(value) : Null();
}

void TIntegerField::SetAsVariant(const Variant& value) {
  if (IsEmptyVariant(value)) {
    Clear();
  } else {
    SetValue64(VarToInt64(value));
  }
}

String TIntegerField::GetAsString() {
  int64_t value = 0;
  return GetValue(value) ? IntToStr(value) : String();
}

void TIntegerField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
  } else {
    SetValue64(StrToInt64(value));
  }
}

int32_t TIntegerField::GetAsInteger() {
  int64_t value = 0;
  // Lossless for the 2- and 4-byte fields; TLargeintField overrides this method because its values
  // may not fit.
  return GetValue(value) ? static_cast<int32_t>(value) : 0;
}

void TIntegerField::SetAsInteger(int32_t value) { SetValue64(value); }

double TIntegerField::GetAsFloat() {
  int64_t value = 0;
  return GetValue(value) ? static_cast<double>(value) : 0.0;
}

void TIntegerField::SetAsFloat(double value) {
  int64_t rounded = 0;
  // Stops a double that no int64 can take before it is converted; SetValue64 then applies the
  // field's own limits to the rounded number.
  if (!RoundToInt64(value, rounded)) RangeError(FloatToStr(value), IntToStr(TypeMin()), IntToStr(TypeMax()));
  SetValue64(rounded);
}

Currency TIntegerField::GetAsCurrency() {
  int64_t value = 0;
  return GetValue(value) ? Currency(value) : Currency();
}

// Goes through SetAsFloat, so a fraction is rounded, not refused: 2.7 is stored as 3.
void TIntegerField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }

void TSmallintField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftSmallint);
}

void TWordField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftWord);
}

void TAutoIncField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftAutoInc);
}

void TLargeintField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftLargeint);
}

int32_t TLargeintField::GetAsInteger() {
  int64_t value = 0;
  if (!GetValue(value)) return 0;
  // Without this test the cast would drop the high half: 4294967296 would come back as 0.
  if (value < INT32_MIN || value > INT32_MAX) RangeError(IntToStr(value), kIntegerMin, kIntegerMax);
  return static_cast<int32_t>(value);
}

// Boolean.

void TBooleanField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftBoolean);
}

bool TBooleanField::GetAsBoolean() {
  int16_t value = 0;
  // Null gives false here; GetAsVariant keeps the two apart.
  return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const int16_t stored = value ? -1 : 0;
  SetData(&stored);
}

Variant TBooleanField::GetAsVariant() {
  int16_t value = 0;
  return GetData(&value) ? Variant(value != 0) : Null();
}

void TBooleanField::SetAsVariant(const Variant& value) {
  if (IsEmptyVariant(value)) {
    Clear();
  } else {
    SetAsBoolean(VarToBool(value));
  }
}

String TBooleanField::GetAsString() {
  int16_t value = 0;
  if (!GetData(&value)) return String();
  return LoadResString(value != 0 ? STextTrue : STextFalse);
}

void TBooleanField::SetAsString(const String& value) {
  // Must come before the prefix tests, since an empty text is a leading part of both words.
  if (value.empty()) {
    Clear();
    return;
  }
  const String yes = LoadResString(STextTrue);
  const String no = LoadResString(STextFalse);
  const auto starts = [&value](const String& word) {
    // The text may be shorter than the word but not longer: with "True", both "t" and "TRU" match
    // and "Truest" does not. The size test comes first and settles the last case.
    return value.size() <= word.size() && AnsiSameText(std::u16string_view(word).substr(0, value.size()), value);
  };
  // The word for true is tried first, so a text that begins both words would count as true.
  if (starts(yes)) {
    SetAsBoolean(true);
  } else if (starts(no)) {
    SetAsBoolean(false);
  } else {
    throw EConvertError(SInvalidBoolean, {value});
  }
}

// Floats.

void TFloatField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftFloat);
}

double TFloatField::GetAsFloat() {
  double value = 0;
  return GetData(&value) ? value : 0.0;
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

Variant TFloatField::GetAsVariant() {
  double value = 0;
  return GetData(&value) ? Variant(value) : Null();
}

void TFloatField::SetAsVariant(const Variant& value) {
  if (IsEmptyVariant(value)) {
    Clear();
  } else {
    SetAsFloat(VarToDouble(value));
  }
}

String TFloatField::GetAsString() {
  double value = 0;
  return GetData(&value) ? FloatToStr(value) : String();
}

void TFloatField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsFloat(StrToFloat(value));
  }
}

int32_t TFloatField::GetAsInteger() {
  const double value = GetAsFloat();
  int32_t rounded = 0;
  // A null field arrives here as 0.0 and so gives 0 without an error.
  if (!RoundToInt32(value, rounded)) RangeError(FloatToStr(value), kIntegerMin, kIntegerMax);
  return rounded;
}

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }
Currency TFloatField::GetAsCurrency() { return Currency(GetAsFloat()); }
void TFloatField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }

void TCurrencyField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftCurrency);
  // Only the flag and the data type differ from TFloatField; storage and conversions are
  // inherited.
  SetCurrency(true);
}

// BCD.

void TBCDField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftBCD);
  // Four decimals to start with, as many as a Currency carries.
  SetSize(4);
}

void TBCDField::CheckTypeSize(int32_t size) {
  if (size < 0 || size > 32) DatabaseError(SInvalidFieldSize, DataSet());
}

// The false argument asks for the value as a Currency instead of the 34-byte TBcd, which would not
// fit in the variable. SetAsCurrency passes the same flag, so reading and writing agree on the
// form.
bool TBCDField::GetValue(Currency& value) { return GetData(&value, false); }

Currency TBCDField::GetAsCurrency() {
  Currency value;
  return GetValue(value) ? value : Currency();
}

void TBCDField::SetAsCurrency(Currency value) { SetData(&value, false); }

Variant TBCDField::GetAsVariant() {
  Currency value;
  return GetValue(value) ? Variant(value) : Null();
}

void TBCDField::SetAsVariant(const Variant& value) {
  if (IsEmptyVariant(value)) {
    Clear();
  } else {
    SetAsCurrency(VarToCurrency(value));
  }
}

String TBCDField::GetAsString() {
  Currency value;
  return GetValue(value) ? CurrToStr(value) : String();
}

void TBCDField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsCurrency(StrToCurr(value));
  }
}

int32_t TBCDField::GetAsInteger() {
  const Currency value = GetAsCurrency();
  int32_t rounded = 0;
  // Rounds to a whole number first, like the float field; the error shows the unrounded amount.
  if (!RoundToInt32(value.ToDouble(), rounded)) RangeError(CurrToStr(value), kIntegerMin, kIntegerMax);
  return rounded;
}

void TBCDField::SetAsInteger(int32_t value) { SetAsCurrency(Currency(value)); }
double TBCDField::GetAsFloat() { return GetAsCurrency().ToDouble(); }
// The double passes through Currency, so decimals beyond the fourth do not reach the field,
// whatever its Size.
void TBCDField::SetAsFloat(double value) { SetAsCurrency(Currency(value)); }

}  // namespace vcl
