/*
 * Allocates a separate ArrayList on each call, for the caller to hold.
 */
#include "copybook/model/model_list.h"

#include "classlib/collections/array_list.h"

namespace copybook::model {

vq::collections::pcom::List* newModelList() { return new vq::collections::pcom::ArrayList; }

}  // namespace copybook::model
