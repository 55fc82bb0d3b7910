// FakeEngineHost: the engine's nine services inside the test process. While one lives,
// the handler's service bindings name C functions that forward to the host's scripts
// and record every call; the destructor empties the bindings again. A build fills the
// block as the engine would unless its script fails it: a 0x8100 block's client
// context is its client record argument (the handler's are process-wide), a 0x8112
// block keeps the one its copy brought (its record argument when that is null).
//
// forwardToEngine() scripts PASS and EXECUTE to hand each block to a running engine
// stand-in through vcdeID of libw64vcif.so, with the block's client context as the
// identity of the client record, so that the handler's requests reach real files
// while the engine loads no hook.
//
// One host at a time. The scripts are set in the test's thread before the handler runs;
// the services and the records may then be used from several threads (the records
// under a lock). Nothing blocks but the scripts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/vcde/hook_abi.h"

namespace sweh::testing {

// A 16-byte client identification record.
using ClientId = std::array<uint8_t, 16>;

// One call of a service, as the host saw it when it was called.
struct HostCall {
  uint32_t service = 0;  // the service id
  uint32_t op = 0;
  int32_t keyNumber = 0;
  std::vector<uint8_t> data;  // the data length's bytes of the data buffer
  std::vector<uint8_t> key;   // the key length's bytes of the key buffer
  uint32_t dataLen = 0;       // builds: the value argument; runs: the in/out word
  bool dataLenPointed = false;  // the block or build had a data length word
  uint32_t dataBufSize = 0;   // runs only: the block's field
  std::array<uint8_t, vcde::hook::kPositionBlockSize> posBlock{};
  const void* posBlockAddress = nullptr;
  const void* dataAddress = nullptr;
  ClientId clientId{};  // builds: the client record argument
  const void* client = nullptr;  // runs: the block's client context
};

// An intercepted client request as the engine hands it to the callback: the block and
// the buffers it points at, with the test client's identity as its client context.
class InterceptedRequest {
 public:
  InterceptedRequest(uint32_t op, int32_t keyNumber, std::vector<uint8_t> data, uint32_t dataLen,
                     const ClientId& client = testClientId());
  InterceptedRequest(const InterceptedRequest&) = delete;
  InterceptedRequest& operator=(const InterceptedRequest&) = delete;

  vcde::hook::EngineRequestBlock* block() { return &block_; }
  std::vector<uint8_t>& data() { return data_; }
  uint32_t dataLen() const { return dataLen_; }
  uint8_t* posBlock() { return posBlock_.data(); }

  // The identity tests use as the intercepted requests' client.
  static const ClientId& testClientId();

 private:
  std::array<uint8_t, vcde::hook::kPositionBlockSize> posBlock_{};
  std::vector<uint8_t> data_;
  uint32_t dataLen_;
  std::array<uint8_t, 255> key_{};
  uint32_t keyLen_ = 0;
  ClientId client_;
  vcde::hook::EngineRequestBlock block_{};
};

class FakeEngineHost {
 public:
  using RunScript = std::function<uint16_t(vcde::hook::EngineRequestBlock*)>;
  // Answers the build's result; the host fills the block only when it is 0.
  using BuildScript = std::function<int32_t(const HostCall&)>;
  using CodePageScript = std::function<int32_t(const vcde::hook::EngineRequestBlock*, uint32_t*)>;
  using StartupScript = std::function<int32_t(int32_t, uint32_t*)>;

  FakeEngineHost();
  ~FakeEngineHost();
  FakeEngineHost(const FakeEngineHost&) = delete;
  FakeEngineHost& operator=(const FakeEngineHost&) = delete;

  // Defaults: every run answers 0 and changes nothing, builds succeed, the code page
  // is 8, the start-up query answers 0.
  RunScript pass;
  RunScript execute;
  BuildScript build;
  CodePageScript codePage;
  StartupScript startupQuery;

  // PASS and EXECUTE go to the engine stand-in whose socket VCDE_SOCKET names.
  void forwardToEngine();

  // The services' items as the engine hands them to hookStartup.
  std::vector<vcde::hook::HookItem> items() const;
  // The callback registered last and not unregistered since, or null.
  vcde::hook::HookCallback callback() const;

  // Every call so far, in order; those of one service.
  std::vector<HostCall> calls() const;
  std::vector<HostCall> calls(uint32_t service) const;
  size_t count(uint32_t service) const { return calls(service).size(); }
  void clearCalls();

 private:
  friend struct HostServices;
  void record(HostCall call);

  mutable std::mutex lock_;
  std::vector<HostCall> calls_;
  vcde::hook::HookCallback callback_ = nullptr;
};

}  // namespace sweh::testing
