// vq::Exception: the root of the library's exceptions, a vq::Object with a
// description and a result code (E_FAIL unless a subclass says otherwise).
//
// Thrown by value, caught by reference; the reference count is never used while an
// exception travels. A copy shares the description's characters (copy on write), so
// copying needs no allocation. Immutable once made; nothing here blocks.
//
// Include order: this header includes classlib/string.h, so string.h itself must not
// include any exception header (its sources may).
#pragma once

#include "classlib/object.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API Exception : public Object {
 public:
  Exception();
  Exception(const Exception& other);
  explicit Exception(const String& description);
  ~Exception() override;

  // A copy of the description; empty by default.
  virtual String getDescription() const;
  // E_FAIL unless a subclass overrides it.
  virtual HRESULT getResult() const;

 private:
  String m_description;
};

}  // namespace vq
