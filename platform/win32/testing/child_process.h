// Child processes of the stand-in's tests.
//
// Every child is stopped (killed if it still runs) and reaped, or its handles closed,
// when its object goes, so a test that fails half-way leaves nothing running. HostChild
// is started by the host (fork, or posix_spawn without a shell); ApiChild through
// CreateProcessW. Neither is thread-safe: one thread owns each object. wait() and
// finish() block until the child ends, at most for their deadline, which guards
// against a hang and is never a timing check.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/process.h"

namespace vqwin::testing {

// The running test program's host path, and its folder (where the build puts the
// helper programs and fixture libraries beside it).
std::string program_path();
std::string program_folder();

// Starts `program` with `args` after argv[0] = `program`, its standard output on
// /dev/null, and blocks until it ends, without a deadline or polling, for benchmarks
// that time whole runs: its exit code, -1 when it did not start or not exit normally.
int run_to_end(const std::string& program, const std::vector<std::string>& args);

class HostChild {
 public:
  // Forks; the child runs `body` and exits with its result.
  explicit HostChild(const std::function<int()>& body);
  // Starts `program` with `args` after argv[0] = `program`, standard input from
  // /dev/null and standard output and error into the files `out` and `err` (made or
  // emptied; "" keeps ours). spawn_error() tells why it did not start.
  HostChild(const std::string& program, const std::vector<std::string>& args, const std::string& out,
            const std::string& err);
  ~HostChild();
  HostChild(const HostChild&) = delete;
  HostChild& operator=(const HostChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int spawn_error() const { return spawn_error_; }

  // The exit code; -1 when the child did not exit normally, or had not ended after
  // `deadline` (the destructor kills it then).
  int wait(std::chrono::seconds deadline = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  int spawn_error_ = 0;
};

class ApiChild {
 public:
  ApiChild() = default;
  ~ApiChild();
  ApiChild(const ApiChild&) = delete;
  ApiChild& operator=(const ApiChild&) = delete;

  // CreateProcessW with these arguments (an empty `command_line` passes null); false
  // with its last error when it fails.
  bool start(const WCHAR* application, std::u16string command_line, DWORD flags = 0, void* environment = nullptr,
             const WCHAR* folder = nullptr, BOOL inherit = FALSE);

  // Waits for the end (a failure when it takes over `milliseconds`) and answers the
  // exit code, 0xFFFFFFFF when it cannot be read.
  DWORD finish(DWORD milliseconds = 60000);

  PROCESS_INFORMATION info{};
  bool started = false;
};

}  // namespace vqwin::testing
