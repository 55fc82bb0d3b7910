/*
 * Ends the clients whose identity fits a pattern, by closing their cursors and taking their
 * records out of the table. VcdeStopClients does the walk; VcdeStopAll runs it with a pattern that
 * fits everyone once the engine is marked as stopped, and VcdeResetClient runs it for one
 * identity. The caller's frame is lent to the cursor closes, so the fields changed for them are
 * saved first and put back afterwards. Apart from that, VcdeNoteLastRequest writes into a waiting
 * client who holds the lock it waits for.
 */
#include "clcache/clients/client_stop.h"

#include <cstring>
#include <span>

#include "clcache/clients/client_records.h"
#include "clcache/files/format/fcr_format.h"
#include "clcache/request/cursor_record.h"
#include "clcache/request/request_frame.h"
#include "core/vq_sync.h"

namespace {
constexpr uint8_t kPatternTag[2] = {0x40, 0x41};
// The same two bytes read low byte first, as wordAt does; the two constants must change together.
constexpr uint16_t kPatternTagWord = 0x4140;

uint16_t wordAt(const uint8_t* bytes, size_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); }

bool isReconnectTag(const uint8_t* identity) {
  static constexpr const char* kTags[] = {"SE", "SC", "DC", "DE", "DU"};
  for (const char* tag : kTags)
    if (identity[12] == uint8_t(tag[0]) && identity[13] == uint8_t(tag[1])) return true;
  return false;
}

// Under the tag limit the second letter weighs most, because the word is read low byte first. The
// tag "##" is 0x2323 and is stopped; "BE" is 0x4542, above 0x4140, and is left alone.
bool stops(const uint8_t* pattern, bool tagLimited, const VcdeClient* client) {
  return client->state != VcdeClient::kReleased && VcdeMatchIdentity(pattern, client->identity) == 0 &&
         (!tagLimited || wordAt(client->identity, 12) <= kPatternTagWord);
}
}  // namespace

// Answers 0 for a match and -1 otherwise. The words at 14, 12 and 10 each have their own wildcard,
// 0xFFFF. The first ten bytes are a wildcard only when all of them are 0xFF; a single 0xFF among
// others is compared as it stands. An identity of zeros matches nothing, not even a pattern of
// wildcards.
int VcdeMatchIdentity(const uint8_t* pattern, const uint8_t* identity) {
  if (VcdeIdentityIsZero(identity)) return -1;
  for (size_t at : {size_t(14), size_t(12), size_t(10)}) {
    const uint16_t want = wordAt(pattern, at);
    if (want != 0xFFFF && want != wordAt(identity, at)) return -1;
  }
  bool anyBytes = true;
  for (int i = 0; i < 10; ++i) anyBytes = anyBytes && pattern[i] == 0xFF;
  if (!anyBytes && std::memcmp(pattern, identity, 10) != 0) return -1;
  return 0;
}

void VcdeCloseClientCursors(VcdeClients& clients, VcdeClient* client, VcdeRequestFrame& frame) {
  if (clients.cursorCloser == nullptr) return;
  for (VcdeCursor* cursor = client->firstCursor; cursor != nullptr;) {
    VcdeCursor* next = cursor->nextOfClient;  // the close unlinks this one
    clients.cursorCloser->closeCursor(frame, *cursor);
    cursor = next;
  }
}

