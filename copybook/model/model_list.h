// The one maker of the model's lists: a new, empty array list of the class library,
// handed out through its list interface only. Made out of line on purpose: a caller
// that saw the concrete class would let the compiler call its inline counting through
// a thunk that the shared class library does not export.
#pragma once

#include "classlib/collections/interfaces.h"

namespace copybook::model {

// A new list (count 0) for a CVQObjectList to hold.
vq::collections::pcom::List* newModelList();

}  // namespace copybook::model
