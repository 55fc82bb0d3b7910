// vq::pcom::CachedObject: a class factory as its module caches it in the class table,
// and the factory creator that every row of a library's table names
// (&vq::pcom::CachedObject<>::CreateFactory).
//
// Only the counting differs from the factory it wraps: the module's lock count holds
// one while anybody besides the class table (the first reference) holds the factory,
// so the table's own reference never keeps the library loaded while every reference
// handed to a client does. The last Release reads nothing of the module, since at
// process exit the module may be gone before the core runtime drops its reference.
// Counts are atomic; thread-safe; nothing here blocks.
#pragma once

#include <cstdint>

#include "classlib/com_barrier.h"
#include "classlib/com_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/class_factory.h"
#include "classlib/pcom/module.h"

namespace vq::pcom {

template <class Base = ClassFactory>
class CachedObject final : public Base {
 public:
  CachedObject(Module* module, InstanceCreator creator) : Base(module, creator) {
    // Counted in the module by the rule below, not as a plain object of it.
    this->setOwnerModule(nullptr);
  }

  uint32_t AddRef() override {
    uint32_t count = this->InternalAddRef();
    if (count == 2 && this->m_module) this->m_module->AddRef();
    return count;
  }

  uint32_t Release() override {
    Module* module = this->m_module;  // read first: at 0 the factory is gone
    uint32_t count = this->InternalRelease();
    if (count == 1 && module) module->Release();
    return count;
  }

  // A new cached factory of `module` over `creator`, answering `iid`: E_POINTER for a
  // null `object`, E_OUTOFMEMORY when it cannot be made, or the failure of its
  // QueryInterface (the factory is deleted then).
  static HRESULT CreateFactory(Module* module, InstanceCreator creator, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return comBarrier([&] {
      auto* factory = new CachedObject(module, creator);
      HRESULT result = static_cast<ComObject*>(factory)->QueryInterface(iid, object);
      if (result < 0) delete factory;
      return result;
    });
  }
};

}  // namespace vq::pcom
