// The shared core library is ready once loaded and shut down when unloaded; modules
// that import it never call VQCoreLibInit or VQCoreLibUninit themselves.
#include "core/vq_core.h"

namespace {

__attribute__((constructor)) void start_core_on_load() { VQCoreLibInit(); }
__attribute__((destructor)) void stop_core_on_unload() { VQCoreLibUninit(); }

}  // namespace
