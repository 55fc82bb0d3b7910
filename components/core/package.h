// Start and end of the package: the units' initializations and finalizations, run in
// unit order by the first PackageStart and in reverse by the last PackageEnd (calls
// are counted). The shared library's ELF constructor and destructor call them; a test
// that links the archive uses testing/package_environment.h. Running them from static
// constructors instead would leave their order across modules undefined.
// Thread-safe: the count and the units' starts and ends run under one lock.
#pragma once

#include "components/core/dacore_api.h"

namespace vl {

W64DACORE_API void PackageStart();
W64DACORE_API void PackageEnd();

}  // namespace vl
