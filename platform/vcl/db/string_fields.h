// The text fields.
//
// TStringField (ftString, ftFixedChar): 8-bit text in the ANSI code page, Size bytes
// at most, stored NUL-ended in Size + 1 bytes; a longer text is cut to Size bytes on
// a whole character. With Transliterate (the default) the text passes the dataset's
// Translate on its way in and out. Value is a String; AsBoolean reads "T", "Y" or "1"
// first as true, writes "T" or "F".
// TWideStringField (ftWideString): UTF-16, Size characters at most, stored NUL-ended in
// (Size + 1) * 2 bytes; a cut never splits a surrogate pair.
// Sizes run from 0 to 8192. Numbers and dates are read and written as their text.
// Not synchronised.
#pragma once

#include <cstdint>

#include "platform/vcl/db/field.h"

namespace vcl {

// The largest Size of a text or byte field.
constexpr int32_t dsMaxStringSize = 8192;

class TStringField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  int32_t DataSize() const override { return Size() + 1; }
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool value) { transliterate_ = value; }

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  int32_t GetAsInteger() override;
  void SetAsInteger(int32_t value) override;
  double GetAsFloat() override;
  void SetAsFloat(double value) override;
  bool GetAsBoolean() override;
  void SetAsBoolean(bool value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;

  // The stored 8-bit text; false for null.
  bool GetValue(AnsiString& value);

 protected:
  void CheckTypeSize(int32_t size) override;

 private:
  bool transliterate_ = true;
};

class TWideStringField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  int32_t DataSize() const override { return (Size() + 1) * 2; }

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;

  // The stored text; false for null.
  bool GetValue(String& value);

 protected:
  void CheckTypeSize(int32_t size) override;
};

}  // namespace vcl
