// IVQClassFactory: the component interface through which a component library makes
// the objects of one class; binary-compatible with the platform's IClassFactory (same
// identifier, same five slots), so the core runtime and any client of the platform's
// component model can use it.
//
// A binary contract between modules: pure virtual, slot order is declaration order,
// no virtual destructor. Thread safety is the implementing factory's (the library's
// factories may be used from any thread). Also the two result codes of the platform
// that class factories and modules answer.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

struct VQCL_API IVQClassFactory : IVQUnknown {
  // A new object asked for `iid`, aggregated with `outer` when that is not null;
  // `*object` is null unless the answer is success.
  virtual HRESULT CreateInstance(IVQUnknown* outer, const IID& iid, void** object) = 0;
  // A non-zero `lock` keeps the server library loaded; zero lets it go again.
  virtual HRESULT LockServer(int16_t lock) = 0;

 protected:
  ~IVQClassFactory() = default;
};

// {00000001-0000-0000-C000-000000000046}: the platform's IClassFactory.
inline constexpr IID IID_IVQClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace vq::pcom {

// The platform's codes: the class cannot be aggregated, the module serves no such class.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

}  // namespace vq::pcom
