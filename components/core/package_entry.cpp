// The shared library's load and unload: the package starts when it is loaded and ends
// before its code goes away.
#include "components/core/package.h"

namespace {

__attribute__((constructor)) void LoadPackage() { vl::PackageStart(); }
__attribute__((destructor)) void UnloadPackage() { vl::PackageEnd(); }

}  // namespace
