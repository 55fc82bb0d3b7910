// Fuzz entry for the blocks cache sessions transact: the input is an NL_TRANSACT
// payload, decoded as the engine decodes it, and its block runs through the
// classification and every server request's parsing in a cache session that holds a
// cursor on each of two small rendered files: g1 (format 0x95, pages of 1,024 bytes;
// file id 1, server cursor 1) and g2, whose key 1 has linked duplicates (0x70, 512;
// file id 2, server cursor 2). Paths name files of the
// scratch root only. Only statuses and reply bytes may come out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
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
    session = cache.find(kPid, cache.open(kPid, {}));
    using store::testing::keySegment;
    const auto id = keySegment(1, 4, store::kKeyTypeUnsignedBinary);
    const auto letters = keySegment(5, 4, store::kKeyTypeString);
    // Both rendered: g1 in the format whose pages may go compressed, g2 as G1 is.
    fill("C:\\data\\g1.dat", 0x95, store::testing::makeSpec(8, 1024, {{id}}));
    fill("C:\\data\\g2.dat", 0x70, store::testing::makeSpec(8, 512, {{id}, {letters}}, {false, true}));
  }

  // Ten records {id, four letters A or B}, then a server cursor of the zero identity
  // (sub-code 6).
  void fill(const std::string& path, uint8_t version, store::FileSpec spec) {
    spec.version = version;
    call(14, -1, {}, spec.serialise(), 0, nameOf(path));
    Block pos = call(0, 0, {}, {}, 0, nameOf(path)).positionBlock;
    for (uint32_t id = 1; id <= 10; ++id) {
      uint8_t letter = id % 2 ? 'A' : 'B';
      std::vector<uint8_t> record = {uint8_t(id), 0, 0, 0, letter, letter, letter, letter};
      call(2, 0, pos, record, 0, {});
    }
    std::vector<uint8_t> block(76 + 5 + path.size() + 1);
    wire::putU16(block.data(), uint16_t(block.size()));
    wire::putU32(block.data() + 6, 40);
    wire::putU16(block.data() + 40, 1);
    wire::putU16(block.data() + 42, 0x5043);
    wire::putU32(block.data() + 44, uint32_t(36 + 5 + path.size() + 1));
    wire::putU32(block.data() + 48, 6);
    wire::putU32(block.data() + 60, 76);
    std::memcpy(block.data() + 81, path.c_str(), path.size() + 1);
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
