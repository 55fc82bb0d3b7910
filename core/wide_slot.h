// One slot of the wide entry-point table, for the core's file, directory and
// environment entry points. A static copy of the core used before VQCoreLibInit has
// an unbound table: the call then fails with E_FAIL instead of jumping to null.
// Thread-safe (the table is read-only while the core is up).
#pragma once

#include "core/core_error.h"
#include "core/wide_api.h"

namespace vq::core {

template <class Slot>
Slot bound_slot(Slot WideApi::*member) {
  Slot slot = wide_api().*member;
  if (!slot) throw EVQCoreException(E_FAIL);
  return slot;
}

}  // namespace vq::core
