// FIELD: one column of a table of the schema model, as one FIELD element gives it:
// name, byte offset in the record, precision, scale, the data type code (1 to 32 of
// the type-name table, 0 when no known type was given), case-sensitivity and
// nullability. A plain value: tables keep copies. One thread at a time.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"

class FIELD : public vq::Object {
 public:
  FIELD() = default;
  FIELD(const FIELD& other) = default;
  FIELD& operator=(const FIELD& other) = default;
  ~FIELD() override;

  const vq::String& getName() const { return m_name; }
  void setName(const vq::String& name) { m_name = name; }
  int32_t getOffset() const { return m_offset; }
  void setOffset(int32_t offset) { m_offset = offset; }
  int32_t getPrecision() const { return m_precision; }
  void setPrecision(int32_t precision) { m_precision = precision; }
  int32_t getScale() const { return m_scale; }
  void setScale(int32_t scale) { m_scale = scale; }
  int32_t getTypeCode() const { return m_typeCode; }
  void setTypeCode(int32_t code) { m_typeCode = code; }
  int16_t isCaseSensitive() const { return m_caseSensitive; }
  void setCaseSensitive(int16_t flag) { m_caseSensitive = flag; }
  int16_t isNullable() const { return m_nullable; }
  void setNullable(int16_t flag) { m_nullable = flag; }

 private:
  vq::String m_name;
  int32_t m_offset = 0;
  int32_t m_precision = 0;
  int32_t m_scale = 0;
  int32_t m_typeCode = 0;
  int16_t m_caseSensitive = 0;
  int16_t m_nullable = 0;
};
