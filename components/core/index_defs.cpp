/*
 * Forwards both look-ups to the base class; the qualified calls matter, as unqualified ones would
 * call these methods again without end.
 */
#include "components/core/index_defs.h"

namespace vl {

vcl::TIndexDef* TVlIndexDefs::GetIndexForFields(std::u16string_view fields, bool case_insensitive) {
  return inherited::GetIndexForFields(fields, case_insensitive);
}

vcl::TIndexDef* TVlIndexDefs::FindIndexForFields(std::u16string_view fields) {
  return inherited::FindIndexForFields(fields);
}

}  // namespace vl
