/*
 * Connects the plain C functions in a hook's table to one HookServices object. Each C entry goes
 * through serve(), which counts the call in the shared Entry, runs the matching member and turns
 * an exception into a refusal code. table() publishes the object and close() withdraws it, so the
 * services refuse before the first and after the second. A block carries its session as a raw
 * pointer: build() puts it there, and run() and codePage() read it back.
 */
#include "platform/vcde/hook/hook_services.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "platform/vcde/hook/request_block_adaptor.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::hook {

namespace {

// The engine's major version, as HOOK_STARTUP_QUERY reports it.
constexpr uint32_t kEngineMajorVersion = 11;

// The one way from the C entries to the services object, with the calls in flight.
// Never destroyed: a hook's thread may still call while the process exits.
struct Entry {
  // Held to read the pointer and change the count, not while a service runs, so services can run
  // side by side.
  std::mutex mutex;
  std::condition_variable idle;
  HookServices* services = nullptr;  // guarded by mutex
  uint32_t inFlight = 0;             // guarded by mutex
};

Entry& entry() {
  static Entry* e = new Entry;
  return *e;
}

// One service call: holds the entry open while it runs.
class Call {
 public:
  // The pointer is read and the count raised under one lock. Done apart, close() could see a count
  // of zero in between and return while this call went on to use the object.
  Call() {
    std::lock_guard lock(entry().mutex);
    services_ = entry().services;
    if (services_) ++entry().inFlight;
  }
  ~Call() {
    // A refused call was not counted. Lowering the count for it would wrap 0 to 4294967295 and
    // leave a later close() waiting.
    if (!services_) return;
    std::lock_guard lock(entry().mutex);
    if (--entry().inFlight == 0) entry().idle.notify_all();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  HookServices* services() const { return services_; }

 private:
  HookServices* services_;
};

// Runs `body` on the services, or answers `refused` when they are shut or the body
// throws: no exception goes back into the hook.
template <typename Result, typename Body>
Result serve(Result refused, Body body) {
  // The Call lives inside the try block, so the count is already lowered when a handler writes its
  // log line.
  try {
    Call call;
    if (!call.services()) return refused;
    return body(*call.services());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vcde: a hook service failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vcde: a hook service failed\n");
  }
  return refused;
}

extern "C" {

static int32_t serviceBuild(EngineRequestBlock* b, uint32_t op, void* pos, void* data, uint32_t* dataLenPtr,
                            uint32_t dataLen, void* key, uint32_t* keyLenPtr, uint32_t keyLen, int32_t keyNo,
                            const uint8_t* clientId16) {
  return serve<int32_t>(1, [&](HookServices& s) {
    return s.build(b, op, pos, data, dataLenPtr, dataLen, key, keyLenPtr, keyLen, keyNo, clientId16, false);
  });
}

static int32_t serviceBuildClient(EngineRequestBlock* b, uint32_t op, void* pos, void* data, uint32_t* dataLenPtr,
                                  uint32_t dataLen, void* key, uint32_t* keyLenPtr, uint32_t keyLen, int32_t keyNo,
                                  const uint8_t* clientId16) {
  return serve<int32_t>(1, [&](HookServices& s) {
    return s.build(b, op, pos, data, dataLenPtr, dataLen, key, keyLenPtr, keyLen, keyNo, clientId16, true);
  });
}

static int32_t serviceRelease(EngineRequestBlock* b) {
  return serve<int32_t>(1, [&](HookServices& s) { return s.release(b); });
}

// The status is stored outside serve(), so a refusal or an exception reaches the block too: after
// close() it holds 2. A null block gives 1 and nothing is written.
static uint16_t serviceRun(EngineRequestBlock* b) {
  uint16_t status = serve<uint16_t>(kStatusEngineFailure, [&](HookServices& s) { return s.run(b); });
  if (b) b->status = status;
  return status;
}

static int32_t serviceRegister(HookCallback cb) {
  return serve<int32_t>(1, [&](HookServices& s) { return s.registerCallback(cb); });
}

static int32_t serviceUnregister(HookCallback cb) {
  return serve<int32_t>(1, [&](HookServices& s) { return s.unregisterCallback(cb); });
}

// With the entry shut, the answer is 1 whatever the setting says, and out keeps its old value.
static int32_t serviceStartupQuery(int32_t one, uint32_t* out) {
  return serve<int32_t>(1, [&](HookServices& s) { return s.startupQuery(one, out); });
}

static int32_t serviceCodePage(const EngineRequestBlock* b, uint32_t* cp) {
  return serve<int32_t>(1, [&](HookServices& s) { return s.codePage(b, cp); });
}

}  // extern "C"

}  // namespace

HookServices::HookServices(server::SessionTable& sessions, server::RecordDispatcher& dispatcher,
                           const HookSettings& settings)
    : sessions_(sessions),
      dispatcher_(dispatcher),
      omitted_(settings.omittedItems),
      startupQueryResult_(settings.startupQueryResult.value_or(0)) {}

// The destructor's body runs before the members go, so calls in flight still find the sessions and
// the callback slot.
HookServices::~HookServices() { close(); }

std::vector<HookItem> HookServices::table() {
  {
    // The last object to call this wins. The C functions are the same for every object, so tables
    // handed out earlier reach the new one as well.
    std::lock_guard lock(entry().mutex);
    entry().services = this;
  }
  // PASS and EXECUTE are one service: the engine never hands either to the callback.
  const HookItem all[] = {
      {HOOK_BUILD_REQUEST, reinterpret_cast<void*>(&serviceBuild)},
      {HOOK_RELEASE_REQUEST, reinterpret_cast<void*>(&serviceRelease)},
      {HOOK_PASS_REQUEST, reinterpret_cast<void*>(&serviceRun)},
      {HOOK_EXECUTE_REQUEST, reinterpret_cast<void*>(&serviceRun)},
      {HOOK_REGISTER_CALLBACK, reinterpret_cast<void*>(&serviceRegister)},
      {HOOK_UNREGISTER_CALLBACK, reinterpret_cast<void*>(&serviceUnregister)},
      {HOOK_STARTUP_QUERY, reinterpret_cast<void*>(&serviceStartupQuery)},
      {HOOK_GET_CODE_PAGE, reinterpret_cast<void*>(&serviceCodePage)},
      {HOOK_BUILD_CLIENT_REQUEST, reinterpret_cast<void*>(&serviceBuildClient)},
  };
  std::vector<HookItem> items;
  for (const HookItem& item : all) {
    if (std::find(omitted_.begin(), omitted_.end(), item.id) == omitted_.end()) items.push_back(item);
  }
  return items;
}

void HookServices::close() {
  std::unique_lock lock(entry().mutex);
  // Makes a second close() do nothing and keeps a replaced object from shutting the entry of its
  // successor.
  if (entry().services != this) return;
  entry().services = nullptr;
  // The pointer is cleared first, so no new call can join and the count can only fall. The wait
  // gives up the mutex, which ~Call needs. A thread inside a service must not call close(): it
  // would wait for itself.
  entry().idle.wait(lock, [] { return entry().inFlight == 0; });
}

server::Session* HookServices::ownSession(const uint8_t* clientId16) {
  server::ClientIdentity identity;
  std::memcpy(identity.data(), clientId16, identity.size());
  std::lock_guard lock(ownMutex_);
  // An unknown identity gets an empty slot. The lock stays held while it is filled, so two threads
  // with one identity share one session; if obtain() throws, the slot stays empty and the next
  // call tries again.
  std::shared_ptr<server::Session>& slot = own_[identity];
  if (!slot) slot = sessions_.obtain(server::SessionTable::kEnginePid, identity, wire::kCodePageUtf8);
  return slot.get();
}

int32_t HookServices::build(EngineRequestBlock* block, uint32_t op, void* pos, void* data, uint32_t* dataLenPtr,
                            uint32_t dataLen, void* key, uint32_t* keyLenPtr, uint32_t keyLen, int32_t keyNo,
                            const uint8_t* clientId16, bool forClient) {
  if (!block || !clientId16) return 1;
  // Read before the block is overwritten below. A client build therefore needs a block whose
  // client field is null or a live session, while an engine build accepts uninitialised memory.
  void* client = forClient ? block->client : nullptr;
  if (!client) client = ownSession(clientId16);
  // Filled aside and copied whole at the end: status and reserved become 0, and a failure on the
  // way leaves the caller's block as it was.
  EngineRequestBlock b{};
  b.tag = kRequestBlockTag;
  b.op = op;
  b.posBlock = static_cast<uint8_t*>(pos);
  b.data = static_cast<uint8_t*>(data);
  b.dataLen = dataLenPtr;
  b.dataBufSize = dataLen;
  b.keyBufSize = keyLen;
  b.key = static_cast<uint8_t*>(key);
  b.keyLen = keyLenPtr;
  b.keyNumber = keyNo;
  b.flags = forClient ? kBuiltForClient : kBuiltByEngine;
  b.client = client;
  *block = b;
  return 0;
}

int32_t HookServices::release(EngineRequestBlock* block) {
  if (!block) return 1;
  // The complement is computed as int, hence the cast back to the width of flags.
  block->flags &= uint16_t(~(kBuiltByEngine | kBuiltForClient));
  return 0;
}

uint16_t HookServices::run(EngineRequestBlock* block) {
  if (!block || !block->client) return kStatusRequestUnusable;
  // The pointer is taken for a Session without a check, so it must name one that is still alive.
  const auto& session = *static_cast<const server::Session*>(block->client);
  server::EngineRequest request = requestFrom(*block, session);
  uint16_t status = dispatcher_.dispatch(request, session.pid(), session.codePage());
  // Carries the results back into the block. If dispatch() throws, this step is skipped and the
  // caller gets kStatusEngineFailure.
  answerBlock(request, *block);
  return status;
}

int32_t HookServices::registerCallback(HookCallback callback) {
  if (!callback) return 1;
  if (callbacks_.set(callback)) {
    std::fprintf(stderr, "vcde: warning: a second hook callback was registered; it replaces the first\n");
  }
  return 0;
}

int32_t HookServices::unregisterCallback(HookCallback callback) {
  // The answer is 0 even when this callback was not the registered one. Called through the C
  // entry, the wait counts as a call in flight, so close() waits for it too.
  callbacks_.clear(callback);
  return 0;
}

int32_t HookServices::startupQuery(int32_t one, uint32_t* out) {
  // Written before the configured result is returned, so a hook that is told of a failure still
  // gets the version. The first argument is not looked at.
  if (out) *out = kEngineMajorVersion;
  return startupQueryResult_;
}

int32_t HookServices::codePage(const EngineRequestBlock* block, uint32_t* codePage) {
  if (!block || !block->client || !codePage) return 1;
  *codePage = static_cast<const server::Session*>(block->client)->codePage();
  return 0;
}

}  // namespace vcde::hook
