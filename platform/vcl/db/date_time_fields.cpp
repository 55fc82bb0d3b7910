/*
 * Gives date, time and date-time fields their conversions by passing every form through one
 * TDateTime. Reads start at GetValue, with Text making the string; writes end in SetAsDateTime,
 * where Kept cuts the value down. The two derived classes therefore change only their data type,
 * Kept and Text.
 */
#include "platform/vcl/db/date_time_fields.h"

#include <cmath>

#include "platform/vcl/rtl/date_time.h"

namespace vcl {

void TDateTimeField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftDateTime);
}

bool TDateTimeField::GetValue(TDateTime& value) { return GetData(&value, false); }

TDateTime TDateTimeField::GetAsDateTime() {
  TDateTime value = 0;
  // Null reads as 0.0, just as a stored zero does; GetValue and GetAsVariant tell the two apart.
  return GetValue(value) ? value : 0.0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  const TDateTime kept = Kept(value);
  SetData(&kept, false);
}

Variant TDateTimeField::GetAsVariant() {
  TDateTime value = 0;
  return GetValue(value) ? VarFromDateTime(value) : Null();
}

void TDateTimeField::SetAsVariant(const Variant& value) {
  // Both a null and an unassigned variant clear the field, so neither reaches the conversion.
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
  } else {
    SetAsDateTime(VarToDateTime(value));
  }
}

String TDateTimeField::GetAsString() {
  TDateTime value = 0;
  return GetValue(value) ? Text(value) : String();
}

void TDateTimeField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsDateTime(StrToDateTime(value));
  }
}

double TDateTimeField::GetAsFloat() { return GetAsDateTime(); }

void TDateTimeField::SetAsFloat(double value) { SetAsDateTime(value); }

String TDateTimeField::Text(TDateTime value) const { return DateTimeToStr(value); }

void TDateField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftDate);
}

// Cuts toward zero, which is right for negative values too: -1.25 is 06:00 on day -1, and gives
// -1.0.
TDateTime TDateField::Kept(TDateTime value) const { return std::trunc(value); }

String TDateField::Text(TDateTime value) const { return DateToStr(value); }

void TTimeField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftTime);
}

// The fraction counts forward also before 1899-12-30.
TDateTime TTimeField::Kept(TDateTime value) const { return std::fabs(value - std::trunc(value)); }

String TTimeField::Text(TDateTime value) const { return TimeToStr(value); }

}  // namespace vcl
