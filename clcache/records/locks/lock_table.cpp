/*
 * Grants, queues and releases record locks on an open file. LockRecord settles the file level
 * first: a file lock of another client, or other clients' counted locks when the request is not
 * compatible, makes the requester wait. Otherwise LockInsert searches the record's slot for a
 * conflict and, finding none, links a new entry. Each entry sits in two chains, its hash slot and
 * its owner's list, and raises counts that LockRelease must lower in the same combination. A
 * release wakes waiters but grants them nothing, so a woken client has to ask again.
 */
#include "clcache/records/locks/lock_table.h"

#include <cstdlib>

#include "clcache/clients/client_stop.h"
#include "clcache/clients/client_table.h"
#include "clcache/files/file_list/afl_cached.h"
#include "clcache/files/file_list/client_file.h"
#include "clcache/files/file_list/cursors.h"
#include "clcache/files/file_list/open_file_gate.h"
#include "clcache/request/cursor_record.h"
#include "clcache/request/request_frame.h"
#include "clcache/settings/setting_helpers.h"
#include "clcache/support/messages/memory_tags.h"

namespace {
constexpr uint32_t kNameBuckets = 16381;

uint32_t counted(const VcdeClientFile& record) { return record.exclusiveLocks + record.compatibleLocks; }

VcdeClientFile* clientFileOf(VcdeOpenFile& file, const VcdeClient* client) {
  for (VcdeClientFile* at = file.clientFiles; at != nullptr; at = at->next)
    if (at->client == client) return at;
  return nullptr;
}

// Notes `holder` as blocking the frame's client and runs the lock deadlock test.
uint16_t registerBlocking(VcdeLockTable& table, VcdeRequestFrame& frame, VcdeClient* holder, uint32_t kind) {
  // One hold of the mutex covers both calls, so no other registration made here can come between
  // noting the holder and testing the chain it belongs to.
  VQMutexAcquire(table.blockingMutex);
  VcdeNoteLastRequest(frame, holder, nullptr, kind, table.clients.engine.lockWaitTime);
  const uint16_t status = VcdeLockDeadlockTest(table.clients, frame, holder);
  VQMutexRelease(table.blockingMutex);
  return status;
}

uint16_t waitFor(VcdeLockTable& table, VcdeRequestFrame& frame, VcdeClient** list, VcdeClient* holder,
                 uint32_t waitType) {
  VcdeOpenFileGate gate(*frame.openFile);
  return VcdeAdmitLockWait(table.clients, frame, gate, list, holder, waitType);
}

void unlinkFromOwner(VcdeRecordLock* entry) {
  // Both end marks are tested before a link is followed, because kNoRecordLock is not a readable
  // address.
  for (VcdeRecordLock** at = entry->ownerList; *at != kNoRecordLock && *at != nullptr; at = &(*at)->ownerNext) {
    if (*at == entry) {
      *at = entry->ownerNext;
      return;
    }
  }
}
}  // namespace

uint32_t LockHashSlots(uint32_t level1Kb) {
  // The product is taken in 64 bits because it passes 32 bits above 42,949,672 KB. 65,536 KB gives
  // 6,553,600 / 16,381 = 400 and so 397 slots; 1,801 KB gives 10 and so 7.
  const uint32_t n = uint32_t(uint64_t(level1Kb) * 100 / kNameBuckets);
  return n <= 10 ? 7 : VcdeHashPrime(n);
}

VcdeLockTable::VcdeLockTable(VcdeClients& engineClients, uint32_t level1Kb)
    : clients(engineClients),
      hashSize(LockHashSlots(level1Kb)),
      locks_(new std::atomic<uint32_t>[kVcdeClientCapacity + 1]()),
      singles_(new std::atomic<uint32_t>[kVcdeClientCapacity + 1]()) {
  if (clients.tags != nullptr) entryTag = clients.tags->registerTag("Record Locks");
  else entryTag = VcdeMemoryTags::kTags;
  VQMutexCreate("vcde::BlockingClient list mutex", 0, &blockingMutex);
}

VcdeLockTable::~VcdeLockTable() { VQMutexDestroy(blockingMutex); }

std::atomic<uint32_t>& VcdeLockTable::locksOf(const VcdeClient* client) const {
  return locks_[uint32_t(client->clientNumber) % (kVcdeClientCapacity + 1)];
}
std::atomic<uint32_t>& VcdeLockTable::singleLocksOf(const VcdeClient* client) const {
  return singles_[uint32_t(client->clientNumber) % (kVcdeClientCapacity + 1)];
}

