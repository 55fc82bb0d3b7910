// HookServices: the service items the engine hands to its hooks, and what they do.
//
// HOOK_BUILD_REQUEST fills a caller's block for the engine's own session of the given
// identity (made on first use, kept until the engine ends); HOOK_BUILD_CLIENT_REQUEST
// fills it but keeps the session the block already names. A build allocates nothing
// and RELEASE frees nothing. PASS and EXECUTE run a block through the engine's normal
// processing (never the callback) and store the status in the block. The callback
// itself lives in the slot (callbacks()). The services are plain C functions, so they
// reach this object through one process-wide entry that table() opens and close()
// shuts: close waits for the service calls in flight, and a call after it answers
// without touching the engine (a hook's own thread may outlive the engine's stop).
// Owns the engine's own sessions; uses the engine's session table and dispatcher,
// which must outlive it. Thread-safe; PASS and EXECUTE block on the engine's I/O,
// UNREGISTER on the callbacks in flight.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/vcde/hook/hook_callback_slot.h"
#include "platform/vcde/hook/hook_settings.h"
#include "platform/vcde/hook_abi.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session_table.h"

namespace vcde::hook {

// The status of a run that names no request or no session, and of one refused because
// the engine is stopping or failed inside.
inline constexpr uint16_t kStatusRequestUnusable = 1;
inline constexpr uint16_t kStatusEngineFailure = 2;

class HookServices {
 public:
  HookServices(server::SessionTable& sessions, server::RecordDispatcher& dispatcher, const HookSettings& settings);
  ~HookServices();
  HookServices(const HookServices&) = delete;
  HookServices& operator=(const HookServices&) = delete;

  // The table for hookStartup: the nine items in the engine's order, less the omitted
  // ones. Makes this the object the services reach.
  std::vector<HookItem> table();
  // Shuts the services' entry and waits for the calls in flight. Idempotent.
  void close();

  HookCallbackSlot& callbacks() { return callbacks_; }

  // The services themselves (the C entries forward here; the entry of PASS and
  // EXECUTE stores the status in the block).
  int32_t build(EngineRequestBlock* block, uint32_t op, void* pos, void* data, uint32_t* dataLenPtr, uint32_t dataLen,
                void* key, uint32_t* keyLenPtr, uint32_t keyLen, int32_t keyNo, const uint8_t* clientId16,
                bool forClient);
  int32_t release(EngineRequestBlock* block);
  uint16_t run(EngineRequestBlock* block);
  int32_t registerCallback(HookCallback callback);
  int32_t unregisterCallback(HookCallback callback);
  int32_t startupQuery(int32_t one, uint32_t* out);
  int32_t codePage(const EngineRequestBlock* block, uint32_t* codePage);

 private:
  server::Session* ownSession(const uint8_t* clientId16);

  server::SessionTable& sessions_;
  server::RecordDispatcher& dispatcher_;
  const std::vector<uint32_t> omitted_;
  const int32_t startupQueryResult_;
  HookCallbackSlot callbacks_;

  std::mutex ownMutex_;
  // Every own session ever handed out stays here, so a block that names one never
  // dangles.
  std::map<server::ClientIdentity, std::shared_ptr<server::Session>> own_;  // guarded by ownMutex_
};

}  // namespace vcde::hook
