// The binary view the core needs of an in-process component: the three counting and
// asking slots every component interface starts with, and the class factory.
//
// These are contracts with code of other modules: pure virtual, slot order is
// declaration order, no virtual destructor (an object goes with its last Release).
// Thread safety is the component's.
#pragma once

#include "platform/win32/win_types.h"

// On functions that call through these interfaces: the objects are other modules'
// own classes, which the undefined-behaviour checker's type test cannot relate to the
// declarations here, though the slot layout is the contract.
#define VQ_CALLS_COMPONENTS __attribute__((no_sanitize("vptr")))

namespace vq::core {

struct IComUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

struct IComClassFactory : IComUnknown {
  virtual HRESULT CreateInstance(IComUnknown* outer, const IID& iid, void** object) = 0;
  // A non-zero flag keeps the server loaded, zero lets it go again.
  virtual HRESULT LockServer(int16_t lock) = 0;
};

// The entry every component library exports.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID* clsid, const IID* iid, void** object);

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace vq::core
