/*
 * Binds a new cursor to an open file and to its client, decides whether its mode may share the
 * file, marks it open, and undoes this at the close. AflBindOpen links the cursor into the
 * client's list and the file's list and ties it to a record shared by that client's cursors on the
 * file. CursorMarkOpen raises the open counts, which AflCloseCursor lowers before AflUnbindOpen
 * takes the links apart. AflCloseCursor leaves a cursor that is bound but not marked open as it
 * is, so such a cursor needs AflUnbindOpen directly.
 */
#include "clcache/files/file_list/afl_open.h"

#include <cstdlib>
#include <cstring>

#include "clcache/clients/client_records.h"
#include "clcache/files/file_list/afl.h"
#include "clcache/files/file_list/afl_cached.h"
#include "clcache/files/file_list/afl_rights.h"
#include "clcache/files/file_list/client_file.h"
#include "clcache/files/file_list/cursors.h"
#include "clcache/files/file_list/open_file_gate.h"
#include "clcache/records/locks/lock_table.h"
#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"
#include "clcache/server/server_port.h"
#include "clcache/support/messages/engine_clock.h"
#include "clcache/support/wait_event.h"

namespace {
constexpr int32_t kExclusive = -4, kExclusiveOther = -6;
constexpr uint8_t kClosingForGood = 2;

bool exclusiveMode(int32_t mode) { return mode == kExclusive || mode == kExclusiveOther; }
bool kindThree(const VcdeRequestFrame& frame) { return (frame.requestFlags & kAflIdentityCheck) != 0; }

// Waits while another client holds the file's gate exclusively.
void waitWhileGateBusy(VcdeFileList& list, VcdeRequestFrame& frame, VcdeOpenFile& file) {
  VcdeOpenFileGate gate(file);
  // The test is repeated after a wake-up because another client may have taken the gate by then. A
  // client that owns the gate itself passes without waiting.
  while (file.gate.exclusiveCount != 0 && file.gate.owner != frame.client) {
    VcdeQueueWaiter(&file.gate.sharedWaiters, frame.client, kVcdeWaitSharedGate);
    VcdeWaitOnEvent(list.clients, frame, gate, WaitEvent::kInfinite);
  }
}

// Finds the record through the client's own cursors, so it answers null once the client has no
// linked cursor on this file.
VcdeClientFile* clientFileOf(VcdeClient* client, const VcdeOpenFile& file) {
  for (VcdeCursor* at = client->firstCursor; at != nullptr; at = at->nextOfClient)
    if (at->openFile == &file) return static_cast<VcdeClientFile*>(at->fileWorkRecord);
  return nullptr;
}

VcdeClientFile* makeClientFile(VcdeFileList& list, VcdeOpenFile& file, VcdeClient* client) {
  auto* record = static_cast<VcdeClientFile*>(AflAllocCached(
      list.tags, sizeof(VcdeClientFile), reinterpret_cast<void**>(&file.cachedClientFile), list.clientFileTag));
  if (record == nullptr) return nullptr;
  // The record arrives zeroed, even from the cache, so `previous` and the cursor counts start at
  // null and 0 without being set here.
  record->client = client;
  record->file = &file;
  record->mark = 255;
  record->sizeFields[0] = 1;
  record->sizeFields[1] = 32;
  record->sizeFields[2] = 16;
  record->multipleLockList = kNoRecordLock;
  record->next = file.clientFiles;
  if (file.clientFiles != nullptr) file.clientFiles->previous = record;
  file.clientFiles = record;
  return record;
}

// Takes the record out of the file's doubly linked list; a record without a predecessor is the
// head, so the file's head pointer moves instead. The memory may stay parked on the file for the
// next client.
void dropClientFile(VcdeFileList& list, VcdeOpenFile& file, VcdeClientFile* record) {
  if (record->previous != nullptr) record->previous->next = record->next;
  else file.clientFiles = record->next;
  if (record->next != nullptr) record->next->previous = record->previous;
  AflFreeCached(list.tags, record, sizeof(VcdeClientFile), reinterpret_cast<void**>(&file.cachedClientFile),
                list.clientFileTag);
}

void unlinkFromFile(VcdeOpenFile& file, VcdeCursor* cursor) {
  // `at` points to the link that leads to the cursor, so the head and a later element are unlinked
  // by the same assignment. The count falls only when the cursor was found on the list.
  for (VcdeCursor** at = &file.cursors; *at != nullptr; at = &(*at)->nextOnFile) {
    if (*at == cursor) {
      *at = cursor->nextOnFile;
      --file.openCursors;
      return;
    }
  }
}

void unlinkFromClient(VcdeClient* client, VcdeCursor* cursor) {
  VQMutexAcquire(client->mutex);
  for (VcdeCursor** at = &client->firstCursor; *at != nullptr; at = &(*at)->nextOfClient) {
    if (*at == cursor) {
      *at = cursor->nextOfClient;
      break;
    }
  }
  VQMutexRelease(client->mutex);
}

char16_t* copyOfName(const char16_t* name) {
  // Null stands for an empty name as well as for a failed allocation, and the bind goes on in both
  // cases. A name such as "AB" has length 2 and gets 3 units, the last for the terminator; a
  // longer text is cut at kTextUnits - 1 units.
  if (name[0] == 0) return nullptr;
  size_t length = 0;
  while (length < VcdeRequestFrame::kTextUnits - 1 && name[length] != 0) ++length;
  auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, name, length * sizeof(char16_t));
  copy[length] = 0;
  return copy;
}
}  // namespace

