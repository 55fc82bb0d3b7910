// vq::util::Comparator: the library's comparator class, and CVQCollections, which
// hands out the process-wide default comparator every container uses unless it is
// given another one.
//
// The default comparator defers to an element's IVQComparable where it has one and
// otherwise orders and hashes by address. The shared instance is made once, safely
// also for concurrent first calls; the module's exit drops its own reference. Comparators hold
// no state: thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/collections/interfaces.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API Comparator : public Object, public IVQComparator {
 public:
  Comparator() = default;
  ~Comparator() override;

  VQ_DECLARE_INTERFACE_MAP()

  // IVQComparator.
  HRESULT Compare(const IVQUnknown* a, const IVQUnknown* b, int32_t* result) override;
  HRESULT Hash(const IVQUnknown* a, uint32_t* result) override;

  // vq::Object. equals: the very same class; compareTo: 0 for that, else
  // vq::CastFailedException; clone: a new plain comparator, and
  // vq::CloneNotSupportedException for a derived class.
  Object* clone() const override;
  int32_t compareTo(const Object* other) const override;
  bool equals(const Object* other) const override;

  // a's compareTo of b; a's hashCode.
  virtual int32_t compare(const Reference<Object>& a, const Reference<Object>& b) const;
  virtual uint32_t hash(const Reference<Object>& a) const;
};

}  // namespace vq::util

namespace vq::collections::pcom {

class VQCL_API Collections {
 public:
  Collections() = delete;
  // The shared default comparator (a plain vq::util::Comparator).
  static Reference<IVQComparator> getDefaultComparator();
};

// What the containers ask their comparators: the answer of Compare or Hash, with a
// failing result raised as vq::ResultException.
int32_t compareWith(IVQComparator* comparator, const IVQUnknown* a, const IVQUnknown* b);
uint32_t hashWith(IVQComparator* comparator, const IVQUnknown* a);

}  // namespace vq::collections::pcom

// The name callers use; the class lives in the library's namespace.
using CVQCollections = vq::collections::pcom::Collections;
