/*
 * Keeps the engine's open-file records, each in a handle pool's block, linked both on one list and
 * in a hash chain. A caller holding the list mutex looks a file up with AflFind and, on a miss,
 * passes the bucket it got to AflCreate. Once the mutex is released, a raised counter keeps the
 * record alive. Paths that lower a counter test all three under the list mutex and reach
 * dropRecord through AflRemove. Functions here take that mutex again while their caller holds it,
 * so it has to allow re-entry by its owner.
 */
#include "clcache/files/file_list/afl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "clcache/clients/client_records.h"
#include "clcache/files/file_list/afl_cached.h"
#include "clcache/files/file_list/client_file.h"
#include "clcache/files/file_list/cursors.h"
#include "clcache/files/file_list/open_file_gate.h"
#include "clcache/files/page_map/pat_descriptors.h"
#include "clcache/records/locks/lock_table.h"
#include "clcache/request/request_frame.h"
#include "clcache/support/messages/engine_messages.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/support/pools/pool_api.h"
#include "core/vq_sync.h"

namespace {
constexpr size_t kMutexNameLimit = 63;
// Used for the allocation and for both tracker calls, so what is counted in equals what is counted
// out.
constexpr uint32_t kSegmentSlots = 4;
constexpr size_t kSmallRecordBytes = 60;
constexpr size_t kDecompressionBytes = 32832;
// The text reported when AflRemove keeps a record. It spells out the rule tested there, so the two
// have to change together.
constexpr char kRemoveCheck[] =
    "(!afl->PageCount && !afl->ActiveAflFlag && !afl->PageInvalActive) || BGP->Clients.Cur == 0";

uint32_t tagOf(VcdeMemoryTags* tags, const char* name) {
  return tags == nullptr ? VcdeMemoryTags::kTags : tags->registerTag(name);
}

// Three separate loads are not one snapshot. The answer can be acted on only under the list mutex,
// which AflFindByServer and AflInvalidateServer hold while they raise a counter.
bool unused(const VcdeOpenFile& file) {
  return file.pageCount.load(std::memory_order_acquire) == 0 && file.activeAflFlag.load(std::memory_order_acquire) == 0 &&
         file.pageInvalActive.load(std::memory_order_acquire) == 0;
}

}  // namespace

