// The class library's result codes for Windows Sockets errors (0x8BE30000 plus the
// error number), their texts, and the shutting down of the sockets layer at the end
// of the library's life.
//
// Pure functions over constant tables, except shutdownSockets, which reads and clears
// a process-wide mark; all are thread-safe and none blocks (no code of this system
// starts the sockets layer, so the shutdown finds nothing to do).
#pragma once

#include <cstdint>

#include "classlib/com_object.h"
#include "classlib/vqcl_api.h"

namespace vq::net {

// 0 for 0; 0x8BE30000 + error for the recognised sockets error numbers; E_FAIL for any
// other number.
VQCL_API HRESULT resultFromSocketError(int32_t error);
// "OK" for 0; the code's name, a blank and its description for the recognised codes
// (the 62 error numbers and the nine address-resolution codes); "FAIL" otherwise.
// The text is a constant.
VQCL_API const char16_t* socketResultText(HRESULT result);
// 0, or the result code of a failed shutdown of a started sockets layer.
VQCL_API HRESULT shutdownSockets();

}  // namespace vq::net
