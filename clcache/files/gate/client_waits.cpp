/*
 * Puts clients to sleep until another client lets go, wakes them, and detects waits that would
 * close a cycle. A waiter is linked into a ring and sleeps on its own event with the file left; a
 * waker unlinks it before signalling, so a client still linked afterwards has timed out. Gate
 * waits record blockedBy and lock waits blockedByChain, and each deadlock test follows its own
 * link. VcdeAdmitLockWait queues a lock request, and VcdeWaitAfterStatus77 then does the waiting.
 */
#include "clcache/files/gate/client_waits.h"

#include <thread>

#include "clcache/clients/client_records.h"
#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"
#include "clcache/support/engine_helpers.h"
#include "clcache/support/messages/engine_clock.h"
#include "clcache/support/wait_event.h"
#include "core/vq_sync.h"

namespace {
constexpr uint32_t kImmediateRetries = 16;

VcdeClient** headOf(VcdeClient* client) { return static_cast<VcdeClient**>(client->waitList); }

void link(VcdeClient** list, VcdeClient* client, uint32_t waitType, bool atHead) {
  // A client may be in one list only, so an earlier link goes first.
  VcdeUnlinkWaiter(client);
  client->waitList = list;
  client->waitType = waitType;
  if (*list == nullptr) {
    client->waitListNext = client->waitListPrevious = client;
    *list = client;
    return;
  }
  VcdeClient* head = *list;
  VcdeClient* tail = head->waitListPrevious;
  // Head and tail are neighbours in the ring, so both cases link at the same spot and only the
  // head pointer differs: C joins A, B as A, B, C, or as C, A, B with atHead.
  client->waitListNext = head;
  client->waitListPrevious = tail;
  tail->waitListNext = client;
  head->waitListPrevious = client;
  if (atHead) *list = client;
}

void signal(VcdeClients& clients, VcdeClient* client) {
  clients.wakeSignals.fetch_add(1, std::memory_order_relaxed);
  VcdeClientEvent(client).signal();
}

// Takes waiters off the head until one that can be woken: null when none.
VcdeClient* takeWakeable(VcdeClient** list, const VcdeClient* target) {
  // Released clients and those without an event are unlinked too but not signalled, so they cannot
  // swallow a wake meant for the next waiter.
  while (*list != nullptr) {
    VcdeClient* client = *list;
    VcdeUnlinkWaiter(client);
    if (client->blockedByChain == target) client->blockedByChain = nullptr;
    if (client->state != VcdeClient::kReleased && client->waitEvent != nullptr) return client;
  }
  return nullptr;
}

// The blocker list is not a ring: its first entry has no previous link and is recognised by the
// head pointer instead.
bool inBlockers(VcdeClient* const* blockers, const VcdeClient* client) {
  return *blockers == client || client->blockerListPrevious != nullptr;
}
}  // namespace

void VcdeQueueWaiter(VcdeClient** list, VcdeClient* client, uint32_t waitType) { link(list, client, waitType, false); }
void VcdePushWaiter(VcdeClient** list, VcdeClient* client, uint32_t waitType) { link(list, client, waitType, true); }

void VcdeUnlinkWaiter(VcdeClient* client) {
  VcdeClient** list = headOf(client);
  if (list == nullptr) return;
  if (client->waitListNext == client) {
    *list = nullptr;
  } else {
    client->waitListPrevious->waitListNext = client->waitListNext;
    client->waitListNext->waitListPrevious = client->waitListPrevious;
    if (*list == client) *list = client->waitListNext;
  }
  client->waitListNext = client->waitListPrevious = nullptr;
  client->waitList = nullptr;
  client->waitType = VcdeClient::kNotWaiting;
}

void VcdeWakeOne(VcdeClients& clients, VcdeClient** list, const VcdeClient* target) {
  if (VcdeClient* client = takeWakeable(list, target)) signal(clients, client);
}

