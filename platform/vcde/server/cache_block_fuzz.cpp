// Fuzz entry for the blocks cache sessions transact: the input is an NL_TRANSACT
// payload, decoded as the engine decodes it, and its block runs through the
// classification and every server request's parsing in a cache session that holds a
// cursor on a small file (file id 1, server cursor 1). Paths name files of the
// scratch root only. Only statuses and reply bytes may come out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/server_requests.h"
#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace {

using namespace vcde;

using server::testing::nameOf;

constexpr pid_t kPid = 4242;

struct Scratch : server::testing::ScratchDispatcher {
  server::InvalidationDelivery delivery{files};
  server::CacheSessions cache{sessions, delivery};
  std::shared_ptr<server::CacheSession> session;

  Scratch() {
    store::FileSpec spec = store::testing::makeSpec(8, 512, {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)}});
    spec.version = 0x95;
    call(14, -1, {}, spec.serialise(), 0, nameOf("C:\\data\\g1.dat"));
    Block pos = call(0, 0, {}, {}, 0, nameOf("C:\\data\\g1.dat")).positionBlock;
    for (uint32_t id = 1; id <= 10; ++id) {
      std::vector<uint8_t> record = {uint8_t(id), 0, 0, 0, 'A', 'A', 'A', 'A'};
      call(2, 0, pos, record, 0, {});
    }
    session = cache.find(kPid, cache.open(kPid, {}));
    // Sub-code 6 of the file for the zero identity: server cursor 1 on file 1.
    std::vector<uint8_t> block(76 + 5 + 15);
    wire::putU16(block.data(), uint16_t(block.size()));
    wire::putU32(block.data() + 6, 40);
    wire::putU16(block.data() + 40, 1);
    wire::putU16(block.data() + 42, 0x5043);
    wire::putU32(block.data() + 44, 36 + 5 + 15);
    wire::putU32(block.data() + 48, 6);
    wire::putU32(block.data() + 60, 76);
    std::memcpy(block.data() + 81, "C:\\data\\g1.dat", 15);
    run(block, 65536);
  }

  void run(std::vector<uint8_t>& block, uint32_t capacity) {
    server::runTransactedBlock({cache, dispatcher, sessions, kPid}, session, block, capacity);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratchEngine;  // its root goes when the process ends
  wire::NlTransactRequest request;
  if (!wire::NlTransactRequest::decode(std::span<const uint8_t>(data, size), &request)) return 0;
  uint32_t capacity = std::min(request.capacity, wire::kMaxBlockLength);
  if (request.block.size() < wire::kMinBlockLength || request.block.size() > capacity) return 0;
  std::vector<uint8_t> block(request.block.begin(), request.block.end());
  scratchEngine.run(block, capacity);
  if (block.size() > capacity) __builtin_trap();
  return 0;
}
