/*
 * Launches the engine as a background child and judges the launch by three signs: the child's end
 * as waitpid tells it, the lines it adds to the log, and the hello on the socket. startEngine asks
 * the socket first, then loops: it notes the log's size, spawns, and lets watchChild poll. A child
 * that found the root's lock taken sends the start into a second wait, on the lock's holder, and
 * back to a new spawn once no holder is recorded. The log offset and the deadline tie the steps
 * together: the first hides older engines' lines, the second is shared by all attempts.
 */
#include "platform/vcde/ctl/engine_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/vcde/ctl/engine_control.h"
#include "platform/vcde/server/engine_lock.h"
#include "platform/vcde/server/engine_log_lines.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/path_map.h"

namespace vcde::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// A guard against a hang: an engine under a sanitizer on a loaded machine starts in
// well under a second.
constexpr auto kStartWait = std::chrono::seconds(30);
// A round rereads the log from the start's offset, so the full wait of 30 s is at most about 3,000
// rounds.
constexpr auto kPoll = std::chrono::milliseconds(10);
// vcde's exit status when another engine holds the root's lock (its usage lists them).
constexpr int kExitRootServed = 3;

std::string logPath() { return vqwin::host_parent(wire::socketPath()) + "/engine.log"; }

// A missing log counts as size 0, which is right for the first start: spawn creates the file, and
// all of it belongs to that start.
off_t sizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The log from `offset` on.
std::string readFrom(const std::string& path, off_t offset) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  // pread takes the position as an argument, so the loop advances `offset` itself. It ends at the
  // end of the file or on an error and answers what it has; a polling caller reads again in the
  // next round.
  while ((n = ::pread(fd, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, size_t(n));
    offset += n;
  }
  ::close(fd);
  return text;
}

pid_t spawn(const std::string& program, const std::string& log) {
  pid_t child = ::fork();
  // The parent leaves here with the child's pid, or with -1 when fork failed. The child never
  // returns from this function: it becomes the engine or ends in _exit, which skips the exit
  // handlers and stdio buffers it copied from vcdectl.
  if (child != 0) return child;
  ::setsid();
  int in = ::open("/dev/null", O_RDONLY);
  // O_APPEND puts each write at the log's current end, so engines started at the same time do not
  // overwrite each other's lines.
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  // Reached only when execl failed. The line carries this process's pid, the one the parent got
  // from fork, so startReport hands it back as the child's own reason.
  std::string why = server::engineLinePrefix(::getpid()) + "cannot run " + program + ": " + std::strerror(errno) + "\n";
  ssize_t ignored = ::write(2, why.data(), why.size());
  (void)ignored;
  ::_exit(127);
}

std::string describeEnd(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The pid of a "vcde[<pid>]: " line, 0 for any other line.
pid_t taggedPid(std::string_view line) {
  constexpr std::string_view kOpen = "vcde[";
  if (line.substr(0, kOpen.size()) != kOpen) return 0;
  // In "vcde[42]: ready" the search finds `close` at 7, and the two characters from 5 on give 4,
  // then 42. "vcde[]: " has `close` at 5, no digits, and counts as untagged.
  size_t close = line.find("]: ", kOpen.size());
  if (close == std::string_view::npos || close == kOpen.size()) return 0;
  pid_t pid = 0;
  for (char c : line.substr(kOpen.size(), close - kOpen.size())) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// The lines of engine `pid` in `log`: its own lines, and those without a pid from its
// starting mark on, up to its serving mark; other engines' lines are left out.
std::vector<std::string> startReport(const std::string& log, pid_t pid) {
  const std::string tag = server::engineLinePrefix(pid);
  std::vector<std::string> lines;
  bool started = false;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    // A last line without a newline runs to the end of the text; `at` then lies past the size and
    // the loop ends.
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + at, end - at);
    at = end + 1;
    pid_t owner = taggedPid(line);
    // An untagged line names no writer, so it counts only after this engine's starting mark.
    // Tagged lines of `pid` are kept even before that mark.
    if (owner == 0) {
      if (started && !line.empty()) lines.emplace_back(line);
      continue;
    }
    if (owner != pid) continue;
    std::string_view rest = line.substr(tag.size());
    if (rest.substr(0, std::strlen(server::kStartingMark)) == server::kStartingMark) {
      started = true;
    } else if (rest.substr(0, std::strlen(server::kServingMark)) == server::kServingMark) {
      // What the engine logs after it serves is not part of its start.
      break;
    } else {
      lines.emplace_back(line);
    }
  }
  return lines;
}

