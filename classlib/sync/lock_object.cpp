/*
 * Gives the abstract lock base its one out-of-line destructor.
 */
#include "classlib/sync/lock_object.h"

namespace vq::sync {

LockObject::~LockObject() = default;

}  // namespace vq::sync