std::string AflMutexName(const char* name, uint32_t handle) {
  const char* base = std::strrchr(name, '\\');
  base = base == nullptr ? name : base + 1;
  // Around the base name come at most 23 characters: ten in front, " [", ten digits and "]". With
  // the terminator, 32 spare bytes are enough for a name of the record's size.
  char buffer[VcdeOpenFile::kNameSize + 32];
  std::snprintf(buffer, sizeof buffer, "vcde::afl %s [%zu]", base, size_t(handle));
  std::string text(buffer);
  if (text.size() > kMutexNameLimit) {
    // Steps back while the first byte to be dropped continues a UTF-8 character. If a three-byte
    // character fills bytes 62 to 64, byte 63 is a continuation, the cut moves to 62, and the
    // whole character goes.
    size_t cut = kMutexNameLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

namespace {
// Walks the links themselves and not the records, so the first record of a chain needs no case of
// its own.
void unlinkFromBucket(VcdeFileList& list, VcdeOpenFile* file) {
  for (VcdeOpenFile** at = &list.buckets[file->bucket]; *at != nullptr; at = &(*at)->bucketNext) {
    if (*at == file) {
      *at = file->bucketNext;
      return;
    }
  }
}

void unlinkFromList(VcdeFileList& list, VcdeOpenFile* file) {
  if (file->listPrevious != nullptr) file->listPrevious->listNext = file->listNext;
  else list.head = file->listNext;
  if (file->listNext != nullptr) file->listNext->listPrevious = file->listPrevious;
  else list.tail = file->listPrevious;
}

// The blocks the record owns, each counted out of its category.
void freeOwned(VcdeFileList& list, VcdeOpenFile* file) {
  VcdeMemoryTags* tags = list.tags;
  if (file->segmentHandles != nullptr) {
    std::free(file->segmentHandles);
    TrackerSubOne(tags, list.segmentTag, sizeof(uint32_t) * kSegmentSlots);
    file->segmentHandles = nullptr;
  }
  AflDropCached(tags, sizeof(VcdeClientFile), reinterpret_cast<void**>(&file->cachedClientFile), list.clientFileTag);
  AflDropCached(tags, kSmallRecordBytes, &file->cachedSmallRecord, list.smallRecordTag);
  AflDropCached(tags, sizeof(VcdeRecordLock), reinterpret_cast<void**>(&file->cachedLock), list.locks.entryTag);
  for (int i = 0; i < 5; ++i)
    AflDropCached(tags, VcdeOpenFile::kOwnedBlockSizes[i], &file->ownedBlocks[i], list.ownedTags[i]);
  AflDropCached(tags, kDecompressionBytes, reinterpret_cast<void**>(&file->decompressionBuffer), list.decompressionTag);
  LockTableFree(*file);
  if (file->pageMap != nullptr && list.pageMaps != nullptr) clcache::page_map::PageMapFree(*list.pageMaps, &file->pageMap);
}

// Called with the list mutex held, so the order is list mutex first, then waitingForMutex. Taking
// them the other way round elsewhere could deadlock.
void releaseGate(VcdeFileList& list, VcdeOpenFile* file) {
  if (file->gate.blockers == nullptr) return;
  VQMutexAcquire(list.clients.waitingForMutex);
  VcdeClearBlockers(list.clients, &file->gate.blockers);
  VQMutexRelease(list.clients.waitingForMutex);
}

// Removes without asking about the counters; that is up to the caller. The record leaves the chain
// and the list before its blocks are freed, so a later lookup cannot reach a half-freed record.
void dropRecord(VcdeFileList& list, VcdeOpenFile* file) {
  list.lock();
  releaseGate(list, file);
  unlinkFromBucket(list, file);
  unlinkFromList(list, file);
  freeOwned(list, file);
  VQMutexDestroy(file->mutex);
  // Copied out because the record lives in the pool's block, and the handle is still needed after
  // the destructor has run.
  const uint32_t handle = file->handle;
  file->~VcdeOpenFile();
  HandlePoolFree(list.filePool, handle);
  TrackerSubOne(list.tags, list.fileTag, sizeof(VcdeOpenFile));
  --list.count;
  list.unlock();
}
}  // namespace

// No failure is thrown. A pool that cannot be made or set up is left null, and ready() is how the
// caller learns of it.
VcdeFileList::VcdeFileList(VcdeClients& engineClients, VcdeLockTable& lockTable, VcdeFileListOptions listOptions)
    : clients(engineClients), locks(lockTable), tags(engineClients.tags), options(listOptions), buckets(kAflBuckets, nullptr) {
  fileTag = tagOf(tags, "AFL Entries");
  cursorTag = tagOf(tags, "Cursors");
  clientFileTag = tagOf(tags, "Client Files");
  smallRecordTag = tagOf(tags, "AFL Records");
  segmentTag = tagOf(tags, "AFL Segments");
  decompressionTag = tagOf(tags, "AFL Decompress");
  const char* owned[5] = {"AFL Block 24", "AFL Block 32", "AFL Block 64", "AFL Block 28", "AFL Block 168"};
  for (int i = 0; i < 5; ++i) ownedTags[i] = tagOf(tags, owned[i]);
  // Growth steps of two blocks use every handle below the limit: the thread-safe
  // pool makes a step whole or not at all.
  if (HandlePoolCreate(1, sizeof(VcdeOpenFile), "vcde::Afl pool", &filePool) != 0) filePool = nullptr;
  else if (PoolSetGrowth(filePool, 2) != 0 || HandlePoolSetFirstHandle(filePool, 1) != 0 ||
           HandlePoolSetHandleLimit(filePool, options.fileHandleLimit) != 0)
    PoolDestroy(filePool), filePool = nullptr;
  // The cursor pools are guarded by the cursor-pool mutex.
  if (HandlePoolCreate(2, sizeof(VcdeCursorRecord), nullptr, &cursorPool) != 0) cursorPool = nullptr;
  else if (HandlePoolSetFirstHandle(cursorPool, 1) != 0 || HandlePoolSetHandleLimit(cursorPool, 0xFFFF) != 0)
    PoolDestroy(cursorPool), cursorPool = nullptr;
  // 0x10000 is the first value that does not fit 16 bits, so these handles cannot meet those of
  // cursorPool.
  if (HandlePoolCreate(2, sizeof(VcdeCursorRecord), nullptr, &wideCursorPool) != 0) wideCursorPool = nullptr;
  else if (HandlePoolSetFirstHandle(wideCursorPool, 0x10000) != 0) PoolDestroy(wideCursorPool), wideCursorPool = nullptr;
  VQMutexCreate("vcde::FileList.Mutex", 0, &listMutex);
}

VcdeFileList::~VcdeFileList() {
  if (listMutex != VQ_NO_HANDLE) {
    // Engine stop: whatever is left goes, counted or not.
    lock();
    while (head != nullptr) dropRecord(*this, head);
    unlock();
  }
  // The records were blocks of filePool, so the pools go only after the loop above has emptied the
  // list.
  PoolDestroy(filePool);
  PoolDestroy(cursorPool);
  PoolDestroy(wideCursorPool);
  VQMutexDestroy(listMutex);
}

bool VcdeFileList::ready() const {
  return filePool != nullptr && cursorPool != nullptr && wideCursorPool != nullptr && listMutex != VQ_NO_HANDLE;
}

void VcdeFileList::lock() { VQMutexAcquire(listMutex); }
void VcdeFileList::unlock() { VQMutexRelease(listMutex); }

// For "AB": 65 x 65 = 4225, shifted to 264; then 264 + 66 = 330, squared 108900, shifted to 6806.
// "A\B" gives the same value because the backslash is skipped, so equal hashes do not prove equal
// names. The arithmetic wraps at 32 bits.
uint32_t AflNameHashValue(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(name); *at != 0; ++at) {
    if (*at == '\\') continue;
    const uint32_t sum = h + *at;
    h = (sum * sum) >> 4;
  }
  return h;
}

void AflLock(VcdeOpenFile& file) { VQMutexAcquire(file.mutex); }
void AflUnlock(VcdeOpenFile& file) { VQMutexRelease(file.mutex); }

// Touches only what belongs to one open. Name, handle, links and the three counters stay, so the
// record keeps its place in the list.
void AflReset(VcdeFileList& list, VcdeOpenFile& file) {
  file.openMode = 0;
  file.physicalSegments = 1;
  file.pageSize = 0;
  file.unitLength = 0;
  file.unitsPerPage = 0;
  file.server = file.serverFileId = VcdeOpenFile::kNoServer;
  file.fcrBuffer = VcdeOpenFile::kNoFcrBuffer;
  file.benefitLastTick = list.clients.clock.ticks();
  file.benefitSums[0] = file.benefitSums[1] = 0;
  file.bypass = false;
  file.bypassThreshold = list.options.bypassThreshold;
}

VcdeOpenFile* AflFindByServer(VcdeFileList& list, uint32_t server, uint32_t serverFileId) {
  list.lock();
  VcdeOpenFile* found = list.head;
  while (found != nullptr && (found->server != server || found->serverFileId != serverFileId)) found = found->listNext;
  // Raised before the mutex is released, or the record could be removed before the caller uses it.
  // The caller has to lower it again.
  if (found != nullptr) found->pageInvalActive.fetch_add(1, std::memory_order_acq_rel);
  list.unlock();
  return found;
}

VcdeOpenFile* AflFind(VcdeFileList& list, VcdeRequestFrame& frame, const char* name, uint32_t* bucket) {
  if (frame.serverOpenFlag != 0) {
    VcdeOpenFile* found = AflFindByServer(list, frame.serverValue, frame.serverHandle2);
    if (found != nullptr) {
      *bucket = found->bucket;
      // The caller's own hold on the list mutex already keeps the record, so the count raised by
      // AflFindByServer is given back at once. No removal test follows, since the record is about
      // to be returned.
      found->pageInvalActive.fetch_sub(1, std::memory_order_acq_rel);
      return found;
    }
    *bucket = AflNameHash(name);
    return nullptr;
  }
  // The full hash is compared before the text, which spares most string comparisons between names
  // that merely share a bucket; strcmp has the last word.
  const uint32_t hash = AflNameHashValue(name);
  *bucket = hash % kAflBuckets;
  VcdeOpenFile* at = list.buckets[*bucket];
  while (at != nullptr && (at->nameHash != hash || std::strcmp(at->name, name) != 0)) at = at->bucketNext;
  return at;
}

// Builds the record completely before linking it, so a failure has no list or tracker entry to
// undo. Answers 86 when the pool is missing or gives no handle, and 101 when the mutex or the
// segment block cannot be made.
uint16_t AflCreate(VcdeFileList& list, VcdeRequestFrame& frame, const char* name, VcdeOpenFile** out,
                   uint32_t bucket) {
  (void)frame;
  *out = nullptr;
  uint32_t handle = 0;
  void* block = nullptr;
  if (list.filePool == nullptr || HandlePoolAlloc(list.filePool, &handle, &block) != 0) return kAflNoFileHandle;
  auto* file = new (block) VcdeOpenFile();
  file->bucket = bucket % kAflBuckets;
  file->handle = handle;
  // Spreads files over the background records by handle: handle 7 with 3 records goes to number 1.
  // A setting of 0 counts as 1, which avoids a division by zero.
  file->backgroundRecord = handle % (list.options.backgroundRecords == 0 ? 1 : list.options.backgroundRecords);
  std::strncpy(file->name, name, VcdeOpenFile::kNameSize - 1);
  file->nameHash = AflNameHashValue(file->name);
  const std::string mutex = AflMutexName(file->name, handle);
  if (list.faults.failMutex.load() || VQMutexCreate(mutex.c_str(), VQ_MUTEX_SPIN, &file->mutex) != 0) {
    // segmentHandles is not allocated on this branch, so the single null test below covers both
    // failures.
    file->mutex = VQ_NO_HANDLE;
  } else {
    file->segmentHandles = static_cast<uint32_t*>(std::calloc(kSegmentSlots, sizeof(uint32_t)));
  }
  if (file->segmentHandles == nullptr) {
    VQMutexDestroy(file->mutex);
    file->~VcdeOpenFile();
    HandlePoolFree(list.filePool, handle);
    return kAflNoMemory;
  }
  TrackerAddOne(list.tags, list.segmentTag, sizeof(uint32_t) * kSegmentSlots);
  file->segmentHandleCount = kSegmentSlots;
  file->bucketNext = list.buckets[file->bucket];
  list.buckets[file->bucket] = file;
  // New records go in at the head; the tail changes only when the list was empty.
  file->listNext = list.head;
  if (list.head != nullptr) list.head->listPrevious = file;
  list.head = file;
  if (list.tail == nullptr) list.tail = file;
  ++list.count;
  TrackerAddOne(list.tags, list.fileTag, sizeof(VcdeOpenFile));
  *out = file;
  return 0;
}

void AflRemove(VcdeFileList& list, VcdeOpenFile* file) {
  // Page headers and live requests still point at a counted record: it stays, and the
  // path that lowers its last counter removes it. At engine stop nothing is left.
  if (!unused(*file) && list.clients.engine.clientCount != 0) {
    VcdeMessages().checkFailure(kRemoveCheck, "afl", 728);
    return;
  }
  dropRecord(list, file);
}

// The test is made under the mutex because another path may have found the file and raised a
// counter since the caller lowered its own.
void AflRemoveIfUnused(VcdeFileList& list, VcdeOpenFile* file) {
  list.lock();
  if (unused(*file)) AflRemove(list, file);
  list.unlock();
}

void AflReleasePage(VcdeFileList& list, VcdeOpenFile* file) {
  // Above 1 the count falls without the list mutex; the last page falls under it, so
  // that no other path can remove the record between the fall and the test.
  uint32_t pages = file->pageCount.load(std::memory_order_acquire);
  // A failed exchange reloads pages, so the loop looks at the limit again each time. From 3 the
  // count drops to 2 and the function returns; at 1 the loop ends and the mutex is taken.
  while (pages > 1)
    if (file->pageCount.compare_exchange_weak(pages, pages - 1, std::memory_order_acq_rel)) return;
  list.lock();
  // fetch_sub gives the value before the fall. If a page was added after the loop, it gives 2 and
  // the record stays.
  if (file->pageCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && unused(*file)) AflRemove(list, file);
  list.unlock();
}

// Lends the frame a temporary client for the walk and gives back the old client and flags at the
// end. If that client cannot be made, it returns with no file changed.
void AflInvalidateServer(VcdeFileList& list, VcdeRequestFrame& frame, uint32_t server) {
  VcdeClient* const previous = frame.client;
  const uint16_t previousFlags = frame.requestFlags;
  VcdeClient* temporary = nullptr;
  if (VcdeCreateClientLocked(list.clients, &temporary, VcdeClient::kClassMark) != 0) return;
  static constexpr char kName[] = "InvalidatePageSrvAflEntry";
  std::memcpy(temporary->names[0], kName, sizeof kName);
  // The copy includes the terminator, the length does not: 26 bytes and 25 characters.
  temporary->nameLength = sizeof kName - 1;
  temporary->state = VcdeClient::kBusy;
  VcdeBindClient(frame, temporary);
  frame.requestFlags = 0;  // bound to its own client: the gate waits as for any bound request
  list.lock();
  VcdeOpenFile* file = list.head;
  while (file != nullptr) {
    if (file->server != server) {
      file = file->listNext;
      continue;
    }
    // Holds the record while the list mutex is released, which has to happen before the file's
    // mutex is taken.
    file->activeAflFlag.fetch_add(1, std::memory_order_acq_rel);
    list.unlock();
    AflLock(*file);
    VcdeOpenFileGate gate(*file);
    VcdeEnterGate(list.clients, frame, gate, file->gate, 2);
    // The generation and the loaded control record change inside the same passage of the gate and
    // under the file's mutex.
    std::atomic_ref<uint32_t>(file->generation).fetch_add(1, std::memory_order_acq_rel);
    file->fcr.clear();
    file->fcrBuffer = VcdeOpenFile::kNoFcrBuffer;
    file->usageSlots[0] = file->usageSlots[1] = 0;
    VcdeLeaveGate(list.clients, frame, file->gate);
    AflUnlock(*file);
    list.lock();
    // Read after the list mutex is back, since neighbours may have gone meanwhile, and before
    // AflRemove can free the record. The counter kept this record linked, so the walk goes on from
    // here. Files created meanwhile went in at the head and are not visited.
    VcdeOpenFile* const next = file->listNext;
    if (file->activeAflFlag.fetch_sub(1, std::memory_order_acq_rel) == 1 && unused(*file)) AflRemove(list, file);
    file = next;
  }
  list.unlock();
  // The frame lets go of the temporary client before that client is released below, so it is not
  // left pointing at it.
  VcdeBindClient(frame, nullptr);
  if (previous != nullptr) VcdeBindClient(frame, previous);
  frame.requestFlags = previousFlags;
  VcdeReleaseClientLocked(list.clients, temporary);
}
