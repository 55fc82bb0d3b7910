// Fuzz entry for chunk descriptors as they reach the engine: byte 0 picks a read (op
// 23) or a write or truncate (op 53), both with key -2, byte 1 the data-buffer room
// (times 64), the rest is the data buffer, run through the dispatcher on a scratch
// root against a variable-length record with a unique key that a cursor stands on.
// After each write the record is cut back to its fixed part, so the file stays
// small. Only statuses may come out; a read never answers more than its room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace {

using namespace vcde;

constexpr uint16_t kFixed = 16;

using server::testing::nameOf;

// The scratch engine with a cursor on a variable-length record of a file with one
// unique key; call() sends every request through that cursor.
struct Scratch : server::testing::ScratchDispatcher {
  Block cursor{};

  Scratch() {
    store::FileSpec spec =
        store::testing::makeSpec(kFixed, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}});
    spec.fileFlags = store::kFileVariableRecords;
    call(14, -1, spec.serialise(), 0);
    cursor = call(0, 0, {}, 0, nameOf("C:\\data\\long.dat")).positionBlock;
    for (uint8_t id = 0; id < 3; ++id) {
      std::vector<uint8_t> record(kFixed, id);
      call(2, 0, record, kFixed);
    }
  }

  server::EngineRequest call(uint32_t op, int32_t key, std::vector<uint8_t> data, uint32_t room,
                             std::vector<uint8_t> keyBytes = nameOf("C:\\data\\long.dat")) {
    return ScratchDispatcher::call(op, key, cursor, std::move(data), room, std::move(keyBytes));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratchEngine;  // its root goes when the process ends
  Scratch& scratch = scratchEngine;
  if (size < 2) return 0;
  std::vector<uint8_t> body(data + 2, data + size);
  uint32_t room = uint32_t(data[1]) * 64;
  if (data[0] % 2 == 0) {
    server::EngineRequest read = scratch.call(23, -2, body, room);
    if (read.dataLength > read.dataBufferSize) std::abort();
  } else {
    scratch.call(12, 0, {}, 64);  // a current record for the write
    scratch.call(53, -2, body, room);
    std::vector<uint8_t> cut(8, 0);
    wire::putU32(cut.data(), 0x80000004);
    wire::putU32(cut.data() + 4, kFixed);
    scratch.call(53, -2, cut, 8);
  }
  return 0;
}
