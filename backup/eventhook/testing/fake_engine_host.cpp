/*
 * Stands in for the engine by pointing the handler's global service bindings at static C
 * functions, which find the living host through one global pointer. Each service call is copied
 * into a HostCall and appended to the host's list; builds, runs, the code page and the start-up
 * query then take their answer from a script if one is set. Builds fill the caller's request
 * block, and runs pass it to the script and store the status in it. InterceptedRequest supplies
 * the opposite direction: a block with its own buffers, ready to be given to the handler's
 * callback.
 */
#include "backup/eventhook/testing/fake_engine_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "backup/eventhook/engine_services.h"
#include "platform/vcde/client/vcif_api.h"

using vcde::hook::EngineRequestBlock;

namespace sweh::testing {

namespace {

HostCall serviceCall(uint32_t service) {
  HostCall call;
  call.service = service;
  return call;
}

// The bound functions carry no context argument, so this is their only way to the host; it is null
// while none lives.
std::atomic<FakeEngineHost*> g_host{nullptr};

// Copies the bytes, so a record stays valid after the caller's buffer is gone or changed; a null
// address gives an empty vector whatever the length.
std::vector<uint8_t> bytes(const void* at, size_t length) {
  if (at == nullptr) return {};
  const auto* begin = static_cast<const uint8_t*>(at);
  return {begin, begin + length};
}

// What a block carries when a service is called with it.
HostCall runCall(uint32_t service, const EngineRequestBlock* block) {
  HostCall call;
  call.service = service;
  call.op = block->op;
  call.keyNumber = block->keyNumber;
  call.dataBufSize = block->dataBufSize;
  uint32_t* dataLen = block->dataLen;
  call.dataLenPointed = dataLen != nullptr;
  call.dataLen = dataLen ? *dataLen : 0;
  // The length word may exceed the buffer, so the smaller one bounds the copy: a word of 500 with
  // a 100-byte buffer records 100 bytes.
  call.data = bytes(block->data, std::min(call.dataLen, call.dataBufSize));
  uint32_t* keyLen = block->keyLen;
  // A block without a key length word is recorded with an empty key.
  call.key = bytes(block->key, keyLen ? std::min(*keyLen, block->keyBufSize) : 0);
  uint8_t* pos = block->posBlock;
  if (pos) std::memcpy(call.posBlock.data(), pos, call.posBlock.size());
  // The addresses are kept beside the copied bytes so a test can tell which buffer was passed, not
  // just what it held.
  call.posBlockAddress = pos;
  call.dataAddress = block->data;
  call.client = block->client;
  return call;
}

}  // namespace

// The C functions the bindings name.
struct HostServices {
  static FakeEngineHost& host() { return *g_host.load(); }

  static int32_t build(uint32_t service, EngineRequestBlock* block, uint32_t op, void* pos, void* data,
                       uint32_t* dataLenPtr, uint32_t dataLen, void* key, uint32_t* keyLenPtr, uint32_t keyLen,
                       int32_t keyNo, const uint8_t* clientId16) {
    HostCall call;
    call.service = service;
    call.op = op;
    call.keyNumber = keyNo;
    call.dataLen = dataLen;
    call.dataLenPointed = dataLenPtr != nullptr;
    call.data = bytes(data, dataLen);
    call.key = bytes(key, key ? keyLen : 0);
    if (pos) std::memcpy(call.posBlock.data(), pos, call.posBlock.size());
    call.posBlockAddress = pos;
    call.dataAddress = data;
    if (clientId16) std::memcpy(call.clientId.data(), clientId16, call.clientId.size());
    call.client = block ? block->client : nullptr;
    FakeEngineHost& self = host();
    // The script sees the call before it is recorded, and runs without the lock, so it may query
    // the host's records itself.
    const int32_t result = self.build ? self.build(call) : 0;
    self.record(std::move(call));
    // A failed build leaves the block untouched, though its call is already in the records.
    if (result != 0) return result;
    if (block == nullptr || clientId16 == nullptr) return 1;
    // The pointer itself goes into the block, not a copy of the 16 bytes, so the client record
    // must live as long as the block is used.
    void* client = service == vcde::hook::HOOK_BUILD_CLIENT_REQUEST && block->client != nullptr
                       ? block->client
                       : const_cast<uint8_t*>(clientId16);
    block->tag = vcde::hook::kRequestBlockTag;
    block->op = op;
    block->posBlock = static_cast<uint8_t*>(pos);
    block->data = static_cast<uint8_t*>(data);
    // The block keeps the caller's length word by address, so a later run can write the resulting
    // length back through it; the buffer size below is the fixed value argument.
    block->dataLen = dataLenPtr;
    block->dataBufSize = dataLen;
    block->keyBufSize = key ? keyLen : 0;
    block->key = static_cast<uint8_t*>(key);
    block->keyLen = keyLenPtr;
    block->keyNumber = keyNo;
    block->status = 0;
    block->flags = service == vcde::hook::HOOK_BUILD_REQUEST ? vcde::hook::kBuiltByEngine
                                                             : vcde::hook::kBuiltForClient;
    block->client = client;
    block->reserved = 0;
    return 0;
  }
  static int32_t buildRequest(EngineRequestBlock* b, uint32_t op, void* pos, void* data, uint32_t* dataLenPtr,
                              uint32_t dataLen, void* key, uint32_t* keyLenPtr, uint32_t keyLen, int32_t keyNo,
                              const uint8_t* clientId16) {
    return build(vcde::hook::HOOK_BUILD_REQUEST, b, op, pos, data, dataLenPtr, dataLen, key, keyLenPtr, keyLen,
                 keyNo, clientId16);
  }
  static int32_t buildClientRequest(EngineRequestBlock* b, uint32_t op, void* pos, void* data,
                                    uint32_t* dataLenPtr, uint32_t dataLen, void* key, uint32_t* keyLenPtr,
                                    uint32_t keyLen, int32_t keyNo, const uint8_t* clientId16) {
    return build(vcde::hook::HOOK_BUILD_CLIENT_REQUEST, b, op, pos, data, dataLenPtr, dataLen, key, keyLenPtr,
                 keyLen, keyNo, clientId16);
  }

