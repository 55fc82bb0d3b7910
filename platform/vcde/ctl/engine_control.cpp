#include "platform/vcde/ctl/engine_control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/vcde/server/control_commands.h"
#include "platform/vcde/server/engine_lock.h"
#include "platform/vcde/wire/control_arguments.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::ctl {

namespace {

// How long a stop may take: the requests in flight, the hooks' clean-up and the
// process's exit (a sanitizer's leak check included) fit well inside; a guard against
// a hang, past which the stop is reported as not finished.
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(10);

// One request frame and its reply on a fresh connection; false when no engine answers.
// `pid`, when given, gets the pid of the process that listens on the socket. A control
// reply may be as long as a trace dump.
bool ask(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply, pid_t* pid = nullptr) {
  int fd = wire::connectTo(wire::socketPath());
  if (fd < 0) return false;
  ucred peer{};
  socklen_t size = sizeof peer;
  bool ok = (!pid || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) && wire::sendFrame(fd, request) &&
            wire::receiveFrame(fd, *reply, wire::kReplyHeaderSize, server::kMaxControlReplyFrame) ==
                wire::ReceiveResult::kOk &&
            wire::getU32(reply->data()) == wire::kReplyMagic;
  ::close(fd);
  if (ok && pid) *pid = peer.pid;
  return ok;
}

std::vector<uint8_t> controlFrame(const std::vector<std::string>& arguments) {
  return wire::makeRequestFrame(wire::FrameKind::kControl, wire::encodeControlArguments(arguments));
}

}  // namespace

bool engineAnswers(pid_t* pid) {
  uint8_t hello[wire::kHelloPayloadSize];
  wire::putU32(hello, wire::kCodePageUtf8);
  std::vector<uint8_t> reply;
  return ask(wire::makeRequestFrame(wire::FrameKind::kHello, hello), &reply, pid);
}

bool sendControl(const std::vector<std::string>& arguments, uint16_t* status, std::string* text) {
  std::vector<uint8_t> reply;
  if (!ask(controlFrame(arguments), &reply)) return false;
  *status = wire::getU16(reply.data() + 8);
  text->assign(reply.begin() + wire::kReplyHeaderSize, reply.end());
  return true;
}

bool shutdownEngine(pid_t* pid, std::string* message) {
  std::vector<uint8_t> reply;
  if (!ask(controlFrame({"shutdown"}), &reply, pid)) {
    *message = "no engine answers on " + wire::socketPath();
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + kStopWait;
  while (server::processRunning(*pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      *message = "the engine pid=" + std::to_string(*pid) + " has not stopped within " +
                 std::to_string(kStopWait.count()) + " s";
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace vcde::ctl