void CursorMakeCurrent(VcdeRequestFrame& frame, VcdeCursor* cursor) {
  frame.cursor = cursor;
  frame.workCursor = cursor;
  // The frame's cursor, work record and handle change together; a null cursor clears them and sets
  // the handle to 0, so the frame keeps no pointer to a cursor about to be released.
  frame.fileWorkRecord = cursor == nullptr ? nullptr : cursor->fileWorkRecord;
  frame.cursorHandle = cursor == nullptr ? 0 : CursorHandle(cursor);
}

uint16_t AflBindOpen(VcdeFileList& list, VcdeRequestFrame& frame) {
  VcdeOpenFile& file = *frame.openFile;
  VcdeClient* client = frame.client;
  VcdeClientFile* record = clientFileOf(client, file);
  if (record == nullptr && (record = makeClientFile(list, file, client)) == nullptr) return kAflNoClientFile;
  VcdeCursor* cursor = CursorCreate(list, frame);
  if (cursor == nullptr) {
    // A count of 0 means the record was made just above for this open; a record that other cursors
    // of the client use must stay.
    if (record->cursorCount == 0) dropClientFile(list, file, record);
    return kAflNoCursorHandle;
  }
  cursor->openFile = &file;
  cursor->client = client;
  cursor->clientNumber = frame.clientNumber;
  cursor->fileWorkRecord = record;
  VQMutexAcquire(client->mutex);
  cursor->nextOfClient = client->firstCursor;
  client->firstCursor = cursor;
  VQMutexRelease(client->mutex);
  // The record is counted before the gate wait, so another close by this client cannot bring it to
  // zero and drop it while this cursor points to it.
  ++record->cursorCount;
  if (kindThree(frame)) ++record->kindThreeCursors;
  waitWhileGateBusy(list, frame, file);
  cursor->nextOnFile = file.cursors;
  file.cursors = cursor;
  ++file.openCursors;
  list.clients.lockList();
  // The cursor's reference on its client, given back by VcdeReleaseClientLocked in AflUnbindOpen.
  ++client->referenceCount;
  list.clients.unlockList();

  VcdeCursorRecord* state = CursorRecordOf(cursor);
  state->openTime = list.clients.clock.engineMilliseconds();
  state->tableName = copyOfName(frame.tableName);
  state->codeFiveMark = frame.operation == -5 ? 1 : 0;
  cursor->pendingValue = frame.pendingValue;
  CursorMakeCurrent(frame, cursor);
  return 0;
}

void AflUnbindOpen(VcdeFileList& list, VcdeRequestFrame& frame) {
  VcdeOpenFile& file = *frame.openFile;
  VcdeCursor* cursor = frame.workCursor;
  // The client is read out here because it is still needed after CursorRelease has given the
  // cursor up.
  VcdeClient* client = cursor->client;
  auto* record = static_cast<VcdeClientFile*>(cursor->fileWorkRecord);
  waitWhileGateBusy(list, frame, file);
  --record->cursorCount;
  if (kindThree(frame) && record->kindThreeCursors != 0) --record->kindThreeCursors;
  if (record->cursorCount == 0) {
    // Its multiple locks go with it: an entry must not outlive the list it is on.
    LockReleaseList(list.locks, frame, &record->multipleLockList);
    dropClientFile(list, file, record);
  }
  unlinkFromFile(file, cursor);
  unlinkFromClient(client, cursor);
  CursorMakeCurrent(frame, nullptr);
  CursorRelease(list, cursor);
  VcdeReleaseClientLocked(list.clients, client);
  // The last cursor is gone, so what served the opens is dropped or cleared, while the file record
  // itself may live on until the removal rule below.
  if (file.openCursors == 0) {
    LockTableFree(file);
    AflDropCached(list.tags, 32832, reinterpret_cast<void**>(&file.decompressionBuffer), list.decompressionTag);
    if (file.ownedBlocks[0] != nullptr) std::memset(file.ownedBlocks[0], 0, VcdeOpenFile::kOwnedBlockSizes[0]);
    if (file.serverRouted != 0) {
      file.fcrBuffer = VcdeOpenFile::kNoFcrBuffer;
      file.usageSlots[0] = file.usageSlots[1] = 0;
    }
  }
  if (file.openRight.owner == frame.client) AflReleaseOpenRight(list, frame);
  // The file's mutex is given up before the list mutex is taken, so the two are not held together
  // here. The record stays valid in between because this open is still counted in activeAflFlag.
  AflUnlock(file);
  list.lock();
  // fetch_sub answers the value before the subtraction, so 1 means that the count has just reached
  // 0. Lowering it under the list mutex keeps a lookup under the same mutex from coming between
  // the count and the removal.
  if (file.activeAflFlag.fetch_sub(1, std::memory_order_acq_rel) == 1) AflRemoveIfUnused(list, &file);
  list.unlock();
}

