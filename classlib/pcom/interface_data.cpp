#include "classlib/pcom/interface_data.h"

#include "classlib/com_object.h"
#include "classlib/object.h"

namespace vq::pcom {

HRESULT QueryInterfaceMap(const InterfaceData* map, ComObject* object, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_POINTER;
  void* answer = nullptr;
  if (sameIID(iid, IID_IVQUnknown)) {
    answer = static_cast<IVQUnknown*>(object);
  } else {
    for (const InterfaceData* row = map; row && row->kind != kInterfaceEnd; ++row) {
      if (row->iid && !sameIID(*row->iid, iid)) continue;
      if (row->kind == kInterfaceOffset) {
        answer = reinterpret_cast<char*>(object) + row->data;
        break;
      }
      auto resolver = reinterpret_cast<InterfaceResolver>(row->kind);
      HRESULT result = resolver(object, iid, out, row->data);
      if (result == S_OK) return S_OK;
      // A resolver that failed may have left something behind; the caller sees null.
      *out = nullptr;
      if (result < 0 && row->iid) return result;
    }
  }
  if (!answer) return E_NOINTERFACE;
  // Every interface starts with the IVQUnknown slots, whichever sub-object it is.
  static_cast<IVQUnknown*>(answer)->AddRef();
  *out = answer;
  return S_OK;
}

HRESULT ChainToObjectMap(ComObject* object, const IID& iid, void** out, uintptr_t) {
  return QueryInterfaceMap(Object::GetComIntfMap(), object, iid, out);
}

}  // namespace vq::pcom
