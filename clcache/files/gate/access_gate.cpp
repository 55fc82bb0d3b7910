/*
 * Admits requests to an open file as shared or exclusive holders and makes the others wait.
 * VcdeEnterGate lets the owner back in at once and sends other clients down a shared or an
 * exclusive path, which loops: test the counts, link the client into a wait list, leave the file
 * while waiting, test again. VcdeLeaveGate takes back one hold and wakes waiters when the counts
 * allow it. Blocked-by links change under waitingForMutex as well as the held file.
 */
#include "clcache/files/gate/access_gate.h"

#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"
#include "clcache/support/engine_helpers.h"
#include "clcache/support/wait_event.h"
#include "core/vq_sync.h"

namespace {
bool unbound(const VcdeRequestFrame& frame) { return (frame.requestFlags & 1) != 0; }

// An unbound request about to wait for the owner: 0xFFBD when that would deadlock,
// else the owner becomes its blocked-by.
uint16_t checkOwner(VcdeClients& clients, VcdeRequestFrame& frame, VcdeAccessGate& gate) {
  VcdeClient* me = frame.client;
  // One hold of the mutex covers both the test and the link, so two clients cannot both pass the
  // test and then close a cycle. VcdeSetBlockedBy returns 1 only for a new link, so a client that
  // loops through here again is not listed twice.
  VQMutexAcquire(clients.waitingForMutex);
  const uint16_t status = gate.owner == nullptr ? 0 : VcdeGateDeadlockTest(clients, me, gate.owner);
  if (status != 0) {
    VcdeRemoveBlocker(clients, &gate.blockers, me);
  } else if (gate.owner != nullptr && VcdeSetBlockedBy(clients, me, gate.owner) == 1) {
    VcdeAddBlocker(&gate.blockers, me);
  }
  VQMutexRelease(clients.waitingForMutex);
  return status;
}

void removeBlocker(VcdeClients& clients, VcdeAccessGate& gate, VcdeClient* client) {
  VQMutexAcquire(clients.waitingForMutex);
  VcdeRemoveBlocker(clients, &gate.blockers, client);
  VQMutexRelease(clients.waitingForMutex);
}

// Waiters that run the deadlock test now wait for the new owner.
void repointMarked(VcdeClients& clients, VcdeAccessGate& gate, VcdeClient* owner, VcdeClient* list) {
  if (list == nullptr) return;
  VcdeClient* at = list;
  do {
    if ((at->deadlockTestMark & 1) != 0 && at->blockedBy != owner) {
      // The old link must go first: VcdeSetBlockedBy refuses a client that is still blocked by
      // another owner.
      VcdeRemoveBlocker(clients, &gate.blockers, at);
      if (VcdeSetBlockedBy(clients, at, owner) == 1) VcdeAddBlocker(&gate.blockers, at);
    }
    at = at->waitListNext;
  } while (at != list);
}

uint16_t enterShared(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, VcdeAccessGate& gate) {
  VcdeClient* me = frame.client;
  if (gate.exclusiveFileState == 0) {
    bool first = true;
    while (gate.exclusiveCount != 0) {
      if (unbound(frame)) {
        if (const uint16_t status = checkOwner(clients, frame, gate)) return status;
      }
      // A newcomer joins the tail, but a client that was woken and must wait again goes to the
      // head, which keeps its turn.
      if (first) VcdeQueueWaiter(&gate.sharedWaiters, me, kVcdeWaitSharedGate);
      else VcdePushWaiter(&gate.sharedWaiters, me, kVcdeWaitSharedGate);
      first = false;
      // The mark is set for the wait only; it lets a new owner find this client in repointMarked.
      if (unbound(frame)) me->deadlockTestMark |= 1;
      VcdeWaitOnEvent(clients, frame, file, WaitEvent::kInfinite);
      me->deadlockTestMark &= ~1u;
    }
    if (gate.blockers != nullptr || me->blockedBy != nullptr) removeBlocker(clients, gate, me);
  }
  ++gate.sharedCount;
  return 0;
}

uint16_t enterExclusive(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, VcdeAccessGate& gate) {
  VcdeClient* me = frame.client;
  // The allowance starts only when none is running, so a second exclusive request cannot restart
  // the countdown of the first.
  if (gate.sharedCount != 0 && gate.exclusiveCount == 0 && gate.readerAllowance == 0)
    gate.readerAllowance = VcdeAccessGate::kReaderAllowance;
  if (gate.owner != me) {
    bool first = true;
    while (gate.exclusiveCount != 0 || (gate.sharedCount != 0 && gate.readerAllowance != 0)) {
      if (gate.exclusiveCount != 0 && unbound(frame)) {
        if (const uint16_t status = checkOwner(clients, frame, gate)) return status;
      }
      // During a drain the owner sits at the head, where the last shared departure looks for it,
      // so others requeue at the tail.
      if (first || gate.drain) VcdeQueueWaiter(&gate.exclusiveWaiters, me, kVcdeWaitExclusiveGate);
      else VcdePushWaiter(&gate.exclusiveWaiters, me, kVcdeWaitExclusiveGate);
      first = false;
      VcdeWaitOnEvent(clients, frame, file, WaitEvent::kInfinite);
    }
  }
  ++gate.exclusiveCount;
  gate.owner = me;
  // Nothing to re-point without waiters or blockers: the fields are read with the file
  // held, and only holders of the file change them (me->blockedBy is this thread's).
  if (gate.blockers != nullptr || me->blockedBy != nullptr || gate.sharedWaiters != nullptr ||
      gate.exclusiveWaiters != nullptr) {
    VQMutexAcquire(clients.waitingForMutex);
    VcdeRemoveBlocker(clients, &gate.blockers, me);
    repointMarked(clients, gate, me, gate.sharedWaiters);
    repointMarked(clients, gate, me, gate.exclusiveWaiters);
    VQMutexRelease(clients.waitingForMutex);
  }
  if (gate.sharedCount != 0) {
    gate.drain = true;
    while (gate.sharedCount != 0) {
      VcdePushWaiter(&gate.exclusiveWaiters, me, kVcdeWaitExclusiveGate);
      VcdeWaitOnEvent(clients, frame, file, WaitEvent::kInfinite);
    }
    gate.drain = false;
    if (gate.sharedWaiters != nullptr) gate.wakeSharedMark = true;
  }
  gate.readerAllowance = 0;
  return 0;
}
}  // namespace

