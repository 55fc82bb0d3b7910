// The number fields and the Boolean field, with their native formats:
//
//   TSmallintField  ftSmallint  2 bytes, int16     Value varInteger
//   TWordField      ftWord      2 bytes, uint16    Value varInteger
//   TIntegerField   ftInteger   4 bytes, int32     Value varInteger
//   TAutoIncField   ftAutoInc   as TIntegerField
//   TLargeintField  ftLargeint  8 bytes, int64     Value varInt64
//   TBooleanField   ftBoolean   2 bytes, non-zero is true, true written as -1; varBoolean
//   TFloatField     ftFloat     8 bytes, double    Value varDouble
//   TCurrencyField  ftCurrency  as TFloatField
//   TBCDField       ftBCD       34 bytes, TBcd; its own form is Currency (DataConvert);
//                               Value varCurrency; Size is the count of decimals
//
// A value outside the field's range (the type's, or MinValue and MaxValue where set)
// raises EDatabaseError naming the field rather than wrapping. Texts are read with the
// run-time library's parsers (EConvertError for a text that is not a number); an
// empty text written is null. TBooleanField reads and writes "True" and "False"
// (STextTrue, STextFalse; reading takes any letter case and a leading part) and
// raises EConvertError for any other text. Not synchronised.
#pragma once

#include <cstdint>

#include "platform/vcl/db/field.h"

namespace vcl {

// The integer fields: one class over the storage width.
class TIntegerField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  int32_t DataSize() const override { return 4; }
  // 0 and 0: the type's range.
  int64_t MinValue() const { return min_value_; }
  void SetMinValue(int64_t value) { min_value_ = value; }
  int64_t MaxValue() const { return max_value_; }
  void SetMaxValue(int64_t value) { max_value_ = value; }

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  int32_t GetAsInteger() override;
  void SetAsInteger(int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloat(double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;

  // The stored value widened; false for null.
  bool GetValue(int64_t& value);
  // Checks the range and stores.
  void SetValue64(int64_t value);

 protected:
  // The type's range.
  virtual int64_t TypeMin() const { return INT32_MIN; }
  virtual int64_t TypeMax() const { return INT32_MAX; }
  virtual Variant MakeVariant(int64_t value) const { return Variant(static_cast<int32_t>(value)); }

 private:
  int64_t min_value_ = 0;
  int64_t max_value_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  using inherited = TIntegerField;
  void Create(TComponent* owner);
  int32_t DataSize() const override { return 2; }

 protected:
  int64_t TypeMin() const override { return INT16_MIN; }
  int64_t TypeMax() const override { return INT16_MAX; }
};

class TWordField : public TIntegerField {
 public:
  using inherited = TIntegerField;
  void Create(TComponent* owner);
  int32_t DataSize() const override { return 2; }

 protected:
  int64_t TypeMin() const override { return 0; }
  int64_t TypeMax() const override { return UINT16_MAX; }
};

class TAutoIncField : public TIntegerField {
 public:
  using inherited = TIntegerField;
  void Create(TComponent* owner);
};

class TLargeintField : public TIntegerField {
 public:
  using inherited = TIntegerField;
  void Create(TComponent* owner);
  int32_t DataSize() const override { return 8; }
  // Past the Integer range raises.
  int32_t GetAsInteger() override;

 protected:
  int64_t TypeMin() const override { return INT64_MIN; }
  int64_t TypeMax() const override { return INT64_MAX; }
  Variant MakeVariant(int64_t value) const override { return Variant(value); }
};

class TBooleanField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  int32_t DataSize() const override { return 2; }

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  bool GetAsBoolean() override;
  void SetAsBoolean(bool value) override;
};

class TFloatField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  int32_t DataSize() const override { return 8; }
  // Shown as money (TCurrencyField).
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  int32_t GetAsInteger() override;
  void SetAsInteger(int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloat(double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;

 private:
  bool currency_ = false;
};

class TCurrencyField : public TFloatField {
 public:
  using inherited = TFloatField;
  void Create(TComponent* owner);
};

class TBCDField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  int32_t DataSize() const override { return 34; }
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t precision) { precision_ = precision; }

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  int32_t GetAsInteger() override;
  void SetAsInteger(int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloat(double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;

  // The value in its own form; false for null.
  bool GetValue(Currency& value);

 protected:
  // 0 to 32 decimals.
  void CheckTypeSize(int32_t size) override;

 private:
  int32_t precision_ = 0;
};

}  // namespace vcl
