/*
 * Gathers the forms' message texts in a static table, so the returned span stays valid.
 */
#include "platform/vcl/forms/forms_consts.h"

namespace vcl {

std::span<const ResString> FormsResStrings() {
  static constexpr ResString kTable[] = {SCannotFocus, SControlNotOnForm};
  return kTable;
}

}  // namespace vcl
