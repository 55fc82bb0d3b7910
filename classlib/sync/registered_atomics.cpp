// Out-of-line destructors, so each registered-only class's run-time type lives in the
// library.
#include "classlib/sync/registered_atomics.h"

namespace vq::sync {

Atomic::~Atomic() = default;
FakeAtomic::~FakeAtomic() = default;

}  // namespace vq::sync
