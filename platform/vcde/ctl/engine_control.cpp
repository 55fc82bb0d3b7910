#include "platform/vcde/ctl/engine_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/vcde/wire/control_arguments.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/path_map.h"

namespace vcde::ctl {

namespace {

// How long start and shutdown wait for the engine; a guard against a hang.
constexpr auto kWait = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(20);

// One request frame and its reply on a fresh connection; false when no engine answers.
bool ask(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply) {
  int fd = wire::connectTo(wire::socketPath());
  if (fd < 0) return false;
  bool ok = wire::sendFrame(fd, request) &&
            wire::receiveFrame(fd, *reply, wire::kReplyHeaderSize) == wire::ReceiveResult::kOk &&
            wire::getU32(reply->data()) == wire::kReplyMagic;
  ::close(fd);
  return ok;
}

}  // namespace

bool engineAnswers() {
  uint8_t hello[wire::kHelloPayloadSize];
  wire::putU32(hello, wire::kCodePageUtf8);
  std::vector<uint8_t> reply;
  return ask(wire::makeRequestFrame(wire::FrameKind::kHello, hello), &reply);
}

bool startEngine(const std::string& program, std::string* message, int* pid) {
  if (!wire::ensureSocketFolder()) {
    *message = "cannot make the folder of " + wire::socketPath();
    return false;
  }
  std::string log = vqwin::host_parent(wire::socketPath()) + "/engine.log";
  pid_t child = ::fork();
  if (child < 0) {
    *message = "cannot fork";
    return false;
  }
  if (child == 0) {
    ::setsid();
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (engineAnswers()) {
      *pid = child;
      return true;
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      *message = "the engine ended before it answered; see " + log;
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  *message = "the engine did not answer in time; see " + log;
  return false;
}

bool sendControl(const std::vector<std::string>& arguments, uint16_t* status, std::string* text) {
  std::vector<uint8_t> reply;
  if (!ask(wire::makeRequestFrame(wire::FrameKind::kControl, wire::encodeControlArguments(arguments)), &reply)) {
    return false;
  }
  *status = wire::getU16(reply.data() + 8);
  text->assign(reply.begin() + wire::kReplyHeaderSize, reply.end());
  return true;
}

bool shutdownEngine(std::string* message) {
  uint16_t status = 0;
  std::string text;
  if (!sendControl({"shutdown"}, &status, &text)) {
    *message = "no engine answers on " + wire::socketPath();
    return false;
  }
  // The engine removes its socket file once the requests in flight are answered.
  auto deadline = std::chrono::steady_clock::now() + kWait;
  struct stat st;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::lstat(wire::socketPath().c_str(), &st) != 0) return true;
    std::this_thread::sleep_for(kPoll);
  }
  *message = "the engine did not stop in time";
  return false;
}

}  // namespace vcde::ctl
