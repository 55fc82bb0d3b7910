// The package's one road into the record-access library: a table with one entry per
// imported export, each typed from the library's own declaration and bound, when the
// package loads, to the export of that name. Every call of the package goes through
// RecmgrApi(), so a test may put a recording entry in place of one (testing/).
//
// The entries are changed only by tests, while no other thread calls the library.
#pragma once

#include "recmgr/rova_api.h"

namespace vlrec {

struct RecmgrCalls {
  decltype(&::RovaBeginSession) RovaBeginSession;
  decltype(&::RovaEndSession) RovaEndSession;
  decltype(&::RovaSetSessionOption) RovaSetSessionOption;
  decltype(&::RovaGetExtErrStr) RovaGetExtErrStr;
};

// The table in use.
RecmgrCalls& RecmgrApi();

}  // namespace vlrec
