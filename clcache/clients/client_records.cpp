/*
 * Creates, finds, binds and frees client records, which live in a pool and are chained both by
 * hash bucket and in one list of all. A request enters through VcdeFindClient, which waits for or
 * binds a matching record, or creates and names a new one. The list mutex guards the chains, the
 * reference counts and the totals; a record's own mutex guards its state once others can reach it.
 * VcdeRetireClient takes a record's mutex under the list mutex, so code that holds a record's
 * mutex must let it go before it locks the list.
 */
#include "clcache/clients/client_records.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "clcache/clients/client_names.h"
#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"
#include "clcache/support/engine_helpers.h"
#include "clcache/support/messages/engine_clock.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/support/pools/pool_api.h"
#include "clcache/support/wait_event.h"
#include "core/vq_sync.h"

namespace {
constexpr uint32_t kClientKindMask = 0x7FFF;
constexpr uint32_t kSessionFlag = 0x8000;
constexpr uint32_t kClassMask = 0x0FFF0000;
constexpr uint32_t kMarkedClass = 0x00200000;

bool usesBusyRecords(const VcdeRequestFrame& frame) {
  // The mask takes the session flag away first, so 0x8005 counts as kind 5 too.
  const uint32_t kind = frame.clientFlags & kClientKindMask;
  return (frame.requestFlags & 1) != 0 || kind == 5 || kind == 7;
}

// The network form (FF FF FF FF 00, kind, value, port high byte first) gives kind 2
// with the value as address: no component converts kinds 1 and 128 otherwise.
void deriveNetworkAddress(VcdeClient* client) {
  const uint8_t* id = client->identity;
  // Only the first five bytes decide; the kind at byte 5 is not looked at.
  if (!(id[0] == 0xFF && id[1] == 0xFF && id[2] == 0xFF && id[3] == 0xFF && id[4] == 0)) return;
  uint8_t* address = client->networkAddress;
  // The high byte of the kind stays zero because the record was cleared at creation.
  address[0] = 2;                      // u16 kind
  // Bytes 1F 90 of the identity are stored as 90 1F, which reads back as port 0x1F90.
  address[2] = id[11], address[3] = id[10];  // u16 port, little-endian
  std::memcpy(address + 4, id + 6, 4);  // the 32-bit address as it came
}

// A record at either end moves the list's own end pointer instead of a neighbour's link. A record
// that is in no list changes nothing but its own links.
void unlinkFromAll(VcdeClients& clients, VcdeClient* client) {
  if (client->listPrevious != nullptr) client->listPrevious->listNext = client->listNext;
  else if (clients.first == client) clients.first = client->listNext;
  if (client->listNext != nullptr) client->listNext->listPrevious = client->listPrevious;
  else if (clients.last == client) clients.last = client->listPrevious;
  client->listNext = client->listPrevious = nullptr;
}
}  // namespace

WaitEvent& VcdeClientEvent(VcdeClient* client) { return *static_cast<WaitEvent*>(client->waitEvent); }

bool VcdeIdentityIsZero(const uint8_t* identity) {
  for (int i = 0; i < 16; ++i)
    if (identity[i] != 0) return false;
  return true;
}

