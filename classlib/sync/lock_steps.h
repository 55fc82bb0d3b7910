// Internal to the library (not a public header): the two halves of a lock bracket
// that is opened in one call and closed in another (the multi-thread buffers' write
// hold), so that a failing half never leaves the lock held.
//
// Stateless; thread-safe as the lock is. acquireThen blocks in the lock's acquire.
#pragma once

#include "classlib/sync/lock_object.h"

namespace vq::sync::detail {

// Acquires `lock` and answers body(); when body throws, the lock is released before
// the exception leaves. On success the lock stays held for the caller.
template <class Body>
auto acquireThen(LockObject& lock, Body&& body) {
  lock.acquire();
  try {
    return body();
  } catch (...) {
    lock.release();
    throw;
  }
}

// Runs body() and then releases the held `lock`, also when body throws.
template <class Body>
void releaseAfter(LockObject& lock, Body&& body) {
  try {
    body();
  } catch (...) {
    lock.release();
    throw;
  }
  lock.release();
}

}  // namespace vq::sync::detail
