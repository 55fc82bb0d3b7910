// The record-access library started for a fuzz target, as loading libw64recmgr.so would,
// on a stand-in root of the program's own: make one static instance in the entry.
#pragma once

#include <cstdlib>

#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/library_start.h"

namespace recmgr::testing {

struct FuzzLibrary {
  FuzzLibrary() {
    VQCLLibInit();
    if (RecmgrLibraryStart() != 0) std::abort();
  }
  vqwin::testing::TempRoot root;
};

}  // namespace recmgr::testing
