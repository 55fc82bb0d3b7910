// HookHost: the engine's hooks, from loading to shut-down.
//
// start() loads the registered modules (HookModuleLoader), checks each hand-shake and
// calls hookStartup with the service table; a module whose hookStartup answers
// nonzero stays loaded but the engine serves without a callback from it. intercept()
// gives a client's record request to the registered callback, in place of the
// engine's own processing, with no lock held while it runs; shutdown() (after the
// connections have stopped) waits for the callbacks in flight, calls hookClnUp(0) of
// every started module and shuts the services. Modules are never unloaded. Owns the
// services; uses the engine's session table and dispatcher, which must outlive it.
// start and shutdown come from one thread; intercept from any number at once and
// blocks as long as the callback does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/vcde/hook/hook_module_loader.h"
#include "platform/vcde/hook/hook_services.h"
#include "platform/vcde/hook/hook_settings.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session_table.h"

namespace vcde::hook {

class HookHost {
 public:
  HookHost(server::SessionTable& sessions, server::RecordDispatcher& dispatcher, HookSettings settings);
  HookHost(const HookHost&) = delete;
  HookHost& operator=(const HookHost&) = delete;

  // Loads and starts the registered modules; logs on stderr.
  void start();
  // With a callback registered: runs it on the request of client process `pid` and
  // answers true with the final status in `*status` (the request's buffers hold the
  // answer). False when no callback is registered: the caller processes the request.
  bool intercept(server::EngineRequest& request, pid_t pid, uint32_t codePage, uint16_t* status);
  // Idempotent.
  void shutdown();

 private:
  void startModule(const HookModule& module);

  server::SessionTable& sessions_;
  const HookSettings settings_;
  HookServices services_;
  std::vector<HookModule> started_;  // modules whose hookStartup ran
  bool shutDown_ = false;
};

}  // namespace vcde::hook
