// The default field class of each field type: what a dataset makes for a definition
// of that type. Types without a class (ftUnknown, ftCursor, ftADT and the others past
// the table) answer nil. The table is fixed; thread-safe.
#pragma once

#include "platform/vcl/db/db_types.h"

namespace vcl {

class TComponent;
class TField;

// Makes a field of the class, owned by `owner`.
using TFieldClass = TField* (*)(TComponent* owner);

TFieldClass DefaultFieldClass(TFieldType type);

}  // namespace vcl