void VcdeStopClients(VcdeClients& clients, VcdeRequestFrame& frame) {
  frame.stopMarker = 1;
  const int16_t savedOperation = frame.operation;
  const int32_t savedKeyNumber = frame.keyNumber;
  uint8_t* const savedKeyBuffer = frame.keyBuffer;
  const uint8_t* const savedIdentity = frame.clientIdentity;
  ++clients.stopsInProgress;

  // The pattern is a copy: the caller's identity or key buffer is never written.
  uint8_t pattern[16] = {};
  // A negative key number means that the pattern is in the key buffer, which must then hold at
  // least 16 bytes. Without a pattern the walk is skipped, but the marker and the counter are
  // still put back.
  const uint8_t* source = frame.keyNumber < 0 ? frame.keyBuffer : frame.clientIdentity;
  const bool havePattern = source != nullptr && (frame.keyNumber >= 0 || frame.keyLength >= 16);
  if (havePattern) std::memcpy(pattern, source, 16);
  // For these tags the top bit of the last word is dropped, so 0x8001 is looked for as 0x0001.
  if (isReconnectTag(pattern)) pattern[15] &= 0x7F;
  const bool tagLimited = pattern[12] == kPatternTag[0] && pattern[13] == kPatternTag[1];
  // The tag becomes a wildcard for VcdeMatchIdentity; the limit on the tag is applied by stops
  // instead.
  if (tagLimited) pattern[12] = pattern[13] = 0xFF;

  // A copy, because the frame's identity pointer must stay good after the record is freed.
  uint8_t boundIdentity[16];
  clients.lockList();
  uint32_t round = 0;
  bool retrying = false;  // the busy record's reference is still held
  for (VcdeClient* client = havePattern ? clients.first : nullptr; client != nullptr;) {
    // After a wait the reference from the first try is still held; counting again would leave the
    // record with one that nobody drops.
    if (!retrying) ++client->referenceCount;
    retrying = false;
    clients.unlockList();
    VQMutexAcquire(client->mutex);
    const bool stopping = stops(pattern, tagLimited, client);
    if (stopping && client->state == VcdeClient::kBusy) {
      const uint64_t generation = clients.stateGeneration();
      VQMutexRelease(client->mutex);
      clients.waitForStateChange(round++, generation);
      clients.lockList();
      // Unlike VcdeFindClient, this walk need not start again: the held reference keeps the record
      // in the list of all, so its next link stays usable.
      retrying = true;
      continue;
    }
    round = 0;
    if (stopping) {
      // Busy keeps ordinary lookups of this identity waiting while the cursors are closed with
      // neither mutex held.
      client->state = VcdeClient::kBusy;
      std::memcpy(boundIdentity, client->identity, 16);
      VQMutexRelease(client->mutex);
      frame.clientIdentity = boundIdentity;
      VcdeBindClient(frame, client);
      VcdeCloseClientCursors(clients, client, frame);
      clients.lockList();
      // Cursors can be left, for one when there is no closer. The record they belong to must then
      // stay, so it only goes idle and is detached from the frame.
      if (client->firstCursor != nullptr) {
        VcdeSetClientState(clients, client, VcdeClient::kIdle);
        VcdeBindClient(frame, nullptr);
      } else {
        VcdeRemoveClient(clients, &frame, client);
      }
    } else {
      VQMutexRelease(client->mutex);
      clients.lockList();
    }
    // Read before the release, which may drop the last reference, clear the links and free the
    // record.
    VcdeClient* next = client->listNext;
    VcdeReleaseClient(clients, client);
    client = next;
  }
  clients.unlockList();

  frame.operation = savedOperation;
  frame.keyNumber = savedKeyNumber;
  frame.keyBuffer = savedKeyBuffer;
  frame.clientIdentity = savedIdentity;
  frame.stopMarker = 0;
  --clients.stopsInProgress;
}

namespace {
void waitNoRequestInFlight(VcdeClients& clients) {
  for (uint32_t round = 0; clients.requestsInFlight.load() != 0; ++round)
    clients.waitForStateChange(round, clients.stateGeneration());
}
}  // namespace

void VcdeStopAll(VcdeClients& clients) {
  // A second call finds the flag at zero and does nothing.
  if (!clients.engine.started) return;
  VcdeRequestFrame frame;
  VcdeClearFrame(frame);
  uint8_t workArea[256] = {};
  uint8_t identity[16];
  // All bytes 0xFF fit every identity but the one of zeros, whatever its tag.
  std::memset(identity, 0xFF, sizeof identity);
  frame.workArea = workArea;
  frame.clientIdentity = identity;
  frame.clientNumber = -1;
  VQMutexAcquire(clients.backgroundMutex);
  // The flag goes down before the wait for running requests, and the walk starts only when none is
  // left.
  clients.engine.started = 0;
  clients.engine.startFailed = 0;
  VQMutexRelease(clients.backgroundMutex);
  waitNoRequestInFlight(clients);
  VcdeStopClients(clients, frame);
  waitNoRequestInFlight(clients);
}

