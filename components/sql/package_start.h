// The start and end of the SQL package (package_start.cpp): the shared library's ELF
// init and fini call them; a test that links the archive calls them through
// testing/package_environment.h. Counted: only the first start and the last end work.
// Thread-safe.
#pragma once

#include "components/sql/sql_api.h"

namespace vlsql {

VLSQL_API void PackageStart();
VLSQL_API void PackageEnd();

}  // namespace vlsql
