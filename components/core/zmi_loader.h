// How the management-interface binding reaches its library: load it, look its entries
// up, free it. The platform's loader (LoadLibraryW, GetProcAddress, FreeLibrary) serves
// unless a test puts another in place, and the library's name can be replaced by a
// path. Part of the archive only: the shared library never changes either.
//
// Both seams are read while the binding holds its exclusive lock; set them while
// nothing is bound (before the first call, or after the package's end).
#pragma once

#include <span>

#include "platform/vcl/rtl/types.h"

namespace vl::zmi {

using ZmiEntryAddress = void (*)();

// The 24 entries the binding looks up, in its order.
std::span<const char* const> ZmiEntryNames();

class ZmiLoader {
 public:
  virtual ~ZmiLoader() = default;
  // The module, or nil with the thread's last error set.
  virtual void* Load(const char16_t* name) = 0;
  // The module's own export of that name; nil when it has none.
  virtual ZmiEntryAddress Lookup(void* module, const char* name) = 0;
  virtual void Free(void* module) = 0;
};

ZmiLoader& PlatformZmiLoader();
// Puts `loader` in place (nil: the platform's) and answers the one it replaced.
ZmiLoader* SetZmiLoader(ZmiLoader* loader);
ZmiLoader& CurrentZmiLoader();

// The name the binding loads, u"w3zmiv78.dll" unless replaced; `name` (nil: the
// default again) must outlive its use. Answers the name it replaced.
const char16_t* SetZmiLibraryName(const char16_t* name);
const char16_t* ZmiLibraryName();

}  // namespace vl::zmi
