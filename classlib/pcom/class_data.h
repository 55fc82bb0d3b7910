// vq::pcom::ClassData: one row of a component library's class table, and the function
// types its columns hold.
//
// A table is a static array of rows that ends with a row whose class identifier
// pointer is null. The library writes every column but the last; the module that
// serves the table owns the last one, the cached class factory (one reference), which
// it fills on the first request for the class and releases when it goes. That column
// is atomic: it is read without a lock and written once under the module's lock. A
// getter may be null, which counts as a getter that gives no text.
#pragma once

#include <atomic>

#include "classlib/unknown.h"
#include "platform/win32/win_types.h"

namespace vq::pcom {

class Module;

// Makes one object of the class owned by `module`, aggregated with `outer` when that
// is not null, and answers `iid` from it; on failure nothing is left and `*object` is
// null.
using InstanceCreator = HRESULT (*)(Module* module, IVQUnknown* outer, const IID& iid, void** object);
// Makes the class factory of a class whose objects `creator` makes, owned by `module`,
// and answers `iid` from it.
using FactoryCreator = HRESULT (*)(Module* module, InstanceCreator creator, const IID& iid, void** object);
// A text of the class that lives as long as the library, or null.
using TextGetter = const char16_t* (*)();

// Every column defaults to null, so a table ends with the row {}.
struct ClassData {
  const CLSID* clsid = nullptr;
  InstanceCreator instanceCreator = nullptr;
  FactoryCreator factoryCreator = nullptr;
  TextGetter progIDGetter = nullptr;
  TextGetter descriptionGetter = nullptr;
  TextGetter versionIndependentProgIDGetter = nullptr;
  // Kept for the library's own use; registration does not write it.
  TextGetter objectVersionGetter = nullptr;
  std::atomic<IVQUnknown*> cachedFactory{nullptr};
};

}  // namespace vq::pcom
