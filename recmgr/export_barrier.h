// The catch-all barrier of the library's exports: no C++ exception crosses a C
// boundary. A lack of memory answers -1011 (or the export's own failure value); so does
// anything else, which only a fault can throw.
#pragma once

#include <cstdint>
#include <new>

#include "recmgr/status_codes.h"

template <class Result = int32_t, class Body>
Result RecmgrExportBarrier(Body&& body, Result failure = Result(kRecmgrNoMemory)) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}
