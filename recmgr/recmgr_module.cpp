// The start and stop of libw64recmgr.so: the class library it imports is started while
// the module is loaded, as every module of the system that uses it does, and the
// library's own start runs inside it.
#include "classlib/vqcl_init.h"
#include "recmgr/library_start.h"

namespace {

__attribute__((constructor)) void startLibrary() {
  VQCLLibInit();
  RecmgrLibraryStart();
}

__attribute__((destructor)) void stopLibrary() {
  RecmgrLibraryEnd();
  VQCLLibUninit();
}

}  // namespace
