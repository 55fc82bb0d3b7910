// Static interface maps: the table through which every class of the library answers
// QueryInterface.
//
// A map is an array of InterfaceData rows ending with a row of kind 0. A row either
// names an interface at a fixed byte offset from the object's vq::ComObject
// sub-object (kind 1), or calls a resolver function (any other kind: the function's
// address). A row with a null identifier is a chaining row: it is tried for every
// identifier; the usual one chains to the map of vq::Object.
//
// Maps are immutable after their first use and are read by any thread without a
// lock; nothing here blocks.
//
// A class that adds interfaces declares its map in a few lines:
//
//   // header, in a public section of class Foo : public vq::Object, public IVQBar
//   VQ_DECLARE_INTERFACE_MAP()
//
//   // source
//   VQ_BEGIN_INTERFACE_MAP(Foo)
//     VQ_INTERFACE_ENTRY(IVQBar, IID_IVQBar)
//     VQ_CHAIN_TO_OBJECT()
//   VQ_END_INTERFACE_MAP()
//
// VQ_DECLARE_INTERFACE_MAP also gives the class the final AddRef and Release that
// every interface sub-object needs (they count on the one vq::ComObject count).
// Offsets are measured from the vq::ComObject sub-object, so the map of vq::Object
// serves every class whose first base (transitively) is vq::Object.
#pragma once

#include <cstdint>
#include <cstring>

#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

namespace vq {
class ComObject;
}

namespace vq::pcom {

// resolver(object, iid, out, data): S_OK with *out set answers; a failure of a row
// with an identifier ends the walk with that code; anything else continues it.
using InterfaceResolver = HRESULT (*)(ComObject* object, const IID& iid, void** out, uintptr_t data);

struct InterfaceData {
  const IID* iid;   // null for a chaining row
  uintptr_t kind;   // 0 ends the map, 1 an offset row, else an InterfaceResolver
  uintptr_t data;   // offset row: byte offset from the vq::ComObject sub-object
};

inline constexpr uintptr_t kInterfaceEnd = 0;
inline constexpr uintptr_t kInterfaceOffset = 1;

inline bool sameIID(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// Walks `map` for `iid` on `object`: E_POINTER for a null `out`; the object itself
// for IID_IVQUnknown; else the first answering row, with one reference added through
// the answer; E_NOINTERFACE with *out null when no row answers. Never throws.
VQCL_API HRESULT QueryInterfaceMap(const InterfaceData* map, ComObject* object, const IID& iid, void** out);

// The library's standard resolver: the same question to the map of vq::Object.
VQCL_API HRESULT ChainToObjectMap(ComObject* object, const IID& iid, void** out, uintptr_t data);

// Byte offset of Interface's sub-object from the vq::ComObject sub-object in Class.
// The casts only adjust a fake address by the sub-object offsets; nothing is read.
template <class Class, class Interface>
uintptr_t interfaceOffset() {
  constexpr uintptr_t kFake = 0x10000;  // aligned for any class
  Class* fake = reinterpret_cast<Class*>(kFake);
  return reinterpret_cast<uintptr_t>(static_cast<Interface*>(fake)) -
         reinterpret_cast<uintptr_t>(static_cast<ComObject*>(fake));
}

template <class Class, class Interface>
InterfaceData interfaceRow(const IID& iid) {
  return {&iid, kInterfaceOffset, interfaceOffset<Class, Interface>()};
}

inline InterfaceData resolverRow(const IID* iid, InterfaceResolver resolver, uintptr_t data = 0) {
  return {iid, reinterpret_cast<uintptr_t>(resolver), data};
}

inline InterfaceData chainToObjectRow() { return resolverRow(nullptr, &ChainToObjectMap, 0); }

inline constexpr InterfaceData endOfMap() { return {nullptr, kInterfaceEnd, 0}; }

}  // namespace vq::pcom

// In a public section of the class: the static map and the three IVQUnknown slots.
#define VQ_DECLARE_INTERFACE_MAP()                                        \
  static const ::vq::pcom::InterfaceData* GetComIntfMap();                \
  HRESULT QueryInterface(const IID& iid, void** object) override;         \
  uint32_t AddRef() override { return InternalAddRef(); }                 \
  uint32_t Release() override { return InternalRelease(); }

// In the source: defines Class::QueryInterface over Class::GetComIntfMap and opens
// the map. The map is a function-local static, so it is ready whenever it is first
// asked for, also during static initialisation.
#define VQ_BEGIN_INTERFACE_MAP(Class)                                          \
  HRESULT Class::QueryInterface(const IID& iid, void** object) {              \
    return ::vq::pcom::QueryInterfaceMap(Class::GetComIntfMap(), this, iid, object); \
  }                                                                            \
  const ::vq::pcom::InterfaceData* Class::GetComIntfMap() {                    \
    using VqInterfaceMapOwner [[maybe_unused]] = Class;                        \
    static const ::vq::pcom::InterfaceData vq_interface_map[] = {

#define VQ_INTERFACE_ENTRY(Interface, iid) \
  ::vq::pcom::interfaceRow<VqInterfaceMapOwner, Interface>(iid),

#define VQ_RESOLVER_ENTRY(iid_pointer, resolver) ::vq::pcom::resolverRow(iid_pointer, resolver),

#define VQ_CHAIN_TO_OBJECT() ::vq::pcom::chainToObjectRow(),

#define VQ_END_INTERFACE_MAP()     \
  ::vq::pcom::endOfMap()           \
  }                                \
  ;                                \
  return vq_interface_map;         \
  }
