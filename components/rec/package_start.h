// The start and end of the record-level package (package_start.cpp): the shared
// library's ELF init and fini call them; a test that links the archive calls them
// through testing/rec_environment.h, and the ELF init runs it in a test program too. Counted: only the first start and the last end
// work. Thread-safe.
#pragma once

#include "components/rec/rec_api.h"

namespace vlrec {

VLREC_API void PackageStart();
VLREC_API void PackageEnd();

}  // namespace vlrec
