// vcde: the engine stand-in's server program. Takes the root's engine lock, then serves
// the socket that VCDE_SOCKET names (default KORDB_ROOT/vcde/engine.sock) until SIGTERM,
// SIGINT or a control "shutdown", and exits 0 once the requests in flight are answered.
// The exit statuses are listed in its usage.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vcde/server/engine_lock.h"
#include "platform/vcde/server/engine_log_lines.h"
#include "platform/vcde/server/engine_server.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/registry.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNotStarted = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRootServed = 3;

constexpr char kUsage[] =
    "usage: vcde\n"
    "Serves the engine of the stand-in root KORDB_ROOT (default ~/.kordb) on the socket\n"
    "VCDE_SOCKET (default KORDB_ROOT/vcde/engine.sock) until SIGTERM, SIGINT or\n"
    "`vcdectl shutdown`; `vcdectl start` runs it in the background. It takes no\n"
    "arguments: with any (-h and --help too) it prints this text and serves nothing.\n"
    "One engine serves a root: it holds KORDB_ROOT/vcde/engine.lock while it runs.\n"
    "Exit status:\n"
    "  0  it served and stopped (also for -h and --help)\n"
    "  1  it could not start; the reason is on standard error\n"
    "  2  it was given arguments\n"
    "  3  another engine serves the root; its pid is on standard error\n";

std::atomic<vcde::server::EngineServer*> g_server{nullptr};

void onStopSignal(int) {
  if (vcde::server::EngineServer* server = g_server.load()) server->requestStop();
}

int run(const std::string& tag) {
  const std::string root = vqwin::kordb_root();
  // Before the socket: a second engine on the root must not replace the first one's.
  pid_t holder = 0;
  std::string error;
  switch (vcde::server::EngineLock::acquire(&holder, &error)) {
    case vcde::server::EngineLock::Result::kTaken:
      break;
    case vcde::server::EngineLock::Result::kHeld:
      std::fprintf(stderr, "%sthe root %s is served by the engine pid=%d; not started\n", tag.c_str(), root.c_str(),
                   int(holder));
      return kExitRootServed;
    case vcde::server::EngineLock::Result::kFailed:
      std::fprintf(stderr, "%s%s\n", tag.c_str(), error.c_str());
      return kExitNotStarted;
  }
  std::fprintf(stderr, "%s%s%s\n", tag.c_str(), vcde::server::kStartingMark, root.c_str());
  std::string path = vcde::wire::socketPath();
  if (!vcde::wire::ensureSocketFolder()) {
    std::fprintf(stderr, "%scannot make the folder of %s\n", tag.c_str(), path.c_str());
    return kExitNotStarted;
  }
  vcde::server::EngineServer server({path, ::geteuid()});
  if (!server.start(&error)) {
    std::fprintf(stderr, "%s%s\n", tag.c_str(), error.c_str());
    return kExitNotStarted;
  }
  g_server = &server;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "%s%s%s\n", tag.c_str(), vcde::server::kServingMark, path.c_str());
  server.run();
  g_server = nullptr;
  // After the last request and the hooks' end, before the lock goes: what this engine
  // wrote to the registry moves into registry.db, so a copy of that file holds it.
  // A failure is told on stderr by the store and changes nothing else.
  (void)checkpointRegistry();
  std::fprintf(stderr, "%sstopped\n", tag.c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? kExitOk : kExitUsage;
  }
  const std::string tag = vcde::server::engineLinePrefix(::getpid());
  try {
    return run(tag);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s%s\n", tag.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%sunexpected failure\n", tag.c_str());
  }
  return kExitNotStarted;
}