uint16_t LockTableCreate(VcdeLockTable& table, VcdeOpenFile& file) {
  // A second call keeps the hash and its entries. After a failed allocation the file's fields are
  // unchanged, so the next lock tries again.
  if (file.lockHash != nullptr) return 0;
  void* hash = table.failHash.load() ? nullptr : std::calloc(table.hashSize, sizeof(VcdeRecordLock*));
  if (hash == nullptr) return kLockNoHash;
  file.lockHash = static_cast<VcdeRecordLock**>(hash);
  file.lockHashSize = table.hashSize;
  return 0;
}

void LockTableFree(VcdeOpenFile& file) {
  std::free(file.lockHash);
  file.lockHash = nullptr;
  file.lockHashSize = 0;
}

VcdeRecordLock* LockEntryAlloc(VcdeLockTable& table, VcdeOpenFile& file) {
  if (table.failEntry.load()) return nullptr;
  return static_cast<VcdeRecordLock*>(AflAllocCached(table.clients.tags, sizeof(VcdeRecordLock),
                                                     reinterpret_cast<void**>(&file.cachedLock), table.entryTag));
}

void LockEntryFree(VcdeLockTable& table, VcdeOpenFile& file, VcdeRecordLock* entry) {
  AflFreeCached(table.clients.tags, entry, sizeof(VcdeRecordLock), reinterpret_cast<void**>(&file.cachedLock),
                table.entryTag);
}

uint16_t LockRecord(VcdeLockTable& table, VcdeRequestFrame& frame, uint32_t record, uint32_t flags) {
  VcdeOpenFile& file = *frame.openFile;
  VcdeClient* me = frame.client;
  uint32_t cursorHandle = kNoLockCursor;
  // Any bit of the low byte makes the lock single, kLockCompatible (0x4) included.
  if ((flags & kLockSingle) != 0) {
    cursorHandle = frame.cursorHandle;
    if (frame.workCursor != nullptr && (frame.workCursor->stateFlags & kCursorCompatibleLocks) != 0)
      flags |= kLockCompatible;
  }
  if (file.fileLockHolder == nullptr) {
    const auto* mine = static_cast<const VcdeClientFile*>(frame.fileWorkRecord);
    const uint32_t held = mine == nullptr ? 0 : counted(*mine);
    // The file's totals include the client's own locks, so holding fewer means others hold some: 1
    // of 3 waits, while 3 of 3 goes on to LockInsert.
    if ((flags & kLockCompatible) == 0 && held < file.exclusiveLocks + file.compatibleLocks) {
      VcdeClient* first = nullptr;
      for (VcdeClientFile* other = file.clientFiles; other != nullptr; other = other->next) {
        if (other->client == me || counted(*other) == 0) continue;
        // Every other holder is registered and tested, since each could close a cycle; a nonzero
        // status ends the request before it is queued.
        if (const uint16_t status = registerBlocking(table, frame, other->client, kLockBlockingFile)) return status;
        if (first == nullptr) first = other->client;
      }
      return waitFor(table, frame, &file.lockWaiters, first, kLockWaitFile);
    }
    return LockInsert(table, frame, record, cursorHandle, flags);
  }
  // The file lock covers the holder's records, so no entry is made.
  if (file.fileLockHolder == me) return 0;
  if (const uint16_t status = registerBlocking(table, frame, file.fileLockHolder, kLockBlockingFile)) return status;
  return waitFor(table, frame, &file.lockWaiters, file.fileLockHolder, kLockWaitFile);
}

