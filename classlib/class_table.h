// The static table of the library's run-time classes that start-up registers: one row
// per class, in the table order of the library, ending with a row whose type is null.
// Immutable; any thread may read it.
#pragma once

#include "classlib/class_registry.h"

namespace vq::detail {

const ClassTableEntry* classTable();

}  // namespace vq::detail
