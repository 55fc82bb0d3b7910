/*
 * Packs the marks that lead a request back to its cursor into the client's block and unpacks them
 * again; both functions share the magic and the offsets 4, 8 and 16, so a layout change must be
 * made in both.
 */
#include "platform/vcde/server/position_block.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {
constexpr char kMagic[4] = {'V', 'Q', 'P', 'B'};
}

void writePositionBlock(std::span<uint8_t, 128> block, const PositionMarks& marks) {
  std::fill(block.begin(), block.end(), uint8_t(0));
  std::memcpy(block.data(), kMagic, sizeof kMagic);
  wire::putU32(block.data() + 4, marks.sessionSerial);
  wire::putU64(block.data() + 8, marks.cursorId);
  wire::putU64(block.data() + 16, marks.fileId);
}

bool readPositionBlock(std::span<const uint8_t, 128> block, PositionMarks* marks) {
  // On a wrong magic the caller's marks stay as they were.
  if (std::memcmp(block.data(), kMagic, sizeof kMagic) != 0) return false;
  marks->sessionSerial = wire::getU32(block.data() + 4);
  marks->cursorId = wire::getU64(block.data() + 8);
  marks->fileId = wire::getU64(block.data() + 16);
  return true;
}

}  // namespace vcde::server
