// VcdeEngineState: the engine-wide fields the request path reads. One record per engine;
// start-up writes it before requests run, the dispatcher's counters are updated under
// the dispatcher's own rules.
#pragma once

#include <cstdint>

struct VcdeEngineState {
  static constexpr int kOperationCount = 100;

  uint8_t started;
  uint8_t startFailed;
  uint32_t requestCounters[kOperationCount];
  uint8_t engineIdentity[12];  // bytes 0-11 of engine-made client identities
  uint64_t lastRequestTime;    // engine clock, ms
  uint32_t lockWaitTime;       // setting 1307, ms
  uint8_t versionFlags[2];     // settings 1450, 1451
  uint32_t clientHashSize;
  uint32_t deadlockDepthLimit;
  uint32_t fileNameHashSize;
  uint32_t clientCount;
  uint32_t sessionClientCount;
};
