#include "classlib/sync/object.h"

namespace vq::sync {

Object::~Object() = default;

}  // namespace vq::sync
