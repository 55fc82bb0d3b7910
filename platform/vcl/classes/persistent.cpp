/*
 * Settles an assignment by asking both sides in turn: Assign hands over to the source's AssignTo,
 * whose default raises on the destination, so the message can name both classes.
 */
#include "platform/vcl/classes/persistent.h"

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {

void TPersistent::Assign(TPersistent* source) {
  // AssignError does not return, so source is not null below.
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  const String source_name = source != nullptr ? source->ClassName() : String(u"nil");
  throw EConvertError(SAssignError, {source_name, ClassName()});
}

TPersistent* TPersistent::GetOwner() { return nullptr; }

void TPersistent::DescribePublished(PropertyTable&) {}

void TPersistent::DefineProperties(TFiler&) {}

}  // namespace vcl
