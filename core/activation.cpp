// VQComCreateObject and VQComCreateObjectByProgID: a new component object through its cached class factory.
#include "core/com_interfaces.h"
#include "core/core_state.h"
#include "core/factory_manager.h"
#include "core/vq_com.h"

namespace vq::core {
namespace {

// Releases the class object however the creation ends.
class FactoryReference {
 public:
  // Takes over the reference getClassObject handed out, without an AddRef; null is not allowed,
  // because the destructor calls Release unconditionally.
  explicit FactoryReference(IComClassFactory* factory) : factory_(factory) {}
  VQ_CALLS_COMPONENTS ~FactoryReference() { factory_->Release(); }
  // A copy would release the same reference twice.
  FactoryReference(const FactoryReference&) = delete;
  FactoryReference& operator=(const FactoryReference&) = delete;
  IComClassFactory* operator->() const { return factory_; }

 private:
  IComClassFactory* factory_;
};

VQ_CALLS_COMPONENTS VQRESULT create_object(const CLSID* clsid, void* outer, const IID* iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (!clsid || !iid) return E_INVALIDARG;
  void* given = nullptr;
  if (VQRESULT r = factory_manager().getClassObject(*clsid, IID_IClassFactory, &given); r < 0) return r;
  // A success that brings no object must stop here, before FactoryReference would hold null.
  if (!given) return E_NOINTERFACE;
  FactoryReference factory(static_cast<IComClassFactory*>(given));
  // The result is computed before `factory` is destroyed, so the class object outlives the call
  // into it.
  return factory->CreateInstance(static_cast<IComUnknown*>(outer), *iid, object);
}

}  // namespace
}  // namespace vq::core

VQRESULT VQComCreateObject(const CLSID* clsid, void* outer, const IID* iid, void** object) {
  return vq::core::guarded([&] { return vq::core::create_object(clsid, outer, iid, object); });
}

VQRESULT VQComCreateObjectByProgID(const char16_t* prog_id, void* outer, const IID* iid, void** object) {
  // Cleared here as well, since a failed look-up returns before VQComCreateObject could do it.
  if (object) *object = nullptr;
  CLSID clsid{};
  if (VQRESULT r = VQComClassIDFromProgID(prog_id, &clsid); r < 0) return r;
  VQRESULT r = VQComCreateObject(&clsid, outer, iid, object);
  // A factory may fail after writing to `object`; the caller still sees null.
  if (r < 0 && object) *object = nullptr;
  return r;
}
