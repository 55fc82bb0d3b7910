// vcdectl: the engine stand-in's control tool for operators and tests. Starts and
// stops the engine on the root of KORDB_ROOT (socket VCDE_SOCKET), sends raw record
// requests through the client interface, makes, fills, changes and reads record
// files, holds a file open, forwards fault settings and continuous-operation settings,
// lists the files in continuous operation, and installs the client library.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/vcde/ctl/engine_control.h"
#include "platform/vcde/ctl/install_command.h"
#include "platform/vcde/ctl/record_commands.h"
#include "platform/win32/path_map.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

void printUsage() {
  std::fputs(
      "usage: vcdectl <command> ...\n"
      "  start | shutdown\n"
      "  raw <op> <key> [--text T|--hex H] [--datalen N] [--bufsize N] [--keytext K] [--id HEX32]\n"
      "  create <path> --reclen N --keylen K\n"
      "  insert <path> <n> [--seed S] | update <path> <n> [--seed S] | read <path> | hold <path>\n"
      "  fault start|end <pattern> <status> [times] | fault co-request-status <status> [times] | fault clear\n"
      "  zmi-fault <Entry> <status> [times] | zmi-fault clear\n"
      "  set rollin-delay-ms N | set co-support on|off | co-list\n"
      "  install <InstallDir>\n",
      stderr);
}

std::string programFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? vqwin::host_parent(std::string(buffer.data(), size_t(n))) : std::string(".");
}

int start() {
  if (vcde::ctl::engineAnswers()) {
    std::fputs("vcdectl: an engine already answers\n", stderr);
    return kFailed;
  }
  std::string message;
  int pid = 0;
  if (!vcde::ctl::startEngine(programFolder() + "/vcde", &message, &pid)) {
    std::fprintf(stderr, "vcdectl: %s\n", message.c_str());
    return kFailed;
  }
  std::printf("started pid=%d\n", pid);
  return kOk;
}

int shutdown() {
  std::string message;
  if (!vcde::ctl::shutdownEngine(&message)) {
    std::fprintf(stderr, "vcdectl: %s\n", message.c_str());
    return kFailed;
  }
  std::puts("stopped");
  return kOk;
}

// A listing (co-list) prints the engine's lines as they come when it succeeds.
int control(const std::vector<std::string>& arguments, bool listing = false) {
  uint16_t status = 0;
  std::string text;
  if (!vcde::ctl::sendControl(arguments, &status, &text)) {
    std::fputs("vcdectl: no engine answers\n", stderr);
    return kFailed;
  }
  if (listing && status == 0) {
    std::fputs(text.c_str(), stdout);
    return kOk;
  }
  std::printf("status=%u%s%s\n", unsigned(status), text.empty() ? "" : " ", text.c_str());
  return status == 0 ? kOk : kFailed;
}

int install(const std::vector<std::string>& a) {
  if (a.size() != 1) {
    printUsage();
    return kUsage;
  }
  std::string installed, message;
  if (!vcde::ctl::installClientLibrary(a[0], &installed, &message)) {
    std::fprintf(stderr, "vcdectl: %s\n", message.c_str());
    return kFailed;
  }
  std::printf("installed %s\n", installed.c_str());
  return kOk;
}

int run(const std::vector<std::string>& all) {
  if (all.empty()) {
    printUsage();
    return kUsage;
  }
  const std::string& command = all[0];
  std::vector<std::string> rest(all.begin() + 1, all.end());
  if (command == "start" && rest.empty()) return start();
  if (command == "shutdown" && rest.empty()) return shutdown();
  if (command == "raw") return vcde::ctl::rawCommand(rest);
  if (command == "create") return vcde::ctl::createCommand(rest);
  if (command == "insert") return vcde::ctl::insertCommand(rest);
  if (command == "update") return vcde::ctl::updateCommand(rest);
  if (command == "read") return vcde::ctl::readCommand(rest);
  if (command == "hold") return vcde::ctl::holdCommand(rest);
  if (command == "fault" || command == "zmi-fault" || command == "set") return control(all);
  if (command == "co-list" && rest.empty()) return control(all, true);
  if (command == "install") return install(rest);
  printUsage();
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vcdectl: %s\n", e.what());
  } catch (...) {
    std::fputs("vcdectl: unexpected failure\n", stderr);
  }
  return kFailed;
}