// Takes the pool block, the mutex and the wait event in that order, and on a failure gives back
// what it already has. The record enters the list only when nothing can fail any more, so no
// failure path has to unlink it.
uint16_t VcdeCreateClient(VcdeClients& clients, VcdeClient** result, uint32_t marks) {
  *result = nullptr;
  uint32_t number = 0;
  void* block = nullptr;
  if (clients.pool == nullptr || clients.inUse >= clients.capacity ||
      HandlePoolAlloc(clients.pool, &number, &block) != 0)
    return VcdeStatusValue(VcdeStatus::kNoClientRecord);
  ++clients.inUse;
  auto* client = static_cast<VcdeClient*>(block);
  // Later code relies on the zeros: an empty first name means not named yet, and null links mean
  // not chained.
  std::memset(client, 0, sizeof(VcdeClient));
  char name[40];
  std::snprintf(name, sizeof name, "CL Mutex %p", static_cast<void*>(client));
  if (clients.faults.failMutex.load() || VQMutexCreate(name, 0, &client->mutex) != 0) {
    HandlePoolFree(clients.pool, number);
    --clients.inUse;
    return VcdeStatusValue(VcdeStatus::kOutOfMemory);
  }
  client->clientNumber = int32_t(number);
  // This reference belongs to the caller. VcdeFindClient passes it on to the table by putting the
  // record in a bucket.
  client->referenceCount = 1;
  client->clientMarks = marks;
  client->creationTime = clients.clock.engineMilliseconds();
  client->waitType = VcdeClient::kNotWaiting;
  // The nothrow form turns lack of memory into a null pointer, so that it goes through the same
  // cleanup as the other failures.
  WaitEvent* event = clients.faults.failWaitEvent.load() ? nullptr : new (std::nothrow) WaitEvent;
  if (event == nullptr) {
    VQMutexDestroy(client->mutex);
    HandlePoolFree(clients.pool, number);
    --clients.inUse;
    return VcdeStatusValue(VcdeStatus::kNoWaitEvent);
  }
  client->waitEvent = event;
  if (clients.tags != nullptr) clients.tags->add(clients.memoryTag, sizeof(VcdeClient), 1);
  // New records go in at the front, so a walk that is already past the first record does not meet
  // them.
  client->listNext = clients.first;
  if (clients.first != nullptr) clients.first->listPrevious = client;
  clients.first = client;
  if (clients.last == nullptr) clients.last = client;
  *result = client;
  return 0;
}

uint16_t VcdeCreateClientLocked(VcdeClients& clients, VcdeClient** result, uint32_t marks) {
  clients.lockList();
  const uint16_t status = VcdeCreateClient(clients, result, marks);
  clients.unlockList();
  return status;
}

void VcdeBindClient(VcdeRequestFrame& frame, VcdeClient* client) {
  if (client == nullptr) {
    // The record may have been bound to another frame since; its back pointer is cleared only
    // while it still names this one.
    if (frame.client != nullptr && frame.client->currentFrame == &frame) frame.client->currentFrame = nullptr;
    frame.client = nullptr;
    frame.clientNumber = -1;
    return;
  }
  frame.clientNumber = int16_t(client->clientNumber);
  frame.client = client;
  // A frame without an identity borrows the record's bytes, so the pointer is good only as long as
  // the record lives.
  if (frame.clientIdentity == nullptr) frame.clientIdentity = client->identity;
  client->currentFrame = &frame;
}

// Does not touch the bucket chain: a record that is in a bucket must be taken out before its last
// reference goes. The number is saved before it is overwritten, because the pool needs it to take
// the block back. After the last reference the caller must not use the record.
void VcdeReleaseClient(VcdeClients& clients, VcdeClient* client) {
  if (--client->referenceCount > 0) return;
  delete static_cast<WaitEvent*>(client->waitEvent);
  client->waitEvent = nullptr;
  const uint32_t number = uint32_t(client->clientNumber);
  client->clientNumber = -1;
  unlinkFromAll(clients, client);
  VQMutexDestroy(client->mutex);
  HandlePoolFree(clients.pool, number);
  --clients.inUse;
  if (clients.tags != nullptr) clients.tags->subtract(clients.memoryTag, sizeof(VcdeClient), 1);
}

void VcdeReleaseClientLocked(VcdeClients& clients, VcdeClient* client) {
  clients.lockList();
  VcdeReleaseClient(clients, client);
  clients.unlockList();
}

void VcdeSetClientState(VcdeClients& clients, VcdeClient* client, int16_t state) {
  VQMutexAcquire(client->mutex);
  client->state = state;
  VQMutexRelease(client->mutex);
  // Comes after the change, so that a walk woken by it finds the new state.
  clients.noteStateChange();
}

void VcdeRetireClient(VcdeClients& clients, VcdeClient* client) {
  // Walks may still hold references, and the record then outlives this call. The released state
  // keeps them from binding it.
  VcdeSetClientState(clients, client, VcdeClient::kReleased);
  VcdeReleaseClient(clients, client);
}

