/*
 * Writes identities byte by byte, with numbers low byte first, so that the result does not depend
 * on the machine's byte order.
 */
#include "clcache/clients/engine_identity.h"

#include <cstring>

namespace {
void putU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}
}  // namespace

void VcdeMakeEngineIdentity(uint8_t identity[12], uint32_t processId, uint64_t clockAtStart) {
  identity[0] = 0xFE;
  identity[1] = 0xCE;
  putU32(identity + 2, processId);
  putU32(identity + 6, uint32_t(clockAtStart));
  identity[10] = identity[11] = 0;
}

void VcdeMakeClientIdentity(const uint8_t engineIdentity[12], uint32_t threadId, uint8_t identity[16]) {
  std::memcpy(identity, engineIdentity, 12);
  identity[12] = 'B';
  identity[13] = 'E';
  identity[14] = uint8_t(threadId);
  identity[15] = uint8_t(threadId >> 8);
  // Must follow the copy, which fills these two bytes from the engine's identity. Thread id
  // 0x00012345 gives 45 23 at 14 and 01 00 here.
  identity[10] = uint8_t(threadId >> 16);
  identity[11] = uint8_t(threadId >> 24);
}
