// EngineLock: one engine per stand-in root. An exclusive flock on
// KORDB_ROOT/vcde/engine.lock, taken by the engine program before it binds its socket
// and held until the process ends, so a second engine on the root gives up before it
// touches a file or the socket, and none starts while the last one is still exiting.
//
// The kernel drops the lock when the process ends however it ends (SIGKILL too), so a
// dead engine never blocks its successor. The holder writes its pid into the file, so
// the engine that gives up can name the one that serves. Only the engine program takes
// it (in-process test servers do not). Static functions: acquire is called once, from
// the main thread; it never waits for the lock, only (briefly) for a fresh holder to
// write its pid.
#pragma once

#include <sys/types.h>

#include <string>

namespace vcde::server {

class EngineLock {
 public:
  enum class Result {
    kTaken,   // this process holds the lock until it ends
    kHeld,    // another process holds it
    kFailed,  // the lock file cannot be made or locked
  };

  // The lock file of the current root.
  static std::string path();

  // Takes the lock without waiting for it. kHeld sets `*holder` to the holder's pid (0
  // when it wrote none in time); kFailed sets `*error`.
  static Result acquire(pid_t* holder, std::string* error);

  // The pid written by the last holder, 0 when there is none or it is not running.
  // Meaningful while the lock is known to be held.
  static pid_t recordedHolder();
};

// Whether process `pid` exists and has not ended; a zombie has ended (its files, and so
// its locks, are gone even before its parent reaps it).
bool processRunning(pid_t pid);

}  // namespace vcde::server
