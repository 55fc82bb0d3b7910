// TParam and TParams: the parameters of an SQL statement or a stored procedure.
//
// A parameter has a name, a field type, a parameter type and a variant value (not
// streamed: only Name, DataType and ParamType are published). Setting a value marks it
// Bound. GetData writes the value in the native format of a field of its type (the
// formats of the field classes: ftBCD a TBcd, ftDate and ftTime an int32 time stamp
// part, ftDateTime the double of milliseconds, ftBoolean two bytes, 8-bit texts
// NUL-ended) and GetDataSize answers that block's size; a null parameter writes
// nothing. SetData reads the same forms back into the value.
//
// TParams is the collection of them, owned by its dataset or query. Names compare
// ignoring case; ParamByName raises EDatabaseError for a missing one, FindParam
// answers nil. ParseSQL turns the ":name" markers of an SQL text into "?" (see
// there). Not synchronised.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/classes/collection.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {

class TField;

class TParam : public TNamedItem {
 public:
  using inherited = TNamedItem;

  void Assign(TPersistent* source) override;
  void DescribePublished(PropertyTable& table) override;

  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type) { data_type_ = type; }
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  const Variant& Value() const { return value_; }
  // Marks the parameter bound.
  void SetValue(const Variant& value);
  bool IsNull() const { return VarIsNull(value_) || VarIsEmpty(value_); }
  // Makes the value null; the parameter stays bound.
  void Clear();
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }

  // The size of the native block GetData writes: the field's DataSize for the type,
  // for texts their length and the terminating NUL.
  int32_t GetDataSize() const;
  // Writes GetDataSize() bytes; a null parameter leaves `buffer` as it is.
  void GetData(void* buffer) const;
  // Reads a native block of the parameter's type into its value.
  void SetData(const void* buffer);

  // Takes the field's name, type and value.
  void AssignField(TField* field);
  // Takes the field's type and `value`.
  void AssignFieldValue(TField* field, const Variant& value);

 private:
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  Variant value_;
  bool bound_ = false;
};

class TParams : public TOwnedCollection {
 public:
  using inherited = TOwnedCollection;

  void Create(TPersistent* owner);

  TParam* Items(int32_t index) const;
  TParam* FindParam(std::u16string_view name) const;
  TParam* ParamByName(std::u16string_view name) const;
  TParam* CreateParam(TFieldType type, const String& name, TParamType param_type);
  // Each parameter of `source` gives its value, type and Bound to this list's
  // parameter of the same name; parameters without a namesake stay as they are.
  void AssignValues(TParams* source);

  // `text` with every parameter marker replaced by "?". A marker is ':' followed by a
  // name of letters (any unit past ASCII counts as one), digits and '_', or by a name
  // in double quotes; "::" stands
  // for one ':'; text inside '...' or "..." is copied as it is. With `create`, the list
  // is made anew: one ptInput parameter of ftUnknown per marker, in marker order (a
  // name used twice gives two parameters).
  String ParseSQL(std::u16string_view text, bool create);

 private:
  String ReplaceMarkers(std::u16string_view text, bool create);
};

}  // namespace vcl
