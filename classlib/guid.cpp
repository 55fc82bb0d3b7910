// Out-of-line destructor, so the class's run-time type lives in the library.
#include "classlib/guid.h"

namespace vq {

Guid::~Guid() = default;

}  // namespace vq