void VcdeWakeAll(VcdeClients& clients, VcdeClient** list, const VcdeClient* target) {
  VcdeClient* head = takeWakeable(list, target);
  if (head == nullptr) return;
  // The rest becomes the head's own list, which it passes on when it wakes; the
  // releaser signals one event only.
  head->waitersOnIt = *list;
  head->waitersTarget = const_cast<VcdeClient*>(target);
  *list = nullptr;
  // The moved waiters must name their new head link, or unlinking one after a timeout would change
  // the old list. With A, B, C queued, A is signalled and keeps B, C; on waking it signals B,
  // which takes over C.
  if (VcdeClient* first = head->waitersOnIt) {
    VcdeClient* at = first;
    do {
      at->waitList = &head->waitersOnIt;
      at = at->waitListNext;
    } while (at != first);
  }
  signal(clients, head);
}

int VcdeWaitOnEvent(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, uint32_t milliseconds) {
  VcdeClient* client = frame.client;
  // The time runs from the call, not from the moment the file is left.
  const uint64_t deadline = clients.clock.engineMilliseconds() + milliseconds;
  // The file is left before the wait, since a waker must hold it to change the wait lists.
  file.leave();
  if (milliseconds == WaitEvent::kInfinite) VcdeClientEvent(client).wait();
  else VcdeClientEvent(client).waitUntil(deadline, clients.clock);
  file.enter();
  // Judged by the link with the file held again, not by how the wait ended: a client unlinked just
  // after its time ran out still counts as woken.
  if (client->waitList != nullptr) {
    VcdeUnlinkWaiter(client);
    client->blockedByChain = nullptr;
    return 1;
  }
  if (client->waitersOnIt != nullptr) {
    const auto* target = static_cast<const VcdeClient*>(client->waitersTarget);
    client->waitersTarget = nullptr;
    VcdeWakeAll(clients, &client->waitersOnIt, target);
  }
  return 0;
}

int VcdeSetBlockedBy(VcdeClients& clients, VcdeClient* client, VcdeClient* owner) {
  if (client->blockedBy != nullptr && client->blockedBy != owner) {
    VcdeEngineMessage(client->currentFrame, 2083, -206, "");
    return 0;
  }
  // Only the first link takes a reference on the owner; repeats are merely counted, and
  // VcdeClearBlockedBy drops them all with one release.
  if (client->blockedBy == owner) {
    ++client->chainCount;
    return 0;
  }
  clients.lockList();
  ++owner->referenceCount;
  client->blockedBy = owner;
  client->chainCount = 1;
  clients.unlockList();
  return 1;
}

int VcdeClearBlockedBy(VcdeClients& clients, VcdeClient* client) {
  if (client->blockedBy == nullptr) return 0;
  clients.lockList();
  VcdeClient* owner = client->blockedBy;
  client->blockedBy = nullptr;
  client->chainCount = 0;
  VcdeReleaseClient(clients, owner);
  clients.unlockList();
  return 1;
}

void VcdeAddBlocker(VcdeClient** blockers, VcdeClient* client) {
  if (inBlockers(blockers, client)) return;
  client->blockerListPrevious = nullptr;
  client->blockerListNext = *blockers;
  if (*blockers != nullptr) (*blockers)->blockerListPrevious = client;
  *blockers = client;
}

void VcdeRemoveBlocker(VcdeClients& clients, VcdeClient** blockers, VcdeClient* client) {
  if (inBlockers(blockers, client)) {
    if (client->blockerListPrevious != nullptr) client->blockerListPrevious->blockerListNext = client->blockerListNext;
    else *blockers = client->blockerListNext;
    if (client->blockerListNext != nullptr) client->blockerListNext->blockerListPrevious = client->blockerListPrevious;
    client->blockerListNext = client->blockerListPrevious = nullptr;
  }
  VcdeClearBlockedBy(clients, client);
}

void VcdeClearBlockers(VcdeClients& clients, VcdeClient** blockers) {
  while (*blockers != nullptr) VcdeRemoveBlocker(clients, blockers, *blockers);
}

