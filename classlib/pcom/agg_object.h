// vq::pcom::AggObject: the wrapper in which a component library makes each instance
// of a class T (a vq::ComObject descendant with a default constructor) so that it can
// be aggregated: it adds the non-delegating IVQUnknown (vq::pcom::INonDelegatingUnknown)
// and the controlling object, to which every interface of T delegates its
// QueryInterface, AddRef and Release. The controlling object is the outer object when
// the instance is aggregated, else the wrapper's own non-delegating part.
// &AggObject<T>::CreateInstance is the instance creator of T's class-table row.
//
// The non-delegating part counts on T's one vq::ComObject count: the owner module
// counts the instance while that count is above 0, and the wrapper goes when it falls
// to 0. The outer object is not referenced (it holds the instance). The
// non-delegating part is a member object of its own type, so a call through it always
// reaches an object of the type the call names. Counting is atomic; thread-safe as T
// is; nothing here blocks beyond T's constructor.
#pragma once

#include <cstdint>

#include "classlib/com_barrier.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/interface_data.h"
#include "classlib/pcom/module.h"
#include "classlib/pcom/non_delegating_unknown.h"
#include "classlib/unknown.h"

namespace vq::pcom {

template <class T>
class AggObject final : public T {
 public:
  // `outer` null: not aggregated.
  explicit AggObject(IVQUnknown* outer) : m_nonDelegating(*this), m_controlling(outer ? outer : &m_nonDelegating) {}

  HRESULT QueryInterface(const IID& iid, void** object) override { return m_controlling->QueryInterface(iid, object); }
  uint32_t AddRef() override { return m_controlling->AddRef(); }
  uint32_t Release() override { return m_controlling->Release(); }

  // A new instance owned by `module`, aggregated with `outer` when that is given,
  // answering `iid` through its non-delegating part: E_POINTER for a null `object`;
  // CLASS_E_NOAGGREGATION for an `outer` asking for anything but IVQUnknown;
  // E_OUTOFMEMORY, or T's constructor's exception as its code; E_NOINTERFACE (and
  // nothing left) when T lacks `iid`.
  static HRESULT CreateInstance(Module* module, IVQUnknown* outer, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && !sameIID(iid, IID_IVQUnknown)) return CLASS_E_NOAGGREGATION;
    return comBarrier([&] {
      auto* made = new AggObject(outer);
      made->setOwnerModule(module);
      HRESULT result = made->m_nonDelegating.QueryInterface(iid, object);
      if (result < 0) delete made;
      return result;
    });
  }

 private:
  class NonDelegating final : public INonDelegatingUnknown {
   public:
    explicit NonDelegating(AggObject& owner) : m_owner(owner) {}
    // IVQUnknown is this part itself (the instance's identity toward its outer
    // object); every other interface comes from T's map, counted through the
    // controlling object.
    HRESULT QueryInterface(const IID& iid, void** object) override {
      if (!object) return E_POINTER;
      if (sameIID(iid, IID_IVQUnknown)) {
        AddRef();
        *object = static_cast<IVQUnknown*>(this);
        return S_OK;
      }
      return m_owner.T::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return m_owner.InternalAddRef(); }
    uint32_t Release() override { return m_owner.InternalRelease(); }

   private:
    AggObject& m_owner;
  };

  NonDelegating m_nonDelegating;
  IVQUnknown* m_controlling;  // never null; the outer object is not referenced
};

}  // namespace vq::pcom
