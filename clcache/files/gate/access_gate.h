// The access gate of an open file: requests pass it shared or exclusively. A waiting
// exclusive request lets at most 100 further shared departures pass, then takes the
// gate and waits for the shared holders left to drain; new shared requests wait while
// an exclusive holder exists. The gate's owner passes its own enters at once, each
// counted as one more exclusive hold. All fields change while the file is held.
#pragma once

#include <cstdint>

#include "clcache/files/gate/client_waits.h"

struct VcdeAccessGate {
  static constexpr uint32_t kReaderAllowance = 100;

  VcdeClient* owner = nullptr;
  uint16_t exclusiveCount = 0;
  uint16_t sharedCount = 0;
  uint32_t readerAllowance = 0;
  bool drain = false;
  VcdeClient* exclusiveWaiters = nullptr;
  VcdeClient* sharedWaiters = nullptr;
  VcdeClient* blockers = nullptr;  // clients whose blocked-by link is the owner
  bool wakeSharedMark = false;
  uint8_t exclusiveFileState = 0;  // nonzero: a file-level state bypasses the gate
  uint8_t lastMode = 0;            // 1 shared, 2 exclusive
};

// 0, or 0xFFBD for an unbound request that would deadlock. Mode 2 exclusive, otherwise
// shared. The file is held on entry and on return.
uint16_t VcdeEnterGate(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, VcdeAccessGate& gate,
                       int mode);
void VcdeLeaveGate(VcdeClients& clients, VcdeRequestFrame& frame, VcdeAccessGate& gate);
