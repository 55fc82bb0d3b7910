/*
 * Copies check constraints between items, lists their four properties by name and ties the
 * collection to its item class.
 */
#include "platform/vcl/db/check_constraints.h"

#include "platform/vcl/classes/property_table.h"

namespace vcl {

// A source of another type, or null, is left to the inherited Assign; a matching one has its four
// values copied here without calling it.
void TCheckConstraint::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCheckConstraint*>(source);
  if (other == nullptr) {
    inherited::Assign(source);
    return;
  }
  custom_constraint_ = other->custom_constraint_;
  error_message_ = other->error_message_;
  from_dictionary_ = other->from_dictionary_;
  imported_constraint_ = other->imported_constraint_;
}

void TCheckConstraint::DescribePublished(PropertyTable& table) {
  inherited::DescribePublished(table);
  using C = TCheckConstraint;
  table.AddString(u"CustomConstraint", this, &C::CustomConstraint, &C::SetCustomConstraint);
  table.AddString(u"ErrorMessage", this, &C::ErrorMessage, &C::SetErrorMessage);
  table.AddBoolean(u"FromDictionary", this, &C::FromDictionary, &C::SetFromDictionary, false);
  table.AddString(u"ImportedConstraint", this, &C::ImportedConstraint, &C::SetImportedConstraint);
}

// The item class given here is what makes the static casts in Add and Items valid.
void TCheckConstraints::Create(TPersistent* owner) { inherited::Create(owner, ItemClass<TCheckConstraint>); }

}  // namespace vcl
