// The dataset that expression tests, fuzz targets and benchmarks run on: a FieldHost
// named Table1, owned by Form1, with the fields given (by default Name ftString 20,
// Qty ftInteger, Active ftBoolean), optionally a calculated C1 after them, and its
// record open for editing, every field null. One thread.
#pragma once

#include <initializer_list>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/variant.h"
#include "platform/vcl/testing/field_host.h"

namespace vl::testing {

struct FieldSpec {
  const char16_t* name;
  vcl::TFieldType type;
  int32_t size = 0;
};

class ExprHost {
 public:
  explicit ExprHost(std::initializer_list<FieldSpec> fields = {{u"Name", vcl::ftString, 20},
                                                               {u"Qty", vcl::ftInteger},
                                                               {u"Active", vcl::ftBoolean}},
                    bool calculated = false);

  vcl::testing::FieldHost* Host() const { return host_; }
  vcl::TField* F(const char16_t* name) const { return host_->FieldByName(name); }
  // Null for a null variant.
  void Set(const char16_t* name, const vcl::Variant& value) const;

 private:
  vcl::Scoped<vcl::TComponent> form_;
  vcl::testing::FieldHost* host_ = nullptr;
};

}  // namespace vl::testing
