/*
 * Runs an engine as a child process whose socket and log lie under a test's temporary root. The
 * constructor sets VCDE_SOCKET, which the child inherits, so it has to come before any start().
 * start() launches the child and polls it with hello frames, while control() opens a connection of
 * its own for each command. child_ is the mark of a running engine: stop() and kill() signal the
 * process, wait for it and drop child_, after which start() can be called again.
 */
#include "platform/vcde/testing/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/vcde/wire/control_arguments.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/host_files.h"

namespace vcde::testing {

namespace {

// A guard against a hang, never a timing check.
constexpr auto kGuard = std::chrono::seconds(30);

}  // namespace

EngineProcess::EngineProcess(const vqwin::testing::TempRoot& root)
    : socket_(root.path() + "/vcde/engine.sock"), logPath_(root.path() + "/vcde-stderr.log") {
  // Copied before setenv, which may invalidate the pointer from getenv. An unset variable leaves
  // savedSocket_ without a value, so the destructor can tell it from one set to an empty string.
  if (const char* old = std::getenv("VCDE_SOCKET")) savedSocket_ = old;
  ::setenv("VCDE_SOCKET", socket_.c_str(), 1);
  ::mkdir((root.path() + "/vcde").c_str(), 0700);
}

EngineProcess::~EngineProcess() {
  if (child_) stop();
  if (savedSocket_) {
    ::setenv("VCDE_SOCKET", savedSocket_->c_str(), 1);
  } else {
    ::unsetenv("VCDE_SOCKET");
  }
}

bool EngineProcess::answers(const std::string& socketPath, pid_t* peer) {
  int fd = wire::connectTo(socketPath);
  if (fd < 0) return false;
  uint8_t hello[wire::kHelloPayloadSize];
  wire::putU32(hello, wire::kCodePageUtf8);
  std::vector<uint8_t> reply;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // On the connecting side SO_PEERCRED names the process that called listen(), which does not yet
  // show that it serves frames; the hello exchange does.
  bool ok = (!peer || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) &&
            wire::sendFrame(fd, wire::makeRequestFrame(wire::FrameKind::kHello, hello)) &&
            wire::receiveFrame(fd, reply, wire::kReplyHeaderSize) == wire::ReceiveResult::kOk;
  ::close(fd);
  if (ok && peer) *peer = credentials.pid;
  return ok;
}

bool EngineProcess::start() {
  if (child_) stop();
  std::string program = vqwin::testing::program_folder() + "/vcde";
  pid_t parent = ::getpid();
  child_ = std::make_unique<vqwin::testing::HostChild>([&] {
    // The engine goes with the test even when the test dies without its destructors
    // (a sanitizer's abort, a crash).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal only covers a parent that dies after prctl. One that died earlier shows
    // here, as getppid() then differs from the pid taken before the fork.
    if (::getppid() != parent) return 127;
    // O_TRUNC starts the log afresh, so log() shows the latest start only.
    int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) ::dup2(log, 2);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  if (!child_->started()) {
    child_.reset();
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t peer = 0;
    if (answers(socket_, &peer) && peer == child_->pid()) return true;
    // A zero wait only polls. It lets started() report a child that has ended, so a failed exec
    // ends the loop early instead of using up the 30 s.
    child_->wait(std::chrono::seconds(0));
    if (!child_->started()) break;  // it ended
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child_.reset();
  return false;
}

int EngineProcess::stop() {
  if (!child_) return -1;
  ::kill(child_->pid(), SIGTERM);
  int code = child_->wait(kGuard);
  child_.reset();
  return code;
}

void EngineProcess::kill() {
  if (!child_) return;
  ::kill(child_->pid(), SIGKILL);
  child_->wait(kGuard);
  child_.reset();
}

std::string EngineProcess::log() const { return vqwin::testing::read_file(logPath_); }

uint16_t EngineProcess::control(const std::vector<std::string>& arguments) const {
  std::string text;
  return control(arguments, &text);
}

uint16_t EngineProcess::control(const std::vector<std::string>& arguments, std::string* text) const {
  const int fd = wire::connectTo(socket_);
  if (fd < 0) return kNoAnswer;
  std::vector<uint8_t> reply;
  // 16u << 20 allows a reply of 16 MiB, enough room for long listings.
  const bool ok =
      wire::sendFrame(fd, wire::makeRequestFrame(wire::FrameKind::kControl, wire::encodeControlArguments(arguments))) &&
      wire::receiveFrame(fd, reply, wire::kReplyHeaderSize, 16u << 20) == wire::ReceiveResult::kOk;
  ::close(fd);
  if (!ok) return kNoAnswer;
  text->assign(reply.begin() + wire::kReplyHeaderSize, reply.end());
  // The status follows the magic and the length, four bytes each, hence byte 8.
  return wire::getU16(reply.data() + 8);
}

}  // namespace vcde::testing
