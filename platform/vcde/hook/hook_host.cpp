/*
 * Takes hook modules through hand-shake, start-up, requests and clean-up. Modules start one after
 * another and share the single callback slot in the services, so a later registration replaces an
 * earlier one. intercept turns a client request into an engine block for that slot and hands back
 * the low 16 bits of the callback's result as the status. Shutdown lets running callbacks finish
 * before any module is cleaned up and closes the services last.
 */
#include "platform/vcde/hook/hook_host.h"

#include <algorithm>
#include <cstdio>

#include "platform/vcde/hook/hook_handshake.h"
#include "platform/vcde/hook/request_block_adaptor.h"

namespace vcde::hook {

HookHost::HookHost(server::SessionTable& sessions, server::RecordDispatcher& dispatcher, HookSettings settings)
    : sessions_(sessions), settings_(std::move(settings)), services_(sessions, dispatcher, settings_) {}

void HookHost::start() {
  for (const HookModule& module : loadHookModules()) startModule(module);
}

void HookHost::startModule(const HookModule& module) {
  const char* name = module.name.c_str();
  HandshakeResult shake = shakeHands(module.init, settings_);
  if (!shake.accepted) {
    std::fprintf(stderr, "vcde: hook %s: hook hand-shake failed (%s); skipped\n", name, shake.why.c_str());
    return;
  }
  std::fprintf(stderr, "vcde: hook %s: hand-shake accepted, out word %u\n", name, unsigned(shake.outWord));
  std::vector<HookItem> items = services_.table();
  // Remembered so that a failing module that registered nothing does not cost an earlier module
  // its callback.
  HookCallback before = services_.callbacks().current();
  int32_t result = module.startup(items.data(), uint32_t(items.size()));
  // Recorded before the result is checked, so a module whose start-up failed still gets its
  // clean-up call.
  started_.push_back(module);
  if (result != 0) {
    // Whatever it registered before it gave up is not used.
    if (HookCallback registered = services_.callbacks().current(); registered != before) {
      services_.callbacks().clear(registered);
    }
    std::fprintf(stderr, "vcde: hook %s: hookStartup answered %d; serving without its callback\n", name, int(result));
    return;
  }
  std::fprintf(stderr, "vcde: hook %s: started with %zu service items%s\n", name, items.size(),
               services_.callbacks().current() ? ", callback registered" : "");
}

bool HookHost::intercept(server::EngineRequest& request, pid_t pid, uint32_t codePage, uint16_t* status) {
  // Avoids obtaining a session when there is no callback. The slot may be emptied after this
  // check, so the result of call below is what decides.
  if (!services_.callbacks().current()) return false;
  server::ClientIdentity identity;
  std::copy(request.clientRecord.begin() + 16, request.clientRecord.end(), identity.begin());
  // Held here, so the block's session outlives the callback whatever the request does.
  std::shared_ptr<server::Session> session = sessions_.obtain(pid, identity, codePage);
  EngineRequestBlock block = blockFor(request, session.get());
  uint32_t result = 0;
  if (!services_.callbacks().call(block, &result)) return false;
  *status = uint16_t(result);
  return true;
}

void HookHost::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  services_.callbacks().waitIdle();
  for (const HookModule& module : started_) {
    int32_t result = module.cleanUp(0);
    std::fprintf(stderr, "vcde: hook %s: hookClnUp answered %d\n", module.name.c_str(), int(result));
  }
  services_.close();
}

}  // namespace vcde::hook
