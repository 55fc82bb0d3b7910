// IVQUnknown: the root component interface, binary-compatible with the platform's
// IUnknown (same identifier, same three slots).
//
// A binary contract between modules: pure virtual, slot order is declaration order,
// no virtual destructor (an object goes with its last Release, never by delete
// through the interface). Reference counts are unsigned 32-bit, results HRESULT.
// Thread safety is the implementing object's; the library's objects count
// atomically.
#pragma once

#include <cstdint>

#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

struct VQCL_API IVQUnknown {
  // S_OK with *object set (and one reference added) when the object answers `iid`;
  // E_NOINTERFACE with *object null when not; E_POINTER for a null `object`.
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  // The new count.
  virtual uint32_t AddRef() = 0;
  // The new count; the object is gone when it answers 0.
  virtual uint32_t Release() = 0;

 protected:
  ~IVQUnknown() = default;
};

// {00000000-0000-0000-C000-000000000046}: the platform's IUnknown.
inline constexpr IID IID_IVQUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
