// vq::bundles::MessageEntry: one row of a bundle class's message table, the key and
// the text of one message as literal descriptions.
//
// A table is a constant array of rows in the library's read-only data that ends with
// the row {} (null key text); the rows come from a set's .inc file of
// {vqStrLit(u"KEY"), vqStrLit(u"text")} lines. Plain constant data: no ownership, no
// locking, nothing blocks.
#pragma once

#include "classlib/str_lit_info.h"

namespace vq::bundles {

struct MessageEntry {
  STRUCT_VQ_STR_LIT_INFO key;
  STRUCT_VQ_STR_LIT_INFO text;
};

}  // namespace vq::bundles
