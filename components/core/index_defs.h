// TVlIndexDefs: the index definitions of a dataset of the packages, with the look-up
// of an index by its field list ("A;B"): an exact match (ignoring case) first, then
// the first whose list starts with the given one at a field boundary, skipping
// expression indexes and, when asked, those that are not case-insensitive.
// FindIndexForFields raises "<dataset>: No index for fields '<fields>'" where the
// look-up finds none. The run-time's list already answers by exactly these rules, so
// these entry points of the package pass to it rather than keep a second copy. Not
// synchronised.
#pragma once

#include <string_view>

#include "components/core/dacore_api.h"
#include "platform/vcl/db/index_defs.h"

namespace vl {

class W64DACORE_API TVlIndexDefs : public vcl::TIndexDefs {
 public:
  using inherited = vcl::TIndexDefs;

  void Create(vcl::TDataSet* data_set) { inherited::Create(data_set); }

  vcl::TIndexDef* GetIndexForFields(std::u16string_view fields, bool case_insensitive);
  vcl::TIndexDef* FindIndexForFields(std::u16string_view fields);
};

}  // namespace vl
