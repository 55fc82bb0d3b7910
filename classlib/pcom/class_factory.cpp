#include "classlib/pcom/class_factory.h"

#include "classlib/com_barrier.h"
#include "classlib/pcom/module.h"

namespace vq::pcom {

ClassFactory::ClassFactory(Module* module, InstanceCreator creator) : m_creator(creator), m_module(module) {
  setOwnerModule(module);
}

ClassFactory::~ClassFactory() = default;

VQ_BEGIN_INTERFACE_MAP(ClassFactory)
  VQ_INTERFACE_ENTRY(IVQClassFactory, IID_IVQClassFactory)
VQ_END_INTERFACE_MAP()

HRESULT ClassFactory::CreateInstance(IVQUnknown* outer, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An aggregated object answers its outer object only through IVQUnknown.
  if (outer && !sameIID(iid, IID_IVQUnknown)) return E_INVALIDARG;
  if (!m_creator) return E_NOTIMPL;  // a row without a creator makes nothing
  return comBarrier([&] { return m_creator(m_module, outer, iid, object); });
}

HRESULT ClassFactory::LockServer(int16_t lock) {
  if (m_module) {
    if (lock) {
      m_module->AddRef();
    } else {
      m_module->Release();
    }
  }
  return S_OK;
}

}  // namespace vq::pcom