uint16_t VcdeGateDeadlockTest(VcdeClients& clients, const VcdeClient* me, const VcdeClient* owner) {
  const uint16_t deadlock = VcdeStatusValue(VcdeStatus::kDeadlockRetry);
  if (owner == me) return deadlock;
  clients.lockList();
  uint16_t status = 0;
  uint32_t depth = 0;
  // With a limit of 2, clients at depths 0, 1 and 2 are passed and a fourth counts as a deadlock.
  // The limit also ends the walk on a cycle that does not include me.
  for (const VcdeClient* at = owner; at != nullptr && at->state != VcdeClient::kReleased; at = at->blockedBy) {
    if (at == me || depth > clients.engine.deadlockDepthLimit) {
      status = deadlock;
      break;
    }
    ++depth;
  }
  clients.unlockList();
  return status;
}

uint16_t VcdeLockDeadlockTest(VcdeClients& clients, const VcdeRequestFrame& frame, const VcdeClient* holder) {
  uint32_t depth = 0;
  // Running past the depth limit ends this walk with 0, where the gate test reports a deadlock.
  for (const VcdeClient* at = holder; at != nullptr && depth <= clients.engine.deadlockDepthLimit;
       at = at->blockedByChain, ++depth)
    if (at == frame.client) return VcdeStatusValue(VcdeStatus::kRecordDeadlock);
  return 0;
}

namespace {
// The wait start keeps tick + 1, so that 0 still means none; the difference is taken
// modulo 2^32, safe across the tick counter's wrap.
uint32_t startMark(uint32_t now) { return now + 1 == 0 ? 1 : now + 1; }
// A wait begun at tick 1000 has the mark 1001; at tick 1250 this gives 1251 - 1001 = 250.
uint32_t waitedFor(const VcdeClient* client, uint32_t now) { return now + 1 - client->waitStart; }

uint16_t endOfWait(VcdeGateFile& file) {
  return VcdeStatusValue(file.fileLocked() ? VcdeStatus::kFileLocked : VcdeStatus::kRecordLocked);
}
}  // namespace

uint16_t VcdeAdmitLockWait(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file, VcdeClient** list,
                           VcdeClient* holder, uint32_t waitType) {
  const uint32_t setting = clients.engine.lockWaitTime;
  // Bit 0x80 of operationFlags picks which bias bit asks for no wait: with it set, biasBits 0x1
  // alone still allows the wait.
  const bool noWait = (frame.operationFlags & 0x80) != 0 ? (frame.biasBits & 0x2) != 0 : (frame.biasBits & 0x1) != 0;
  if (noWait || setting == 0) return endOfWait(file);
  VcdeClient* client = frame.client;
  const uint32_t now = clients.clock.ticks();
  // The first admission sets waitStart and later ones keep it, so the limit covers the rounds
  // together. With a setting of 1000 and a start at tick 5000, a retry at 5999 has waited 999 and
  // queues again; one at 6000 is refused.
  if (client->waitStart != 0 && waitedFor(client, now) >= setting) return endOfWait(file);
  if (client->waitStart == 0) client->waitStart = startMark(now);
  VcdeQueueWaiter(list, client, waitType);
  client->blockedByChain = holder;
  return VcdeStatusValue(VcdeStatus::kLockWait);
}

int VcdeWaitAfterStatus77(VcdeClients& clients, VcdeRequestFrame& frame, VcdeGateFile& file,
                          uint32_t* immediateRounds) {
  VcdeClient* client = frame.client;
  // A client in no wait list has no waker to count on, so it yields with the file left and tries
  // again.
  if (file.serverRouted() && client->waitList == nullptr) {
    if (*immediateRounds >= kImmediateRetries) return 0;
    ++*immediateRounds;
    file.leave();
    std::this_thread::yield();
    file.enter();
    return 1;
  }
  const uint32_t setting = clients.engine.lockWaitTime;
  const uint32_t elapsed = client->waitStart == 0 ? 0 : waitedFor(client, clients.clock.ticks());
  // Clamped, because 1000 - 1200 would wrap to a huge unsigned wait.
  const uint32_t remaining = elapsed >= setting ? 0 : setting - elapsed;
  // Woken: the holder let go. Timed out: unlinked, and the handler's admission answers
  // 84 or 85 now that the lock-wait time has passed.
  VcdeWaitOnEvent(clients, frame, file, remaining);
  return 1;
}
