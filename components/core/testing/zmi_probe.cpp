// libw64dacore_zmiprobe.so: a library linked to the management library, as the
// record-access library is, that tells where its reference to VlStart was bound.
#include "platform/vcde/zmi/zmi_api.h"

extern "C" __attribute__((visibility("default"))) void* ProbeVlStart() { return reinterpret_cast<void*>(&VlStart); }
