/*
 * Grants a file's open right and refresh right through one shared pair, acquire and release. A
 * caller that meets another owner links itself as blocked, tests for a cycle, waits and tries
 * again. The last release clears the blocked links and the owner under the waiting-for mutex, then
 * wakes the waiters.
 */
#include "clcache/files/file_list/afl_rights.h"

#include "clcache/files/file_list/afl.h"
#include "clcache/files/file_list/open_file_gate.h"
#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"
#include "clcache/support/wait_event.h"

namespace {
// Makes `owner` the caller's blocked-by link, on the right's blocker list. Under the
// waiting-for mutex.
void blockOn(VcdeClients& clients, VcdeFileRight& right, VcdeClient* me) {
  // The link may still be right after a wake-up. When the owner has changed, the old link is
  // removed first, so the caller is not listed twice.
  if (me->blockedBy == right.owner) return;
  VcdeRemoveBlocker(clients, &right.blockers, me);
  if (VcdeSetBlockedBy(clients, me, right.owner) == 1) VcdeAddBlocker(&right.blockers, me);
}

uint16_t acquire(VcdeFileList& list, VcdeRequestFrame& frame, VcdeFileRight& right, uint32_t waitType) {
  VcdeClients& clients = list.clients;
  VcdeClient* me = frame.client;
  if (right.owner != nullptr && right.owner != me) {
    VcdeOpenFileGate file(*frame.openFile);
    VQMutexAcquire(clients.waitingForMutex);
    // A wake-up does not hand over the right: another waiter may have taken it first, so the owner
    // is read again and the link and cycle test are repeated against the new one.
    while (right.owner != nullptr && right.owner != me) {
      blockOn(clients, right, me);
      if (VcdeGateDeadlockTest(clients, me, right.owner) != 0) {
        VcdeRemoveBlocker(clients, &right.blockers, me);
        VQMutexRelease(clients.waitingForMutex);
        return VcdeStatusValue(VcdeStatus::kDeadlockRetry);
      }
      VQMutexRelease(clients.waitingForMutex);
      VcdeQueueWaiter(&right.waiters, me, waitType);
      VcdeWaitOnEvent(clients, frame, file, WaitEvent::kInfinite);
      VQMutexAcquire(clients.waitingForMutex);
    }
    // A caller that gets the right must not stay marked as blocked, or later cycle tests would
    // follow a wait that has ended.
    VcdeRemoveBlocker(clients, &right.blockers, me);
    VQMutexRelease(clients.waitingForMutex);
  }
  right.owner = me;
  ++right.holdCount;
  return 0;
}

void release(VcdeFileList& list, VcdeFileRight& right) {
  // With two holds the first release stops here, leaving the owner in place; a release at 0
  // changes nothing.
  if (right.holdCount == 0 || --right.holdCount != 0) return;
  VcdeClients& clients = list.clients;
  VQMutexAcquire(clients.waitingForMutex);
  VcdeClearBlockers(clients, &right.blockers);
  right.owner = nullptr;
  VQMutexRelease(clients.waitingForMutex);
  VcdeWakeAll(clients, &right.waiters, nullptr);
}
}  // namespace

uint16_t AflAcquireOpenRight(VcdeFileList& list, VcdeRequestFrame& frame) {
  return acquire(list, frame, frame.openFile->openRight, kVcdeWaitOpenRight);
}
void AflReleaseOpenRight(VcdeFileList& list, VcdeRequestFrame& frame) { release(list, frame.openFile->openRight); }
uint16_t AflAcquireRefreshRight(VcdeFileList& list, VcdeRequestFrame& frame) {
  return acquire(list, frame, frame.openFile->refreshRight, kVcdeWaitRefreshRight);
}
void AflReleaseRefreshRight(VcdeFileList& list, VcdeRequestFrame& frame) {
  release(list, frame.openFile->refreshRight);
}
