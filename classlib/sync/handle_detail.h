// Internal to the synchronisation and thread classes (not a public header): the
// answers they read from the core's result codes, and the quiet clean-up of a handle
// in a destructor.
//
// Stateless; thread-safe. Nothing here blocks.
#pragma once

#include "core/vq_core.h"

namespace vq::sync::detail {

// A timed wait's answer: true for 0 (signalled or open), false for the time-out and
// for any other success code; any other failure throws vq::ResultException with it.
bool timedWaitAnswer(VQRESULT result);

// Gives a core handle back from a destructor, which must not throw: no caller can
// receive the failure there, so a failing `release` (VQMutexDestroy, VQThreadDetach,
// ...) is written as one line naming `operation` and the code to standard error and
// otherwise dropped. VQ_NO_HANDLE is left alone.
void releaseHandleQuietly(VQRESULT (*release)(VQHANDLE), VQHANDLE handle, const char* operation) noexcept;

// The same report for a failure caught in a destructor.
void reportDestructorFailure(const char* operation, VQRESULT result) noexcept;

}  // namespace vq::sync::detail