  static uint16_t run(uint32_t service, const FakeEngineHost::RunScript& script, EngineRequestBlock* block) {
    // Recorded before the script runs, so the record shows the block as it was handed in, even if
    // the script changes its length or data.
    host().record(runCall(service, block));
    const uint16_t status = script ? script(block) : 0;
    // The status goes both into the block and back as the result, so a caller can read either.
    block->status = status;
    return status;
  }
  static uint16_t passRequest(EngineRequestBlock* block) {
    return run(vcde::hook::HOOK_PASS_REQUEST, host().pass, block);
  }
  static uint16_t executeRequest(EngineRequestBlock* block) {
    return run(vcde::hook::HOOK_EXECUTE_REQUEST, host().execute, block);
  }

  static int32_t releaseRequest(EngineRequestBlock* block) {
    host().record(runCall(vcde::hook::HOOK_RELEASE_REQUEST, block));
    // Only the flags are cleared; the block's pointers and status stay as they were.
    block->flags = 0;
    return 0;
  }

  static int32_t registerCallback(vcde::hook::HookCallback callback) {
    FakeEngineHost& self = host();
    // The lock is taken here so that the record and callback_ change together. record() must not
    // be called under it, as it would lock the same non-recursive mutex again.
    std::lock_guard guard(self.lock_);
    self.calls_.push_back(serviceCall(vcde::hook::HOOK_REGISTER_CALLBACK));
    self.callback_ = callback;
    return 0;
  }
  static int32_t unregisterCallback(vcde::hook::HookCallback callback) {
    FakeEngineHost& self = host();
    std::lock_guard guard(self.lock_);
    self.calls_.push_back(serviceCall(vcde::hook::HOOK_UNREGISTER_CALLBACK));
    // Unregistering some other callback is recorded and answers 0, but leaves the current one in
    // place.
    if (self.callback_ == callback) self.callback_ = nullptr;
    return 0;
  }

  static int32_t startupQuery(int32_t one, uint32_t* out) {
    FakeEngineHost& self = host();
    self.record(serviceCall(vcde::hook::HOOK_STARTUP_QUERY));
    return self.startupQuery ? self.startupQuery(one, out) : 0;
  }