// Points the frame at local buffers for the time of the stop, so each of these pointers must be
// put back before the return. The key number is left as it is and must not be negative, or
// VcdeStopClients takes its pattern from the key buffer.
void VcdeResetClient(VcdeClients& clients, VcdeRequestFrame& frame, const uint8_t* identity) {
  uint8_t cursorPart[VcdeCursor::kPositionSize] = {};
  uint8_t workArea[256] = {};
  uint32_t dataLength = 0;
  void* const savedCursor = frame.cursor;
  void* const savedWorkArea = frame.workArea;
  uint32_t* const savedDataLength = frame.dataLength;
  const uint8_t* const savedIdentity = frame.clientIdentity;
  const int16_t savedOperation = frame.operation;
  frame.cursor = cursorPart;
  frame.workArea = workArea;
  frame.dataLength = &dataLength;
  frame.clientIdentity = identity;
  frame.operation = 28;
  ++clients.secondSequence;
  if (clients.resetTrace != nullptr) clients.resetTrace->in(frame);
  VcdeStopClients(clients, frame);
  if (clients.resetTrace != nullptr) clients.resetTrace->out(frame);
  frame.cursor = savedCursor;
  frame.workArea = savedWorkArea;
  frame.dataLength = savedDataLength;
  frame.clientIdentity = savedIdentity;
  frame.operation = savedOperation;
}

void VcdeNoteLastRequest(VcdeRequestFrame& frame, const VcdeClient* holder, const VcdeLockKey* key,
                         uint32_t lockKind, uint32_t lockMilliseconds) {
  VcdeClient* waiting = frame.client;
  if (waiting == nullptr) return;
  uint8_t* details = waiting->blockingDetails;
  // Cleared first, so that a call without a holder wipes what an earlier wait left behind.
  std::memset(details, 0, sizeof waiting->blockingDetails);
  if (holder == nullptr) return;
  uint32_t value = lockKind;
  // The bits 0x20 and 0x40 are handled separately and may both be set. A kind of 0x20 with a key
  // of code D that is named by its code gives 0x20 + 0x200 + 0x100 = 0x320.
  if ((lockKind & 0x20) != 0) {
    if ((frame.operationFlags & 0x80) != 0 && (frame.biasBits & 0x2) != 0) value |= 0x1000;
    if (key != nullptr) {
      if (key->namedByCode) value |= 0x200;
      if (key->code == 'D') value |= 0x100;
      if (key->code == 'V') value |= 0x400;
      if ((key->descriptorFlags & 0x40) != 0) value |= 0x2000;
    }
  }
  if ((lockKind & 0x40) != 0) {
    if ((frame.biasBits & 0x1) != 0) value |= 0x4000;
    if ((frame.biasBits & 0x8) != 0) value |= 0x8000;
  }
  const int32_t number = holder->clientNumber;
  // Stands for the holder's 16 byte identity in the four bytes there are for it.
  const uint32_t crc = clcache::format::crc32(std::span<const uint8_t>(holder->identity, 16));
  const uint16_t level = holder->transactionLevels[0];
  // The fields are copied to fixed offsets in a byte array, up to byte 19. Bytes 10 and 11, after
  // the two byte level, stay zero from the clearing above.
  std::memcpy(details, &number, 4);
  std::memcpy(details + 4, &crc, 4);
  std::memcpy(details + 8, &level, 2);
  std::memcpy(details + 12, &lockMilliseconds, 4);
  std::memcpy(details + 16, &value, 4);
}
