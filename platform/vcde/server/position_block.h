// PositionBlock: the engine's marks in a client's 128-byte position block.
//
// Bytes 0-3 "VQPB", 4-7 the session serial, 8-15 the cursor id, 16-23 the file id;
// the rest is left zero. A request finds its cursor by this content alone (never by
// the block's address), so a copy of the block reaches the same cursor. Plain
// functions: thread-safe, never block.
#pragma once

#include <cstdint>
#include <span>

namespace vcde::server {

struct PositionMarks {
  uint32_t sessionSerial = 0;
  uint64_t cursorId = 0;
  uint64_t fileId = 0;
};

// Fills the block (128 bytes) with the marks and zeros.
void writePositionBlock(std::span<uint8_t, 128> block, const PositionMarks& marks);
// Reads the marks; false when the block does not carry the magic.
bool readPositionBlock(std::span<const uint8_t, 128> block, PositionMarks* marks);

}  // namespace vcde::server
