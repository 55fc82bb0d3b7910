// The engine's identity: bytes 0-11 of the client identities the dispatcher makes for
// callers that bring none. It starts with FE CE, so it is never the network form
// (FF FF FF FF 00) nor the all-FF wildcard of the stop.
#pragma once

#include <cstdint>

// FE CE, the process id, then the low 32 bits of the engine clock at start.
void VcdeMakeEngineIdentity(uint8_t identity[12], uint32_t processId, uint64_t clockAtStart);
// An engine-made client identity: the engine's bytes, the tag "BE", the thread id's low
// half at 14-15 and its high half over bytes 10-11.
void VcdeMakeClientIdentity(const uint8_t engineIdentity[12], uint32_t threadId, uint8_t identity[16]);
