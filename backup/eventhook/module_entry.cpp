// The module entry of libw64sweh.so: the class library up, then the module-level
// objects made in their order, then the module reported initialised; at unload the
// module reported uninitialised, the objects released in the reverse order, then the
// class library down.
#include "backup/eventhook/module_objects.h"
#include "classlib/pcom/dll_module_entry.h"

namespace {

class ModuleObjects {
 public:
  ModuleObjects() { makeModuleObjects(); }
  ~ModuleObjects() { releaseModuleObjects(); }
  ModuleObjects(const ModuleObjects&) = delete;
  ModuleObjects& operator=(const ModuleObjects&) = delete;
};

// The module's last static object but the initialised flag that follows.
ModuleObjects g_moduleObjects;

}  // namespace

VQ_DLL_MODULE_ENTRY()
