// Helpers of the URI sources: wiping a string's characters where they lie, and the
// status barrier of functions that answer statuses instead of raising.
#pragma once

#include <string.h>

#include <new>
#include <vector>

#include "classlib/exception.h"
#include "classlib/result_exception.h"
#include "classlib/str1.h"
#include "classlib/string.h"
#include "platform/win32/win_types.h"

namespace DBURI {

// Overwrites the characters of a string that holds its buffer alone (the URI classes
// keep private copies of their parts); a shared buffer is copied, not overwritten.
inline void WipeText(vq::Str1& text) {
  const int32_t n = text.getLength();
  if (n == 0) return;
  std::vector<char16_t> zeros(static_cast<size_t>(n), 0);
  text.copy(zeros.data(), n);
}

inline void WipeText(vq::String& text) {
  const int32_t n = text.getLength();
  if (n == 0) return;
  explicit_bzero(text.getWriteLock(n), static_cast<size_t>(n) * sizeof(char16_t));
  text.releaseWriteLock(0);
}

// The status of `body`, or of what it raised: E_OUTOFMEMORY for exhausted memory, a
// vq::ResultException's own code, E_FAIL for anything else (other library exceptions
// among them: their codes are the library's own).
template <class Body>
HRESULT StatusOf(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return static_cast<HRESULT>(0x8007000E);
  } catch (const vq::ResultException& e) {
    return e.getResult();
  } catch (...) {
    return static_cast<HRESULT>(0x80004005);
  }
}

}  // namespace DBURI
