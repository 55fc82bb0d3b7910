/*
 * Starts and reaps child processes for tests, by two routes. run_to_end and HostChild use the
 * host's own fork, posix_spawn and waitpid, while ApiChild goes through CreateProcessW and its
 * handles. Both classes end a child that is still running in their destructors, so a test that
 * stops early leaves no process behind.
 */
#include "platform/win32/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "platform/win32/handle_table.h"
#include "platform/win32/waits.h"

extern char** environ;

namespace vqwin::testing {

std::string program_path() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminator, so the length comes from its result; a failure gives an empty
  // string.
  return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string program_folder() {
  std::string self = program_path();
  return self.substr(0, self.rfind('/'));
}

namespace {

// posix_spawn of `program` with argv[0] = `program` and `args`, the file actions the
// caller set up: 0 or the spawn's error number.
int spawn(const std::string& program, const std::vector<std::string>& args, posix_spawn_file_actions_t* actions,
          pid_t* pid) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once words is complete, because adding to it could move the strings.
  // They stay valid until the spawn returns, and the list must end in null.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(pid, program.c_str(), actions, nullptr, argv.data(), environ);
  // The caller's file actions are used up here whether or not the spawn worked, so callers must
  // not destroy them again.
  posix_spawn_file_actions_destroy(actions);
  return error;
}

}  // namespace

// Waits without a deadline and discards standard output. A failed spawn and death by a signal both
// answer -1.
int run_to_end(const std::string& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (spawn(program, args, &actions, &pid) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HostChild::HostChild(const std::function<int()>& body) {
  pid_ = fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be written twice. Only the low 8 bits of the body's result reach wait().
  if (pid_ == 0) _exit(body());
  if (pid_ < 0) spawn_error_ = errno;
}

// Standard input is empty; an empty out or err leaves that stream shared with the parent.
HostChild::HostChild(const std::string& program, const std::vector<std::string>& args, const std::string& out,
                     const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  spawn_error_ = spawn(program, args, &actions, &pid_);
  // The pid is not meaningful after a failed spawn, and the destructor would kill whatever
  // positive number it held.
  if (spawn_error_ != 0) pid_ = -1;
}

HostChild::~HostChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Polls, so that a deadline can apply. On expiry it answers -1 but keeps pid_, so the caller may
// wait again or leave the child to the destructor. Death by a signal answers -1 too.
int HostChild::wait(std::chrono::seconds deadline) {
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the number may be given to another process, so it is forgotten before the
      // destructor could signal it.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0 && errno != EINTR) {
      pid_ = -1;  // not ours to reap (any more)
      return -1;
    }
    // Tested after the poll, so a deadline of 0 still collects a child that has already ended.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ApiChild::~ApiChild() {
  if (!started) return;
  TerminateProcess(info.hProcess, 99);
  // Termination is only a request; waiting here makes sure the child is gone before its handles
  // are closed.
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

// Meant for one call per object, since a second would overwrite the handles in info. The command
// line is taken by value because CreateProcessW wants a buffer it may write to.
bool ApiChild::start(const WCHAR* application, std::u16string command_line, DWORD flags, void* environment,
                     const WCHAR* folder, BOOL inherit) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  started = CreateProcessW(application, command_line.empty() ? nullptr : command_line.data(), nullptr, nullptr,
                           inherit, flags, environment, folder, &startup, &info) != FALSE;
  return started;
}

// 0xFFFFFFFF stands for a timeout or a failed query; the child is then left as it is for the
// destructor to end.
DWORD ApiChild::finish(DWORD milliseconds) {
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(info.hProcess, milliseconds) != WAIT_OBJECT_0) return code;
  if (!GetExitCodeProcess(info.hProcess, &code)) return 0xFFFFFFFF;
  return code;
}

}  // namespace vqwin::testing
