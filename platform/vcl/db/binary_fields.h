// The fixed and variable byte fields.
//
//   TBytesField     ftBytes     Size bytes, shorter values padded with zeros
//   TVarBytesField  ftVarBytes  a 2-byte little-endian length, then Size bytes; in
//                               raw mode (SetRaw(true)) the Size bytes alone, as a
//                               driver that keeps no length stores them
//
// Value is an 8-bit string variant holding the bytes as they are; AsString reads the
// bytes as ANSI text. Values longer than Size are cut to Size bytes. A stored length
// past Size is a damaged record: reading it raises EDatabaseError. Sizes run from 0
// to 8192 (16 by default). Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/db/field.h"

namespace vcl {

using TBytes = std::vector<uint8_t>;

class TBinaryField : public TField {
 public:
  using inherited = TField;

  void Create(TComponent* owner);

  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;

  // The stored bytes; false for null. Abstract: each class has its own layout.
  virtual bool GetBytes(TBytes& value);
  virtual void SetBytes(const TBytes& value);

 protected:
  void CheckTypeSize(int32_t size) override;
};

class TBytesField : public TBinaryField {
 public:
  using inherited = TBinaryField;

  void Create(TComponent* owner);
  int32_t DataSize() const override { return Size(); }
  bool GetBytes(TBytes& value) override;
  void SetBytes(const TBytes& value) override;
};

class TVarBytesField : public TBinaryField {
 public:
  using inherited = TBinaryField;

  void Create(TComponent* owner);
  int32_t DataSize() const override { return raw_ ? Size() : Size() + 2; }
  bool GetBytes(TBytes& value) override;
  void SetBytes(const TBytes& value) override;

  bool Raw() const { return raw_; }
  void SetRaw(bool raw) { raw_ = raw; }

 private:
  bool raw_ = false;
};

}  // namespace vcl
