// Fuzz entry for extended-read descriptors as they reach the engine: byte 0 picks the
// operation (36-39, bits 0-1), whether the cursor goes to the first record first (bit
// 2) and the key walked (bit 3: key 1, else key 0), byte 1 the data-buffer room (times
// 64), the rest is the data buffer, run through the dispatcher on a scratch root
// against a small file: 24 records of 16 bytes, a unique integer key and a key with
// duplicates under the file's collating sequence. A refusal must leave the data
// buffer and its length as they were; any other answer a reply that parses and fits
// its room (FB: a record that fits).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/vcde/server/testing/extended_descriptor_maker.h"
#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace {

using namespace vcde;

constexpr uint16_t kLength = 16;
const char kPath[] = "C:\\data\\filter.dat";

using server::testing::nameOf;

struct Scratch : server::testing::ScratchDispatcher {
  Block cursor{};

  Scratch() {
    store::KeySegment letter = store::testing::bytewiseSegment(3, 1);
    letter.flags = store::kSegmentAlternateSequence;
    store::FileSpec spec = store::testing::makeSpec(
        kLength, 512, {{store::testing::keySegment(1, 2, store::kKeyTypeUnsignedBinary)}, {letter}}, {false, true});
    spec.collatingSequence.assign(store::FileSpec::kCollatingSequenceBytes, 0);
    spec.collatingSequence[0] = store::FileSpec::kCollatingSequenceSignature;
    for (int c = 0; c < 256; ++c) spec.collatingSequence[9 + c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
    call(14, -1, spec.serialise(), 0);
    cursor = call(0, 0, {}, 0).positionBlock;
    for (uint16_t id = 0; id < 24; ++id) {
      std::vector<uint8_t> record(kLength, uint8_t(id * 7));
      wire::putU16(record.data(), id);
      record[2] = uint8_t("AbBcCd"[id % 6]);
      call(2, 0, record, kLength);
    }
  }

  server::EngineRequest call(uint32_t op, int32_t key, std::vector<uint8_t> data, uint32_t room,
                             uint16_t* status = nullptr) {
    return ScratchDispatcher::call(op, key, cursor, std::move(data), room, nameOf(kPath), status);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratchEngine;  // its root goes when the process ends
  Scratch& scratch = scratchEngine;
  if (size < 2) return 0;
  uint32_t op = 36 + (data[0] & 3);
  int32_t key = (data[0] & 8) ? 1 : 0;
  if (data[0] & 4) scratch.call(12, key, {}, kLength);
  std::vector<uint8_t> body(data + 2, data + size);
  uint32_t room = uint32_t(data[1]) * 64;
  uint16_t status = 0;
  server::EngineRequest answer = scratch.call(op, key, body, room, &status);
  std::vector<uint8_t> out(answer.data.begin(), answer.data.begin() + std::min<size_t>(answer.dataLength, answer.data.size()));
  if (status == 62 || status == 136) {
    if (answer.dataLength != body.size() || !std::equal(body.begin(), body.end(), answer.data.begin())) std::abort();
    return 0;
  }
  if (answer.dataLength > answer.dataBufferSize) std::abort();
  // Descriptors that were taken: the reply parses (FB: the record alone).
  bool taken = body.size() >= 8 && !(body[2] == 'F' && body[3] == 'B') && (status == 0 || status == 9 || status == 22 ||
                                                                           status == 60 || status == 64 || status == 65);
  if (taken && (out.size() < 2 || (wire::getU16(out.data()) > 0 && server::testing::replyRecords(out).empty()))) {
    std::abort();
  }
  return 0;
}
