// EngineRequest: the engine's own copy of one record-manager request while it runs.
//
// Built from a received kind-1 frame: the position block, a data buffer of
// max(data buffer size, data length in) bytes and a key buffer of at least 255 bytes,
// so an operation writes into buffers of the sizes the caller declared, and the reply
// sends back what the operation left there. Sizes beyond what a request can carry are
// cut to the engine's limits. A plain value type: one connection thread owns it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/vcde/wire/record_reply.h"
#include "platform/vcde/wire/record_request.h"

namespace vcde::server {

struct EngineRequest {
  // The largest data and key buffers the engine works with: a long variable-length
  // record (the attribute loader reads 123,542 bytes at once) and the record
  // manager's key buffer.
  static constexpr uint32_t kMaxDataBuffer = wire::kMaxDataLength;
  static constexpr uint32_t kMaxKeyBuffer = 255;

  uint32_t op = 0;          // the operation with its lock bias
  int32_t keyNumber = 0;    // as a signed byte: 255 and -1 are the same key
  std::array<uint8_t, wire::kPositionBlockSize> positionBlock{};
  std::array<uint8_t, wire::kClientRecordSize> clientRecord{};
  std::vector<uint8_t> data;  // the data buffer
  uint32_t dataLength = 0;    // in, then out
  uint32_t dataBufferSize = 0;  // the room an answer may fill (at most data.size())
  std::vector<uint8_t> key;   // the key buffer
  uint32_t keyLength = 0;     // in, then out
  uint32_t keyBufferSize = 0;   // the room a key answer may fill (at most key.size())
  // Set by an extended read whose descriptor is refused: its validation code, for the
  // trace. Never sent.
  uint16_t extendedReadCode = 0;

  // The client's identity: the last 16 bytes of its client record, which name its
  // session together with the peer's process.
  std::array<uint8_t, 16> clientIdentity() const {
    std::array<uint8_t, 16> id;
    std::copy(clientRecord.end() - id.size(), clientRecord.end(), id.begin());
    return id;
  }

  static EngineRequest fromWire(const wire::RecordRequest& request);
  wire::RecordReply toReply(uint16_t status) const;
};

}  // namespace vcde::server
