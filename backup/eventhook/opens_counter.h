// The count of engine opens being put into backup mode ("BOpenSemaphore::m_count"),
// which OFF waits to drain before it ends continuous operation.
//
// An open counts itself before it reads the backup state and gives the count back on
// every way out, both done by OpenInProgress: so every open that read the state
// before OFF set it to "turning off" is one OFF waits for, and every later one sees
// the new state. Process-wide, guarded by the mutex "BOpenSemaphore::m_mx" for every
// change and read. Thread-safe; each call holds the mutex only for its one access.
#pragma once

#include <cstdint>

// Counts one open from construction to the end of the scope, also while an exception
// unwinds.
class OpenInProgress {
 public:
  // vq::ResultException (nothing counted) when the mutex cannot be taken.
  OpenInProgress();
  ~OpenInProgress();
  OpenInProgress(const OpenInProgress&) = delete;
  OpenInProgress& operator=(const OpenInProgress&) = delete;
};

// Gives back one count; OpenInProgress calls it.
void releaseOpenInProgress();
// The number of opens counted now.
int32_t opensInProgress();