uint16_t VcdeRemoveClient(VcdeClients& clients, VcdeRequestFrame* frame, VcdeClient* client) {
  // The walk holds the address of the link and not the record before it, so the head of the bucket
  // needs no case of its own.
  VcdeClient** link = &clients.buckets[VcdeClientBucket(client->identity, clients.bucketCount)];
  while (*link != nullptr && *link != client) link = &(*link)->nextInBucket;
  if (*link == nullptr) {
    VcdeEngineMessage(frame, 157, client->clientNumber, "");
    return VcdeStatusValue(VcdeStatus::kNotServed);
  }
  *link = client->nextInBucket;
  client->nextInBucket = nullptr;
  client->hashBucket = nullptr;
  // Read now, because VcdeRetireClient may free the record. The frame is detached before that call
  // for the same reason.
  const bool session = (client->clientMarks & VcdeClient::kSessionMark) != 0;
  if (frame != nullptr && frame->client == client) VcdeBindClient(*frame, nullptr);
  VcdeRetireClient(clients, client);
  // Reached only for a record that was in its bucket, which matches VcdeFindClient, where the
  // counts go up when the record goes in.
  --clients.engine.clientCount;
  if (session) --clients.engine.sessionClientCount;
  return 0;
}

uint16_t VcdeFindClient(VcdeClients& clients, VcdeRequestFrame& frame, bool reconnecting) {
  const uint8_t* identity = frame.clientIdentity;
  const uint32_t index = VcdeClientBucket(identity, clients.bucketCount);
  clients.lockList();
  frame.clientNumber = -1;
  uint32_t round = 0;
restart:
  for (VcdeClient* client = clients.buckets[index]; client != nullptr;) {
    // Taken under the list mutex, so the record cannot be freed between the unlock and the lock of
    // its own mutex.
    ++client->referenceCount;
    clients.unlockList();
    VQMutexAcquire(client->mutex);
    if (std::memcmp(client->identity, identity, 16) != 0) {
      VQMutexRelease(client->mutex);
      clients.lockList();
      VcdeClient* next = client->nextInBucket;
      VcdeReleaseClient(clients, client);
      client = next;
      continue;
    }
    if (client->state == VcdeClient::kReleased ||
        (client->state == VcdeClient::kBusy && !usesBusyRecords(frame))) {
      // Read before the mutex goes, so that the change that frees the record is seen.
      const uint64_t generation = clients.stateGeneration();
      VQMutexRelease(client->mutex);
      // The reference is kept during the wait. The search then starts again from the head of the
      // bucket, since the chain may have changed, while the round number goes on rising.
      clients.waitForStateChange(round++, generation);
      clients.lockList();
      VcdeReleaseClient(clients, client);
      goto restart;
    }
    client->state = VcdeClient::kBusy;
    VcdeBindClient(frame, client);
    uint16_t status = 0;
    if (client->names[0][0] != 0) status = VcdeRefreshClientName(frame, client, reconnecting);
    VQMutexRelease(client->mutex);
    clients.lockList();
    // Drops the walk's reference only; the table's own one keeps the record alive.
    VcdeReleaseClient(clients, client);
    clients.unlockList();
    return status;
  }

  uint32_t marks = 0;
  // Flags of 0x00208000 give both marks: the class part is 0x00200000, and bit 0x8000 makes it a
  // session.
  if ((frame.clientFlags & kClassMask) == kMarkedClass) marks |= VcdeClient::kClassMark;
  const bool session = (frame.clientFlags & kSessionFlag) != 0;
  if (session) marks |= VcdeClient::kSessionMark;
  VcdeClient* client = nullptr;
  uint16_t status = VcdeCreateClient(clients, &client, marks);
  if (status != 0) {
    clients.unlockList();
    return status;
  }
  client->nextInBucket = clients.buckets[index];
  clients.buckets[index] = client;
  client->hashBucket = &clients.buckets[index];
  // A second reference for the time of the naming; the release below brings the count back to the
  // table's one.
  ++client->referenceCount;
  ++clients.engine.clientCount;
  if (session) ++clients.engine.sessionClientCount;
  std::memcpy(client->identity, identity, 16);
  deriveNetworkAddress(client);
  client->wrapperWord = frame.wrapperWord;
  client->processId = frame.processId;
  // Needs no record mutex: a walk reaches the record only through the list mutex, which has been
  // held since it was created.
  client->state = VcdeClient::kBusy;
  VcdeBindClient(frame, client);
  status = VcdeNameClient(frame, client, reconnecting);
  // A record that could not be named stays in the table and bound to the frame. It goes idle so
  // that later requests for the identity do not wait for it.
  if (status != 0) client->state = VcdeClient::kIdle;
  VcdeReleaseClient(clients, client);
  clients.unlockList();
  if (status != 0) clients.noteStateChange();
  return status;
}
