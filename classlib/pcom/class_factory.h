// vq::pcom::ClassFactory: the class factory of one class of a component module: it
// makes the class's objects through the row's instance creator and keeps or lets go
// the module through LockServer.
//
// Holds the instance creator and the module that owns it (not owned; the module
// outlives its factories). As a plain vq::ComObject the factory counts in its
// module's lock count while it is referenced; the module's cached form
// (vq::pcom::CachedObject) counts differently. Thread-safe: the fields never change;
// CreateInstance blocks only where the creator does. Its interface map answers
// IVQClassFactory (and IVQUnknown), nothing else.
#pragma once

#include <cstdint>

#include "classlib/com_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/interface_data.h"
#include "classlib/vqcl_api.h"

namespace vq::pcom {

class VQCL_API ClassFactory : public ComObject, public IVQClassFactory {
 public:
  ClassFactory(Module* module, InstanceCreator creator);
  ~ClassFactory() override;

  VQ_DECLARE_INTERFACE_MAP()

  // E_POINTER for a null `object`; an `outer` with any `iid` but IID_IVQUnknown:
  // E_INVALIDARG; without an instance creator E_NOTIMPL; else the creator's answer
  // for (module, outer, iid).
  HRESULT CreateInstance(IVQUnknown* outer, const IID& iid, void** object) override;
  // Non-zero: one more lock on the module; zero: one less. S_OK.
  HRESULT LockServer(int16_t lock) override;

  Module* getModule() const { return m_module; }

 protected:
  InstanceCreator m_creator;
  Module* m_module;
};

}  // namespace vq::pcom
