// Test helper: the blocks a cache session sends to forward a record request of its own
// clients, built byte by byte as the cache lays them out. Header-only, pure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcde/wire/frame.h"

namespace vcde::server::testing {

// A forwarded get equal in the newer layout: the parameter block at 32, the key buffer
// at 88, the data buffer after it, the link and the trailer behind them.
inline std::vector<uint8_t> forwardedGet(uint32_t serverCursor, uint32_t id, uint32_t trailerLength = 36,
                                  uint32_t dataBufferSize = 8, uint32_t op = 5) {
  constexpr uint32_t kP = 32, kKeyAt = 88, kDataAt = 92;
  uint32_t linkAt = kDataAt + dataBufferSize, trailerAt = linkAt + 8;
  std::vector<uint8_t> b(trailerAt + trailerLength, 0);
  wire::putU16(b.data() + 2, 0x004E);
  wire::putU32(b.data() + 6, linkAt);
  b[15] = 11;
  b[31] = 1;
  wire::putU16(b.data() + kP, 0x0700);
  wire::putU32(b.data() + kP + 4, op);
  wire::putU32(b.data() + kP + 8, kDataAt);
  wire::putU32(b.data() + kP + 16, dataBufferSize);
  wire::putU32(b.data() + kP + 20, kKeyAt);
  wire::putU32(b.data() + kP + 24, 4);
  wire::putU32(b.data() + kP + 28, 4);
  wire::putU32(b.data() + kKeyAt, id);
  wire::putU32(b.data() + linkAt, trailerAt);
  wire::putU32(b.data() + linkAt + 4, kP);
  wire::putU16(b.data() + trailerAt, 1);
  wire::putU16(b.data() + trailerAt + 2, 0x5043);
  wire::putU32(b.data() + trailerAt + 4, trailerLength);
  wire::putU32(b.data() + trailerAt + 12, serverCursor);
  wire::putU16(b.data(), uint16_t(b.size()));
  return b;
}

}  // namespace vcde::server::testing
