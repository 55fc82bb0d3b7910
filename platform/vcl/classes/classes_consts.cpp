/*
 * Gathers the class library's texts in one static table, so the returned span stays valid; a text
 * added to the header needs an entry here too.
 */
#include "platform/vcl/classes/classes_consts.h"

namespace vcl {

std::span<const ResString> ClassesResStrings() {
  static constexpr ResString kTable[] = {
      SListIndexError,   SDuplicateString,   SSortedListError,  SBitsIndexError,       SAssignError,
      SInvalidName,      SDuplicateName,     SReadError,        SWriteError,           SUnknownComponent,
      SUnknownProperty,  SInvalidPropertyValue, SUnresolvedReference, SOutsideReference, SInOutError,
      SFileNotOpen, SRegGetDataFailed, SInvalidRegType,
  };
  return kTable;
}

}  // namespace vcl