// kLostTheLock is neither success nor failure: watchChild leaves `result` untouched for it, and
// startEngine goes on waiting or tries again.
enum class Watch { kServing, kLostTheLock, kFailed };

// Follows `child` until it serves, ends, or the deadline passes.
Watch watchChild(pid_t child, const std::string& log, off_t offset, Clock::time_point deadline, EngineStart* result) {
  const std::string serving = server::engineLinePrefix(child) + server::kServingMark;
  for (;;) {
    int status = 0;
    // WNOHANG answers 0 while the child runs. Once it answers the pid, the child is reaped, so
    // each path below that finds it ended must return and not wait for it again.
    if (::waitpid(child, &status, WNOHANG) == child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == kExitRootServed) return Watch::kLostTheLock;
      result->report = startReport(readFrom(log, offset), child);
      result->message = "the engine pid=" + std::to_string(child) + " ended before it served (" + describeEnd(status) +
                        "); see " + log;
      return Watch::kFailed;
    }
    pid_t answering = 0;
    std::string text = readFrom(log, offset);
    // Both signs are needed, and the hello must come from this very child: another engine on the
    // same socket would answer with a different pid.
    if (text.find(serving) != std::string::npos && engineAnswers(&answering) && answering == child) {
      result->report = startReport(text, child);
      return Watch::kServing;
    }
    // Tested after the serving check, so a child that became ready in the last round still counts
    // as started.
    if (Clock::now() >= deadline) {
      // Not serving in time: ended, so that it holds no lock and leaves no process behind.
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result->report = startReport(readFrom(log, offset), child);
      result->message = "the engine pid=" + std::to_string(child) + " did not serve within " +
                        std::to_string(kStartWait.count()) + " s and was ended; see " + log;
      return Watch::kFailed;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

EngineStart startEngine(const std::string& program) {
  EngineStart result;
  if (engineAnswers(&result.pid)) {
    result.outcome = EngineStart::Outcome::kAlreadyServing;
    return result;
  }
  if (!wire::ensureSocketFolder()) {
    result.message = "cannot make the folder of " + wire::socketPath();
    return result;
  }
  const std::string log = logPath();
  // Set once, outside the loop: if the first child loses the lock and its holder ends after 12 s,
  // the next attempt has 18 s left.
  const auto deadline = Clock::now() + kStartWait;
  for (;;) {
    // Must be taken before the spawn, or the child's first lines could fall before the offset and
    // be missed.
    off_t offset = sizeOf(log);
    pid_t child = spawn(program, log);
    if (child < 0) {
      result.message = std::string("cannot fork: ") + std::strerror(errno);
      return result;
    }
    switch (watchChild(child, log, offset, deadline, &result)) {
      case Watch::kServing:
        result.outcome = EngineStart::Outcome::kStarted;
        result.pid = child;
        return result;
      // The outcome stays at its default, kFailed; watchChild has filled in the message and the
      // report.
      case Watch::kFailed:
        return result;
      case Watch::kLostTheLock:
        break;
    }
    // Another engine holds the root: it is starting, or serves already.
    for (;;) {
      if (engineAnswers(&result.pid)) {
        result.outcome = EngineStart::Outcome::kAlreadyServing;
        return result;
      }
      // The hello is tried first, so a holder that has begun to serve is reported as such. A
      // recorded holder of 0 means there is nobody left to wait for.
      pid_t holder = server::EngineLock::recordedHolder();
      if (holder == 0) break;
      if (Clock::now() >= deadline) {
        result.message = "the root is held by the engine pid=" + std::to_string(holder) +
                         ", which does not answer on " + wire::socketPath();
        return result;
      }
      std::this_thread::sleep_for(kPoll);
    }
    // It ended without serving: this start tries again.
    if (Clock::now() >= deadline) {
      result.message = "no engine served the root within " + std::to_string(kStartWait.count()) + " s; see " + log;
      return result;
    }
  }
}

}  // namespace vcde::ctl
