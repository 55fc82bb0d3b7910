/*
 * Tears down a constraint item, parser first.
 */
#include "components/core/constraints.h"

#include "components/core/expr_parser.h"

namespace vl {

void TConstraintItem::Destroy() {
  vcl::Free(Parser);
  // Leaves no dangling pointer during the inherited teardown.
  Parser = nullptr;
  inherited::Destroy();
}

}  // namespace vl
