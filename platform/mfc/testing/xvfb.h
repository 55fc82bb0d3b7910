// An X server of a test binary's own (Xvfb on a free display, which it picks and
// reports with -displayfd), so that tests that start at once never share a display or
// find each other's windows. DISPLAY names it while it runs; it is stopped with the
// object, and dies with the test process if that ends first.
#pragma once

#include <sys/types.h>

#include <string>

namespace vqmfc::testing {

class Xvfb {
 public:
  // Starts the server and points DISPLAY at it; throws when it does not come up within
  // ten seconds.
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace vqmfc::testing
