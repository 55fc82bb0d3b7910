/*
 * Meets the LockObject interface with empty operations that exclude nobody.
 */
#include "classlib/sync/fake_mutex.h"

namespace vq::sync {

FakeMutex::~FakeMutex() = default;

void FakeMutex::acquire() {}
bool FakeMutex::tryAcquire() { return true; }
void FakeMutex::release() {}

}  // namespace vq::sync