uint16_t VcdeEnterGate(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, VcdeAccessGate& gate,
                       int mode) {
  gate.lastMode = mode == 2 ? 2 : 1;
  if (gate.owner == frame.client) {
    // Re-entrant: counted as one more exclusive hold, so that each leave matches.
    if (unbound(frame)) frame.requestFlags |= 4;
    ++gate.exclusiveCount;
    return 0;
  }
  return mode == 2 ? enterExclusive(clients, frame, file, gate) : enterShared(clients, frame, file, gate);
}

void VcdeLeaveGate(VcdeClients& clients, VcdeRequestFrame& frame, VcdeAccessGate& gate) {
  if (gate.owner != frame.client && gate.sharedCount != 0) {
    --gate.sharedCount;
    if (gate.sharedCount != 0) {
      // With an allowance of 100, departures 1 to 99 return here and the 100th brings it to 0 and
      // wakes an exclusive waiter. At 0 no countdown runs, and only the last shared holder wakes
      // one.
      if (gate.readerAllowance == 0 || --gate.readerAllowance != 0) return;
    }
    VcdeWakeOne(clients, &gate.exclusiveWaiters, nullptr);
    return;
  }
  // A leave without a hold is reported, and the count stays at 0 instead of wrapping to 65535.
  if (gate.exclusiveCount == 0) {
    VcdeEngineMessage(&frame, 104, 0, "");
  } else if (--gate.exclusiveCount != 0) {
    return;
  }
  if (gate.blockers != nullptr) {
    VQMutexAcquire(clients.waitingForMutex);
    VcdeClearBlockers(clients, &gate.blockers);
    VQMutexRelease(clients.waitingForMutex);
  }
  gate.owner = nullptr;
  gate.wakeSharedMark = false;
  // Shared waiters go first after an exclusive hold; an exclusive one is woken here only when no
  // shared request waits.
  if (gate.sharedWaiters != nullptr) VcdeWakeAll(clients, &gate.sharedWaiters, nullptr);
  else VcdeWakeOne(clients, &gate.exclusiveWaiters, nullptr);
}
