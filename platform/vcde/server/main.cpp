// vcde: the engine stand-in's server program. Serves the socket that VCDE_SOCKET
// names (default KORDB_ROOT/vcde/engine.sock) until SIGTERM, SIGINT or a control
// "shutdown", then exits 0 once the requests in flight are answered.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/vcde/server/engine_server.h"
#include "platform/vcde/wire/frame.h"

namespace {

std::atomic<vcde::server::EngineServer*> g_server{nullptr};

void onStopSignal(int) {
  if (vcde::server::EngineServer* server = g_server.load()) server->requestStop();
}

int run() {
  std::string path = vcde::wire::socketPath();
  if (!vcde::wire::ensureSocketFolder()) {
    std::fprintf(stderr, "vcde: cannot make the folder of %s\n", path.c_str());
    return 1;
  }
  vcde::server::EngineServer server({path, ::geteuid()});
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "vcde: %s\n", error.c_str());
    return 1;
  }
  g_server = &server;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "vcde: serving %s\n", path.c_str());
  server.run();
  g_server = nullptr;
  std::fprintf(stderr, "vcde: stopped\n");
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vcde: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vcde: unexpected failure\n");
  }
  return 1;
}
