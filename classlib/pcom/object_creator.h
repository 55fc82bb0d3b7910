// vq::pcom::ObjectCreator: the instance creator of a class table row for a class T
// (a vq::ComObject with a default constructor): &vq::pcom::ObjectCreator<T>::CreateInstance.
//
// The new object is owned by the module (it counts in the module's lock count while
// referenced) and answers the asked interface, or is deleted. T cannot be aggregated.
// Stateless; thread-safe as T's constructor; blocks only where it does.
#pragma once

#include "classlib/com_barrier.h"
#include "classlib/com_object.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/module.h"

namespace vq::pcom {

template <class T>
struct ObjectCreator {
  // E_POINTER for a null `object`; CLASS_E_NOAGGREGATION for an `outer`;
  // E_OUTOFMEMORY or the constructor's exception as a code; else the object's
  // QueryInterface answer.
  static HRESULT CreateInstance(Module* module, IVQUnknown* outer, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return comBarrier([&] {
      T* made = new T;
      ComObject* base = made;
      base->setOwnerModule(module);
      HRESULT result = base->QueryInterface(iid, object);
      if (result < 0) delete made;
      return result;
    });
  }
};

}  // namespace vq::pcom
