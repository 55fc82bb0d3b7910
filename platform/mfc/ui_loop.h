// The queue of a window thread: where messages posted or sent to its windows from
// other threads are run. The toolkit's event loop implements it for the program; a
// plain queue implements it for headless tests.
//
// post() is thread-safe and never blocks on the loop's thread; tasks run in the order
// posted, on the loop's thread.
#pragma once

#include <functional>

namespace vqmfc {

class UiLoop {
 public:
  virtual ~UiLoop() = default;
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace vqmfc