  static int32_t getCodePage(const EngineRequestBlock* block, uint32_t* codePage) {
    FakeEngineHost& self = host();
    self.record(runCall(vcde::hook::HOOK_GET_CODE_PAGE, block));
    // A script takes over the whole answer, including writing `codePage`.
    if (self.codePage) return self.codePage(block, codePage);
    *codePage = 8;
    return 0;
  }
};

FakeEngineHost::FakeEngineHost() {
  // The host is published before the bindings, so a service reached through them finds a host; the
  // destructor undoes this in the opposite order.
  g_host.store(this);
  g_engineStartupQuery = &HostServices::startupQuery;
  g_enginePassRequest = &HostServices::passRequest;
  g_engineRegisterCallback = &HostServices::registerCallback;
  g_engineUnregisterCallback = &HostServices::unregisterCallback;
  g_engineExecuteRequest = &HostServices::executeRequest;
  g_engineBuildRequest = &HostServices::buildRequest;
  g_engineBuildClientRequest = &HostServices::buildClientRequest;
  g_engineReleaseRequest = &HostServices::releaseRequest;
  g_engineGetCodePage = &HostServices::getCodePage;
}

FakeEngineHost::~FakeEngineHost() {
  g_engineStartupQuery = nullptr;
  g_enginePassRequest = nullptr;
  g_engineRegisterCallback = nullptr;
  g_engineUnregisterCallback = nullptr;
  g_engineExecuteRequest = nullptr;
  g_engineBuildRequest = nullptr;
  g_engineBuildClientRequest = nullptr;
  g_engineReleaseRequest = nullptr;
  g_engineGetCodePage = nullptr;
  g_host.store(nullptr);
}

void FakeEngineHost::forwardToEngine() {
  // The block's client context is the 16-byte identity; the record's header stays
  // zero, as the engine does not read it.
  auto forward = [](EngineRequestBlock* block) -> uint16_t {
    uint8_t record[32] = {};
    // The identity fills bytes 16 to 31 of the record; with a null client context that half stays
    // zero as well.
    if (void* client = block->client) std::memcpy(record + 16, client, 16);
    return vcdeID(block->op, block->posBlock, block->data, block->dataLen, block->dataBufSize, block->key,
                  block->keyLen, block->keyBufSize, block->keyNumber, record);
  };
  // Replaces whatever pass and execute scripts were set before; calls are still recorded, because
  // run() does that before it calls the script.
  pass = forward;
  execute = forward;
}

std::vector<vcde::hook::HookItem> FakeEngineHost::items() const {
  using namespace vcde::hook;
  // The functions travel as untyped pointers, so the receiver must cast each back to the signature
  // that belongs to its service id.
  return {
      {HOOK_BUILD_REQUEST, reinterpret_cast<void*>(&HostServices::buildRequest)},
      {HOOK_RELEASE_REQUEST, reinterpret_cast<void*>(&HostServices::releaseRequest)},
      {HOOK_PASS_REQUEST, reinterpret_cast<void*>(&HostServices::passRequest)},
      {HOOK_EXECUTE_REQUEST, reinterpret_cast<void*>(&HostServices::executeRequest)},
      {HOOK_REGISTER_CALLBACK, reinterpret_cast<void*>(&HostServices::registerCallback)},
      {HOOK_UNREGISTER_CALLBACK, reinterpret_cast<void*>(&HostServices::unregisterCallback)},
      {HOOK_STARTUP_QUERY, reinterpret_cast<void*>(&HostServices::startupQuery)},
      {HOOK_GET_CODE_PAGE, reinterpret_cast<void*>(&HostServices::getCodePage)},
      {HOOK_BUILD_CLIENT_REQUEST, reinterpret_cast<void*>(&HostServices::buildClientRequest)},
  };
}

vcde::hook::HookCallback FakeEngineHost::callback() const {
  std::lock_guard guard(lock_);
  return callback_;
}

// Answers a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<HostCall> FakeEngineHost::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<HostCall> FakeEngineHost::calls(uint32_t service) const {
  std::lock_guard guard(lock_);
  std::vector<HostCall> found;
  for (const HostCall& call : calls_)
    if (call.service == service) found.push_back(call);
  return found;
}

void FakeEngineHost::clearCalls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}

// Takes the call by value, so its buffers are copied before the lock is taken and are only moved
// in under it.
void FakeEngineHost::record(HostCall call) {
  std::lock_guard guard(lock_);
  calls_.push_back(std::move(call));
}

// The block points into this object's own members, which is why the class cannot be copied. The
// data length is given apart from the buffer: 100 bytes of `data` with a `dataLen` of 4 describe a
// 100-byte buffer with 4 bytes in use.
InterceptedRequest::InterceptedRequest(uint32_t op, int32_t keyNumber, std::vector<uint8_t> data, uint32_t dataLen,
                                       const ClientId& client)
    : data_(std::move(data)), dataLen_(dataLen), client_(client) {
  block_.tag = vcde::hook::kRequestBlockTag;
  block_.op = op;
  block_.posBlock = posBlock_.data();
  block_.data = data_.data();
  // The block shares dataLen_, so a length written through the block is what dataLen() answers
  // afterwards.
  block_.dataLen = &dataLen_;
  block_.dataBufSize = uint32_t(data_.size());
  block_.keyBufSize = uint32_t(key_.size());
  block_.key = key_.data();
  // The key length starts at 0 although the buffer has 255 bytes, so a recorded run shows an empty
  // key until something sets the length.
  block_.keyLen = &keyLen_;
  block_.keyNumber = keyNumber;
  block_.client = client_.data();
}

const ClientId& InterceptedRequest::testClientId() {
  // Static, so the returned reference stays valid; each InterceptedRequest still copies it into
  // its own client_.
  static const ClientId id = {'F', 'A', 'K', 'E', 'H', 'O', 'S', 'T', 0, 0, 0, 0, 'T', 'C', 0, 1};
  return id;
}

}  // namespace sweh::testing
