// RecordRequest: a record-manager request (frame kind 1) as both ends see it.
//
// The sending side fills the fields and encodes a whole frame; the engine decodes a
// received frame, checking that the frame holds exactly the fixed part, the data bytes
// and the key bytes its own fields announce. A plain value type: no locking, never
// blocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vcde/wire/frame.h"

namespace vcde::wire {

struct RecordRequest {
  uint32_t op = 0;
  int32_t keyNumber = 0;
  uint32_t dataBufferSize = 0;
  uint32_t keyLength = 0;  // the caller's key length in (may exceed the bytes sent)
  uint32_t keyBufferSize = 0;
  std::array<uint8_t, kPositionBlockSize> positionBlock{};
  std::array<uint8_t, kClientRecordSize> clientRecord{};
  std::vector<uint8_t> data;  // data length in = data.size()
  std::vector<uint8_t> key;   // min(keyLength, keyBufferSize) bytes

  // The whole frame, header included.
  std::vector<uint8_t> encode() const;
  // Size of the frame encode() makes, without making it.
  size_t encodedSize() const;

  // Reads a whole kind-1 frame (as receiveFrame returns it, header checked by the
  // caller). False when its lengths disagree with the frame's size.
  static bool decode(std::span<const uint8_t> frame, RecordRequest* out);
};

}  // namespace vcde::wire