uint16_t AflCloseCursor(VcdeFileList& list, VcdeRequestFrame& frame) {
  VcdeOpenFile& file = *frame.openFile;
  VcdeCursor* cursor = frame.workCursor;
  VcdeCursorRecord* state = CursorRecordOf(cursor);
  // The server is asked before anything local changes, so its refusal leaves the cursor, its locks
  // and the counts as they were.
  if (file.serverRouted != 0 && frame.serverOpenFlag == 0 && list.port != nullptr) {
    if (const uint16_t status = list.port->closeCursor(file.server, cursor->serverHandles[0])) return status;
  }
  if (const uint16_t status = AflAcquireOpenRight(list, frame)) return status;
  // Tested once the right is held, since taking the right may have meant waiting. The right is
  // handed back here because AflUnbindOpen, which releases it otherwise, is not reached.
  if ((cursor->stateFlags & kCursorOpen) == 0) {
    AflReleaseOpenRight(list, frame);
    return 0;
  }
  if (state->openMode == kExclusive) file.openMode = 0;
  LockReleaseList(list.locks, frame, &cursor->recordLocks);
  cursor->stateFlags &= uint8_t(~kCursorOpen);
  --cursor->client->openCursors;
  // Follows the mark set at the open, not the closing request's serverOpenFlag, so localOpens
  // falls exactly when this cursor had raised it.
  if (state->countedLocal != 0) list.localOpens.fetch_sub(1, std::memory_order_relaxed);
  AflUnbindOpen(list, frame);
  return 0;
}

uint16_t AflCheckOpenMode(VcdeOpenFile& file, int32_t mode, const VcdeRequestFrame& frame, const VcdeCursor* own) {
  if ((frame.requestFlags & kAflSharesFreely) != 0 || frame.operation == 6) return 0;
  const VcdeCursor* other = file.cursors;
  while (other != nullptr && (other == own || other->closingState != 0)) other = other->nextOnFile;
  if (other == nullptr) {
    // Without another cursor the mode passes and becomes the file's: 0 turns into -2 for an open
    // in -2, unless modeFrozen keeps the old value. When others share the file, its mode is left
    // alone.
    if (mode != file.openMode && file.modeFrozen == 0) file.openMode = mode;
    return 0;
  }
  const uint16_t incompatible = VcdeStatusValue(VcdeStatus::kIncompatibleMode);
  if (exclusiveMode(mode)) return incompatible;
  if (exclusiveMode(file.openMode)) {
    // A file held exclusively can still be joined by the same requester: the request must carry
    // the identity check, and its 16 bytes must equal those stored by CursorMarkOpen in the first
    // other cursor. The restriction below applies to it as well.
    if (!kindThree(frame) || frame.clientIdentity == nullptr ||
        std::memcmp(other->ownerIdentity, frame.clientIdentity, 16) != 0)
      return incompatible;
  }
  if ((file.openRestriction & 1) == 0) return 0;
  if (mode != -1 && mode != -9 && mode != -10) return incompatible;
  // Under the restriction the sharing cursors must belong to one client number. A cursor in
  // closing state 1 still counts here, although the search above passes over it.
  for (const VcdeCursor* at = file.cursors; at != nullptr; at = at->nextOnFile)
    if (at != own && at->closingState != kClosingForGood && at->clientNumber != frame.clientNumber) return incompatible;
  return 0;
}

void CursorMarkOpen(VcdeFileList& list, VcdeRequestFrame& frame, int8_t mode, uint8_t extra) {
  VcdeCursor* cursor = frame.workCursor;
  VcdeCursorRecord* state = CursorRecordOf(cursor);
  if (frame.clientIdentity != nullptr) std::memcpy(cursor->ownerIdentity, frame.clientIdentity, 16);
  cursor->stateFlags |= kCursorOpen;
  if (extra != 0) cursor->stateFlags |= kCursorCompatibleLocks;
  state->openMode = mode;
  // The handle is copied into the position part as well, so that it travels with the position.
  std::memcpy(cursor->position + kCursorHandleAt, &state->handle, sizeof state->handle);
  ++frame.client->openCursors;
  if (frame.serverOpenFlag == 0) {
    // Remembered on the cursor so that the close lowers localOpens even if it comes from a
    // server-session request.
    state->countedLocal = 1;
    list.localOpens.fetch_add(1, std::memory_order_relaxed);
  }
}
