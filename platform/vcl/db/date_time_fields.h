// The date and time fields. Their own form is a TDateTime; the native one, which the
// dataset's DataConvert produces and drivers store, is
//
//   TDateField      ftDate      4 bytes: int32, TTimeStamp.Date (days since 0001-01-01, plus one)
//   TTimeField      ftTime      4 bytes: int32, milliseconds since midnight
//   TDateTimeField  ftDateTime  8 bytes: double, the time stamp in milliseconds
//
// Value is a date variant. Texts follow FormatSettings: a date field writes the date
// alone, a time field the time alone, a date-time field both (the time unless
// midnight); reading takes StrToDateTime's forms (EConvertError otherwise, as for an
// impossible date), and an empty text is null. A date field keeps the day of what it
// is given, a time field the time of day. Not synchronised.
#pragma once

#include <cstdint>

#include "platform/vcl/db/field.h"

namespace vcl {

class TDateTimeField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  int32_t DataSize() const override { return 8; }

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  double GetAsFloat() override;
  void SetAsFloat(double value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;

  // The value in its own form; false for null.
  bool GetValue(TDateTime& value);

 protected:
  // The part of a value that the class keeps, and its text.
  virtual TDateTime Kept(TDateTime value) const { return value; }
  virtual String Text(TDateTime value) const;
};

class TDateField : public TDateTimeField {
 public:
  using inherited = TDateTimeField;

  void Create(TComponent* owner);
  int32_t DataSize() const override { return 4; }

 protected:
  TDateTime Kept(TDateTime value) const override;
  String Text(TDateTime value) const override;
};

class TTimeField : public TDateTimeField {
 public:
  using inherited = TDateTimeField;

  void Create(TComponent* owner);
  int32_t DataSize() const override { return 4; }

 protected:
  TDateTime Kept(TDateTime value) const override;
  String Text(TDateTime value) const override;
};

}  // namespace vcl
