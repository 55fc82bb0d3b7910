// vq::pcom::INonDelegatingUnknown: the IVQUnknown of an aggregatable object that acts
// on the object itself, never on its controlling object: the outer object of an
// aggregate holds the inner object by it, and an object that is not aggregated is
// controlled by it. It adds no operation: its three slots are IVQUnknown's, so a
// caller that holds it as an IVQUnknown (the outer object, the core runtime) calls it
// like any other; the type names the role. vq::pcom::AggObject implements it.
//
// A binary contract between modules: pure virtual, slot order is declaration order,
// no virtual destructor. Thread safety is the implementing object's.
#pragma once

#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

namespace vq::pcom {

struct VQCL_API INonDelegatingUnknown : IVQUnknown {
 protected:
  ~INonDelegatingUnknown() = default;
};

}  // namespace vq::pcom
