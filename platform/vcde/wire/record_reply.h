// RecordReply: the engine's answer to a record-manager request (reply to kind 1).
//
// Carries the status, the data and key lengths out, the position block and the
// transaction word, then the data bytes and key bytes that go back to the caller's
// buffers. The data length out is the number of data bytes sent (the engine never
// reports more than its buffer holds). The key bytes are the rest of the frame: at most
// the engine's key buffer, so they may be fewer than the key length out when a caller's
// over-long key length comes back as it went. A plain value type: no locking, never
// blocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vcde/wire/frame.h"

namespace vcde::wire {

struct RecordReply {
  uint16_t status = 0;
  uint32_t keyLength = 0;  // key length out
  std::array<uint8_t, kPositionBlockSize> positionBlock{};
  uint32_t transactionWord = 0;
  std::vector<uint8_t> data;  // the bytes for the caller's data buffer; data length out = size
  std::vector<uint8_t> key;   // the bytes for the caller's key buffer

  std::vector<uint8_t> encode() const;

  // Reads a whole reply frame. False when it is not a reply or its lengths disagree
  // with its size.
  static bool decode(std::span<const uint8_t> frame, RecordReply* out);
};

}  // namespace vcde::wire
