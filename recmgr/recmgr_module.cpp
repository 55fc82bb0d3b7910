// The start and stop of libw64recmgr.so: the class library it imports is started while
// the module is loaded, as every module of the system that uses it does.
#include "classlib/vqcl_init.h"

namespace {

__attribute__((constructor)) void startLibrary() { VQCLLibInit(); }
__attribute__((destructor)) void stopLibrary() { VQCLLibUninit(); }

}  // namespace
