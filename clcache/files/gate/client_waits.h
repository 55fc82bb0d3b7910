// Client waits: every wait of a request for another client (a gate, a right, a record
// lock) links the client into the list of what it waits for and waits on its own
// event, after leaving its open file. Wait lists are circular through waitListNext and
// waitListPrevious, with the client's waitList naming the head link, so a client
// unlinks itself in constant time; a client is in at most one list.
//
// Blocked-by links (gate waits) and blocker lists change under the clients'
// waitingForMutex and, for the link itself, the list mutex, which the deadlock test
// holds while it follows a chain. Wait lists change only while the file is held.
#pragma once

#include <cstdint>

#include "clcache/clients/client_table.h"

// The open file as the waits see it: a wait leaves it and enters it again.
class VcdeGateFile {
 public:
  virtual ~VcdeGateFile() = default;
  virtual void leave() = 0;
  virtual void enter() = 0;
  virtual bool serverRouted() const { return false; }
  virtual bool fileLocked() const { return false; }  // under a file-level lock
};

// Wait types.
inline constexpr uint32_t kVcdeWaitSharedGate = 0, kVcdeWaitExclusiveGate = 1, kVcdeWaitOpenRight = 2,
                          kVcdeWaitRefreshRight = 4, kVcdeWaitRecordLock = 9;

void VcdeQueueWaiter(VcdeClient** list, VcdeClient* client, uint32_t waitType);  // at the tail
void VcdePushWaiter(VcdeClient** list, VcdeClient* client, uint32_t waitType);   // at the head
void VcdeUnlinkWaiter(VcdeClient* client);
// Unlinks waiters from the head; signals the first that is not released.
void VcdeWakeOne(VcdeClients& clients, VcdeClient** list, const VcdeClient* target);
// Signals the head waiter and hands it the rest of the list, which it wakes in turn.
void VcdeWakeAll(VcdeClients& clients, VcdeClient** list, const VcdeClient* target);
// Leaves the file, waits (WaitEvent::kInfinite for no limit), enters it again: 1 when
// the client was still linked (timed out; it is unlinked now), else 0.
int VcdeWaitOnEvent(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, uint32_t milliseconds);

int VcdeSetBlockedBy(VcdeClients& clients, VcdeClient* client, VcdeClient* owner);
int VcdeClearBlockedBy(VcdeClients& clients, VcdeClient* client);
void VcdeAddBlocker(VcdeClient** blockers, VcdeClient* client);
// Unlinks the client from the blocker list and clears its blocked-by link.
void VcdeRemoveBlocker(VcdeClients& clients, VcdeClient** blockers, VcdeClient* client);
void VcdeClearBlockers(VcdeClients& clients, VcdeClient** blockers);

// 0, or 0xFFBD when waiting for `owner` would close a cycle or exceed the depth.
uint16_t VcdeGateDeadlockTest(VcdeClients& clients, const VcdeClient* me, const VcdeClient* owner);
// 0, or 78 when the lock-target chain from `holder` reaches the frame's client.
uint16_t VcdeLockDeadlockTest(VcdeClients& clients, const VcdeRequestFrame& frame, const VcdeClient* holder);

// 77 with the client queued on `list` for `holder`, or 84 (85 under a file-level
// lock) when the request asked not to wait, waits are off or the wait has lasted the
// lock-wait time.
uint16_t VcdeAdmitLockWait(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, VcdeClient** list,
                           VcdeClient* holder, uint32_t waitType);
// After a 77: 1 to run the handler again, 0 to answer 77. A server-routed file whose
// client is not queued is retried at once, at most 16 times (`immediateRounds` counts
// them across the calls of one request); otherwise the client waits for the rest of
// the lock-wait time and the handler runs again either way.
int VcdeWaitAfterStatus77(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file,
                          uint32_t* immediateRounds);
