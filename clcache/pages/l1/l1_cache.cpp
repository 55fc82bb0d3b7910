/*
 * Implements the level-1 cache as three parts with a mutex each: the buddy pool, the page hash and
 * the buffer list with its scan cursor. The public calls mostly take one mutex, do their work and
 * leave; calls out to the host or the message log are made outside the pool and hash mutexes. The
 * parts meet in Account, whose in-use figure decides whether AllocBuffer still serves unforced
 * requests. A scan runs from ScanBegin through ScanNext to ScanEnd, and other threads may unlink
 * buffers meanwhile.
 */
#include "clcache/pages/l1/l1_cache.h"

#include <new>
#include <thread>

#include "classlib/exception.h"
#include "clcache/pages/page_hash.h"
#include "clcache/pages/page_headers.h"
#include "clcache/pages/page_host.h"
#include "clcache/support/engine_helpers.h"
#include "clcache/support/messages/memory_tags.h"
#include "core/core_error.h"
#include "core/vq_sync.h"

using vq::core::EVQCoreException;

namespace {

// The one scan cursor of the process; guarded by the root-list mutex of the cache
// that scans.
struct ScanCursor {
  Pch* current = kEndOfList;
  // Saved ahead, so the scan can go on after its current buffer has left the list.
  Pch* next = kEndOfList;
  // The default id matches no running thread, so without a scan nobody counts as the scanner.
  std::thread::id owner{};
};
ScanCursor g_cursor;

class MutexHold {
 public:
  explicit MutexHold(VQHANDLE mutex) : mutex_(mutex) { VQMutexAcquire(mutex_); }
  ~MutexHold() { VQMutexRelease(mutex_); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  VQHANDLE mutex_;
};

// The end marker is its own successor, so advancing past the end stays at the end.
Pch* nextOf(Pch* buffer) { return buffer == kEndOfList ? kEndOfList : buffer->listNext; }

}  // namespace

VQ_BEGIN_INTERFACE_MAP(CL1Cache)
  VQ_INTERFACE_ENTRY(IML1Cache, IID_IML1Cache)
  VQ_INTERFACE_ENTRY(IMCache, IID_IMCache)
  VQ_INTERFACE_ENTRY(IMBufferPool, IID_IMBufferPool)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

CL1Cache::CL1Cache(uint32_t sizeKb, const L1Environment& environment)
    : host_(environment.host), tags_(environment.tags), sizeLimit_(uint64_t(sizeKb) * 1024),
      head_(kEndOfList), tail_(kEndOfList) {
  // Creation stops at the first failure; the handles not reached stay VQ_NO_HANDLE and
  // destroyMutexes skips them.
  if (VQMutexCreate("vcde::L1 Cache buffer pool mutex", VQ_MUTEX_SPIN, &poolMutex_) < 0 ||
      VQMutexCreate("vcde::L1 Cache root list mutex", VQ_MUTEX_SPIN, &listMutex_) < 0 ||
      VQMutexCreate("vcde::L1 Cache hash mutex", VQ_MUTEX_SPIN, &hashMutex_) < 0) {
    // A constructor that throws never gets its destructor run, so each failure path has to clean
    // up the mutexes itself.
    destroyMutexes();
    throw EVQCoreException(E_OUTOFMEMORY);
  }
  try {
    if (tags_) tag_ = tags_->registerTag("L1 Cache");
    // One slot for each 16 MB of memory, the largest segment, plus 256: 8 GB gives 512 + 256 =
    // 768.
    uint32_t capacity = uint32_t((environment.totalMemory >> 24) + 256);
    pool_ = std::make_unique<BuddyPool>(*environment.segments, capacity, tags_, tag_);
    // Lands in the catch-all below, which gives the segments back before passing the exception on.
    if (pool_->setSize(uint64_t(sizeKb) * 1024) != 0) throw EVQCoreException(E_OUTOFMEMORY);
    slots_ = PageHashSlotCount(sizeKb);
    hash_.reset(new Lch*[slots_]);
    // The new array is uninitialised, and an empty chain is kEndOfChain.
    for (uint32_t i = 0; i < slots_; ++i) hash_[i] = kEndOfChain;
  } catch (const std::bad_alloc&) {
    pool_.reset();
    destroyMutexes();
    throw EVQCoreException(E_OUTOFMEMORY);
  } catch (...) {
    pool_.reset();
    destroyMutexes();
    throw;
  }
}

CL1Cache::~CL1Cache() {
  pool_.reset();
  hash_.reset();
  destroyMutexes();
}

void CL1Cache::destroyMutexes() {
  for (VQHANDLE* mutex : {&hashMutex_, &listMutex_, &poolMutex_}) {
    if (*mutex != VQ_NO_HANDLE) VQMutexDestroy(*mutex);
    *mutex = VQ_NO_HANDLE;
  }
}

uint16_t CL1Cache::AllocBuffer(uint32_t sizeClass, void** block, uint16_t force) {
  MutexHold hold(poolMutex_);
  // The limit is checked against what Account has recorded, not against the pool's handed-out
  // bytes, so a block counts only once it is accounted. On 100 the caller's pointer is left
  // untouched.
  if (inUse_.load(std::memory_order_relaxed) >= sizeLimit_ && !force) return 100;
  void* taken = pool_->take(sizeClass, force != 0);
  if (!taken) return 100;
  *block = taken;
  return 0;
}

void CL1Cache::FreeBuffer(uint32_t sizeClass, void* block) {
  bool given;
  {
    MutexHold hold(poolMutex_);
    given = pool_->give(sizeClass, block);
  }
  // Reported after the pool mutex is released; the pool changed nothing when it refused the block.
  if (!given) VcdeEngineMessage(nullptr, 260, sizeClass, "");
}

uint16_t CL1Cache::SetSize(uint32_t sizeKb) {
  MutexHold hold(poolMutex_);
  // Widened before multiplying, since 4194304 KB (4 GB) would overflow 32 bits.
  return pool_->setSize(uint64_t(sizeKb) * 1024);
}

uint64_t CL1Cache::totalBytes() {
  MutexHold hold(poolMutex_);
  return pool_->totalBytes();
}

uint64_t CL1Cache::allocatedBytes() {
  MutexHold hold(poolMutex_);
  return pool_->handedOutBytes();
}

uint32_t CL1Cache::freeBlocks(uint32_t k) {
  MutexHold hold(poolMutex_);
  return pool_->freeCount(k);
}

uint64_t CL1Cache::GetAllocRequests() {
  MutexHold hold(poolMutex_);
  return pool_->allocRequests();
}

uint64_t CL1Cache::GetAllocExact() {
  MutexHold hold(poolMutex_);
  return pool_->allocExact();
}

uint64_t CL1Cache::GetAllocSplit() {
  MutexHold hold(poolMutex_);
  return pool_->allocSplit();
}

uint64_t CL1Cache::GetHits() {
  MutexHold hold(hashMutex_);
  return hits_;
}

uint64_t CL1Cache::GetMisses() {
  MutexHold hold(hashMutex_);
  return misses_;
}

// Finds the header of a page whose generation matches the file's, or answers null. Outdated
// headers met on the way are unhooked under the mutex but released after it, so the host is not
// called for that with the hash locked.
void CL1Cache::Lookup(VcdeRequestFrame* frame, CachedFile* file, uint32_t page, Lch** out, uint16_t doNotCount) {
  Lch* stale = kEndOfChain;
  Lch* found = nullptr;
  {
    MutexHold hold(hashMutex_);
    uint32_t generation = PageFileGeneration(file);
    // Points at the link rather than the header, so an entry can be cut out without tracking its
    // predecessor.
    Lch** link = &hash_[PageHashSlot(file->handle, page, slots_)];
    while (*link != kEndOfChain) {
      Lch* header = *link;
      if (header->pageNumber != page || header->file != file) {
        link = &header->hashLink;
        continue;
      }
      if (header->generation == generation) {
        found = header;
        break;
      }
      header->cleared = 0;
      host_->wakeWaiters(header);
      header->flags &= uint16_t(~kLchCurrent);
      *link = header->hashLink;
      // The link is reused for the private stale chain, which works only because the hash chain
      // has already been joined past this header.
      header->hashLink = stale;
      stale = header;
    }
    *out = found;
    // A page present only with an old generation counts as a miss.
    if (!doNotCount) ++(found ? hits_ : misses_);
  }
  while (stale != kEndOfChain) {
    Lch* header = stale;
    // Read before the link is cleared, or the rest of the stale chain would be lost.
    stale = header->hashLink;
    header->hashLink = nullptr;
    host_->releaseStaleHeader(frame, header);
  }
}

// Goes in at the head with no check for duplicates, so the newest header of a page is met first.
void CL1Cache::Insert(CachedFile* file, Lch* header) {
  MutexHold hold(hashMutex_);
  Lch*& head = hash_[PageHashSlot(file->handle, header->pageNumber, slots_)];
  header->hashLink = head;
  head = header;
}

void CL1Cache::Remove(Lch* header) {
  MutexHold hold(hashMutex_);
  // Null means not in the hash; the last header of a chain holds kEndOfChain instead.
  if (!header->hashLink) return;
  Lch** link = &hash_[PageHashSlot(header->file->handle, header->pageNumber, slots_)];
  while (*link != kEndOfChain && *link != header) link = &(*link)->hashLink;
  if (*link == header) *link = header->hashLink;
  header->hashLink = nullptr;
}

// The caller holds the root-list mutex.
void CL1Cache::advanceScan() {
  g_cursor.current = g_cursor.next;
  g_cursor.next = nextOf(g_cursor.next);
}

// Unlinks a buffer and keeps the cursor valid. It is entered and left with the root-list mutex
// held, but may drop it in between, so callers must not rely on list values read before the call.
void CL1Cache::takeOut(Pch* buffer) {
  if (g_cursor.owner == std::this_thread::get_id()) {
    // The scanning thread removes its own current buffer; next still holds the place for ScanNext.
    if (g_cursor.current == buffer) g_cursor.current = kEndOfList;
  } else if (g_cursor.current == buffer) {
    // The scanner holds the cache-domain mutex while it looks at its current buffer.
    VQMutexRelease(listMutex_);
    // Waiting here with the root-list mutex held could deadlock, as the scanner needs that mutex
    // for ScanNext while it holds the cache domain.
    host_->lockCacheDomain();
    VQMutexAcquire(listMutex_);
    // Checked again because the scanner may have moved on while the mutex was free.
    if (g_cursor.current == buffer) advanceScan();
    host_->unlockCacheDomain();
  }
  if (!(buffer->flags & kPchInList)) return;  // taken out while the mutex was free
  // Must happen before the links are cleared below, or the scan would lose its way.
  if (g_cursor.next == buffer) g_cursor.next = buffer->listNext;
  if (buffer->listPrevious != kEndOfList) {
    buffer->listPrevious->listNext = buffer->listNext;
  } else {
    head_ = buffer->listNext;
  }
  if (buffer->listNext != kEndOfList) {
    buffer->listNext->listPrevious = buffer->listPrevious;
  } else {
    tail_ = buffer->listPrevious;
  }
  buffer->listNext = buffer->listPrevious = nullptr;
  --length_;
  buffer->flags &= uint16_t(~kPchInList);
}

void CL1Cache::PushHead(Pch* buffer) {
  MutexHold hold(listMutex_);
  // A buffer already listed is moved: takeOut lowers the length first, so the count stays the
  // same. head_ is read only afterwards, since takeOut may change it.
  if (buffer->flags & kPchInList) takeOut(buffer);
  buffer->listPrevious = kEndOfList;
  buffer->listNext = head_;
  if (head_ != kEndOfList) {
    head_->listPrevious = buffer;
  } else {
    tail_ = buffer;
  }
  head_ = buffer;
  if (++length_ > peak_) peak_ = length_;
  buffer->flags |= kPchInList;
}

// A running scan still reaches a buffer added here, unless its saved next is already the end.
void CL1Cache::PushTail(Pch* buffer) {
  MutexHold hold(listMutex_);
  if (buffer->flags & kPchInList) takeOut(buffer);
  buffer->listNext = kEndOfList;
  buffer->listPrevious = tail_;
  if (tail_ != kEndOfList) {
    tail_->listNext = buffer;
  } else {
    head_ = buffer;
  }
  tail_ = buffer;
  if (++length_ > peak_) peak_ = length_;
  buffer->flags |= kPchInList;
}

void CL1Cache::Unlink(Pch* buffer) {
  MutexHold hold(listMutex_);
  if (buffer->flags & kPchInList) takeOut(buffer);
}

void CL1Cache::Account(Pch* buffer, int32_t sign) {
  uint64_t size = uint64_t(32) << buffer->sizeClass;
  // Zero counts as a subtraction. Only the in-use figures go down; the accounted bytes and count
  // are running totals. Class 7 moves them by 4096 bytes.
  if (sign <= 0) {
    buffersInUse_.fetch_sub(1, std::memory_order_relaxed);
    inUse_.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  buffersInUse_.fetch_add(1, std::memory_order_relaxed);
  inUse_.fetch_add(size, std::memory_order_relaxed);
  accountedBytes_.fetch_add(size, std::memory_order_relaxed);
  accountCount_.fetch_add(1, std::memory_order_relaxed);
}

// Hands out the address of the shared cursor, not a copy, so the scanner sees it when takeOut
// changes its current buffer.
void CL1Cache::ScanBegin(Pch*** current) {
  MutexHold hold(listMutex_);
  g_cursor.current = head_;
  g_cursor.next = nextOf(head_);
  g_cursor.owner = std::this_thread::get_id();
  *current = &g_cursor.current;
}

void CL1Cache::ScanNext(Pch*** current) {
  MutexHold hold(listMutex_);
  advanceScan();
  *current = &g_cursor.current;
}

void CL1Cache::ScanEnd(Pch*** current) {
  MutexHold hold(listMutex_);
  // Clears the owner too, and the caller's pointer then reads as the end of the list.
  g_cursor = ScanCursor{};
  *current = &g_cursor.current;
}

uint32_t CL1Cache::GetListLength() {
  MutexHold hold(listMutex_);
  return length_;
}

uint32_t CL1Cache::GetListPeak() {
  MutexHold hold(listMutex_);
  return peak_;
}

HRESULT CreateL1Cache(uint32_t sizeKb, const L1Environment& environment, IML1Cache** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    auto* cache = new CL1Cache(sizeKb, environment);
    // This is the reference the caller receives and must release.
    cache->AddRef();
    *out = cache;
    return S_OK;
  } catch (const EVQCoreException& e) {
    return e.code();
  } catch (const vq::Exception& e) {
    return e.getResult();
  } catch (const std::bad_alloc&) {
    // The constructor turns a failed table allocation into EVQCoreException, so this covers the
    // allocation of the object itself.
    return E_OUTOFMEMORY;
  }
}