uint16_t LockInsert(VcdeLockTable& table, VcdeRequestFrame& frame, uint32_t record, uint32_t cursorHandle,
                    uint32_t flags) {
  VcdeOpenFile& file = *frame.openFile;
  VcdeClient* me = frame.client;
  if (file.lockHash == nullptr && LockTableCreate(table, file) != 0) return kLockNoHash;
  VcdeRecordLock** slot = &file.lockHash[record % file.lockHashSize];
  for (VcdeRecordLock* at = *slot; at != nullptr; at = at->slotNext) {
    if (at->file != &file || at->record != record) continue;
    // A client does not conflict with itself. The same handle, or kNoLockCursor again, is a repeat
    // that changes no count; another handle gets an entry of its own, so each cursor releases its
    // own lock.
    if (at->owner == me) {
      if (at->cursorHandle == cursorHandle) return 0;
      continue;
    }
    if ((at->flags & kLockCompatible) != 0 && (flags & kLockCompatible) != 0) continue;
    const uint32_t kind = at->flags != 0 ? kLockBlockingFlaggedEntry : kLockBlockingEntry;
    if (const uint16_t status = registerBlocking(table, frame, at->owner, kind)) return status;
    return waitFor(table, frame, &at->waiters, at->owner, kVcdeWaitRecordLock);
  }
  auto* mine = static_cast<VcdeClientFile*>(frame.fileWorkRecord);
  VcdeRecordLock* entry = mine == nullptr ? nullptr : LockEntryAlloc(table, file);
  // Nothing is linked or counted yet, so failing here leaves nothing to undo. A missing
  // client-file record also ends here, as the counts below live in it.
  if (entry == nullptr) return kLockNoEntry;
  entry->file = &file;
  entry->record = record;
  entry->cursorHandle = cursorHandle;
  entry->owner = me;
  entry->waiters = nullptr;
  entry->flags = flags;
  entry->slotNext = *slot;
  *slot = entry;
  if ((flags & kLockCompatible) != 0) {
    ++file.compatibleLocks;
    ++mine->compatibleLocks;
  } else {
    ++file.exclusiveLocks;
    ++mine->exclusiveLocks;
    // One entry can add 0, 1 or 2 to locksOf: a compatible single lock adds 0, an exclusive
    // multiple lock adds 1 here and 1 below.
    table.locksOf(me).fetch_add(1, std::memory_order_relaxed);
  }
  if (cursorHandle != kNoLockCursor) {
    // The entry keeps the address of the list head, so the cursor or client-file record must stay
    // in place until the entry is released.
    entry->ownerList = &frame.workCursor->recordLocks;
    table.singleLocks.fetch_add(1, std::memory_order_relaxed);
    table.singleLocksOf(me).fetch_add(1, std::memory_order_relaxed);
  } else {
    entry->ownerList = &mine->multipleLockList;
    table.locksOf(me).fetch_add(1, std::memory_order_relaxed);
    ++mine->multipleLocks;
    ++file.multipleLocks;
  }
  entry->ownerNext = *entry->ownerList;
  *entry->ownerList = entry;
  return 0;
}

void LockRelease(VcdeLockTable& table, VcdeRequestFrame& frame, VcdeRecordLock* entry) {
  (void)frame;
  VcdeOpenFile& file = *entry->file;
  VcdeClient* owner = entry->owner;
  for (VcdeRecordLock** at = &file.lockHash[entry->record % file.lockHashSize]; *at != nullptr;
       at = &(*at)->slotNext) {
    if (*at == entry) {
      *at = entry->slotNext;
      break;
    }
  }
  unlinkFromOwner(entry);
  VcdeClientFile* record = clientFileOf(file, owner);
  bool lastOfKind = false;
  if ((entry->flags & kLockCompatible) != 0) {
    --file.compatibleLocks;
    if (record != nullptr) lastOfKind = --record->compatibleLocks == 0;
  } else {
    --file.exclusiveLocks;
    if (record != nullptr) lastOfKind = --record->exclusiveLocks == 0;
    table.locksOf(owner).fetch_sub(1, std::memory_order_relaxed);
  }
  if (entry->cursorHandle != kNoLockCursor) {
    table.singleLocks.fetch_sub(1, std::memory_order_relaxed);
    table.singleLocksOf(owner).fetch_sub(1, std::memory_order_relaxed);
  } else {
    table.locksOf(owner).fetch_sub(1, std::memory_order_relaxed);
    --file.multipleLocks;
    // With one exclusive single and one exclusive multiple lock, releasing the multiple one takes
    // exclusiveLocks from 2 to 1 but multipleLocks from 1 to 0, and that zero is what wakes the
    // file's waiters.
    if (record != nullptr && --record->multipleLocks == 0) lastOfKind = true;
  }
  if (lastOfKind && file.lockWaiters != nullptr) VcdeWakeAll(table.clients, &file.lockWaiters, owner);
  // The head of this waiter list lies inside the entry, so the wake must come before the entry is
  // freed.
  if (entry->waiters != nullptr) VcdeWakeAll(table.clients, &entry->waiters, owner);
  LockEntryFree(table, file, entry);
}

// LockRelease unlinks the head through the entry's ownerList, which moves the loop on; `list` must
// be that same head, not a copy of it.
void LockReleaseList(VcdeLockTable& table, VcdeRequestFrame& frame, VcdeRecordLock** list) {
  while (*list != nullptr && *list != kNoRecordLock) LockRelease(table, frame, *list);
}
