// The performance counter that the trace's timing reads, behind a seam so that tests
// give their own frequency and counter. Internal to the package (not exported).
// Set the seam before timing starts; it is not synchronised with readers.
#pragma once

#include <cstdint>

namespace vl {

struct TraceClock {
  int64_t (*frequency)();  // counts per second; 0 when there is no counter
  int64_t (*counter)();
};

// The system's counter (QueryPerformanceCounter) unless a test set another.
TraceClock CurrentTraceClock();
// nullptr functions put the system's counter back.
void SetTraceClock(TraceClock clock);

}  // namespace vl
