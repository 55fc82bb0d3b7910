// The numbers that are registered by name only: out-of-line destructors, so each
// class's run-time type lives in the library.
#include "classlib/double.h"
#include "classlib/float.h"
#include "classlib/integer16.h"
#include "classlib/integer64.h"
#include "classlib/integer8.h"
#include "classlib/uinteger64.h"
#include "classlib/uinteger8.h"

namespace vq {

Integer8::~Integer8() = default;
Integer16::~Integer16() = default;
Integer64::~Integer64() = default;
UInteger8::~UInteger8() = default;
UInteger64::~UInteger64() = default;
Float::~Float() = default;
Double::~Double() = default;

}  // namespace vq
