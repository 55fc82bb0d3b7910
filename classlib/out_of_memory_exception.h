// vq::OutOfMemoryException: what the library's new-handler throws when the core
// allocator fails.
//
// Derives from vq::Exception and std::bad_alloc, so a handler of either catches it;
// what() is "bad allocation" and getResult() E_OUTOFMEMORY. It owns nothing but its
// empty description, so making and throwing it needs no allocation. Immutable.
#pragma once

#include <new>

#include "classlib/exception.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API OutOfMemoryException : public Exception, public std::bad_alloc {
 public:
  OutOfMemoryException() = default;
  OutOfMemoryException(const OutOfMemoryException& other) = default;
  ~OutOfMemoryException() override;

  HRESULT getResult() const override;
  const char* what() const noexcept override;
};

}  // namespace vq
