/*
 * Numbers pool blocks by overriding the base pool's allocateBlock and releaseBlock: a handle is
 * taken and filed when a block's memory is made, and retired just before that memory goes back.
 * Look-ups search a chained map threaded through the block headers. Free blocks stay in that map,
 * so a look-up must also test the header's mark. Public calls take the pool lock themselves, while
 * the two overrides take none and rely on the pool calling them under it.
 */
#include "clcache/support/pools/handle_pool.h"

#include "core/core_error.h"
#include "platform/win32/win_types.h"

using vq::core::EVQCoreException;

namespace {

// The 40-byte header rounds up to 48, which keeps the element behind it on a 16-byte boundary.
constexpr uint32_t kHandleHeaderSize = 48;
static_assert(vq::pools::roundTo16(sizeof(HandleElementHeader)) == kHandleHeaderSize);

}  // namespace

// Walking by the address of each link lets a replacement at the head or inside a chain use the
// same code. A replacement leaves the entry count alone.
template <class Header>
void CVQHandleHashMap<Header>::put(Header* header) {
  Header** link = &m_buckets[header->handle % m_buckets.size()];
  for (; *link; link = &(*link)->hashNext) {
    if ((*link)->handle == header->handle) {
      header->hashNext = (*link)->hashNext;
      *link = header;
      return;
    }
  }
  // Three quarters of the buckets, in integers.
  if (4 * m_entries >= 3 * m_buckets.size()) rebuild(2 * m_buckets.size() + 1);
  // The bucket is computed afresh because a rebuild changes the divisor. With 101 buckets, 4 x 76
  // = 304 passes 303, so the 77th entry is filed among 203.
  Header*& head = m_buckets[header->handle % m_buckets.size()];
  header->hashNext = head;
  head = header;
  ++m_entries;
}

template <class Header>
Header* CVQHandleHashMap<Header>::find(uint32_t handle) const {
  // A 32-bit division: the bucket count stays far below 2^32.
  for (Header* at = m_buckets[handle % uint32_t(m_buckets.size())]; at; at = at->hashNext)
    if (at->handle == handle) return at;
  return nullptr;
}

template <class Header>
void CVQHandleHashMap<Header>::remove(uint32_t handle) {
  for (Header** link = &m_buckets[handle % m_buckets.size()]; *link; link = &(*link)->hashNext) {
    if ((*link)->handle == handle) {
      *link = (*link)->hashNext;
      --m_entries;
      return;
    }
  }
}

// Relinks the existing headers. The new vector is the only allocation and comes first, so if it
// throws the map is unchanged.
template <class Header>
void CVQHandleHashMap<Header>::rebuild(size_t count) {
  std::vector<Header*> buckets(count, nullptr);
  for (Header* chain : m_buckets) {
    while (Header* at = chain) {
      chain = at->hashNext;
      Header*& head = buckets[at->handle % count];
      at->hashNext = head;
      head = at;
    }
  }
  m_buckets.swap(buckets);
}

template <class Header>
uint32_t CVQHandleManager<Header>::take() {
  if (!m_stack.empty()) {
    uint32_t handle = m_stack.top();
    // Thrown before the pop, so a handle at or above a lowered limit stays on the stack.
    if (handle >= m_limit) throw EVQCoreException(vq::pools::kPoolExhausted);
    m_stack.pop();
    return handle;
  }
  if (m_counter >= m_limit) throw EVQCoreException(vq::pools::kPoolExhausted);
  // The counter is below a 32-bit limit here, so the cast loses nothing; being 64 bits wide, it
  // cannot wrap.
  return uint32_t(m_counter++);
}

template <class Header>
void CVQHandleManager<Header>::retire(uint32_t handle) {
  m_map.remove(handle);
  // A handle outside the range (changed since) is not handed out again; the block's
  // memory still goes back.
  if (handle >= m_first && handle < m_limit) m_stack.push(handle);
}

template <class Pool>
CVQHandlePoolImpl<Pool>::CVQHandlePoolImpl(uint32_t elementSize, const char* name)
    : Pool(elementSize, name, kHandleHeaderSize) {}

template <class Pool>
CVQHandlePoolImpl<Pool>::~CVQHandlePoolImpl() = default;

template <class Pool>
void CVQHandlePoolImpl<Pool>::setHandleLimit(uint32_t limit) {
  Pool::lockPool();
  m_handles.setHandleLimit(limit);
  Pool::unlockPool();
}

template <class Pool>
void CVQHandlePoolImpl<Pool>::setFirstHandle(uint32_t first) {
  Pool::lockPool();
  m_handles.setFirstHandle(first);
  Pool::unlockPool();
}

template <class Pool>
uint32_t CVQHandlePoolImpl<Pool>::allocWithHandle(void** address) {
  void* element = Pool::alloc();
  *address = element;
  return static_cast<HandleElementHeader*>(Pool::headerOf(element))->handle;
}

template <class Pool>
void CVQHandlePoolImpl<Pool>::freeHandle(uint32_t handle) {
  Pool::free(getPointer(handle));
}

template <class Pool>
void* CVQHandlePoolImpl<Pool>::getPointer(uint32_t handle) {
  Pool::lockPool();
  HandleElementHeader* header = m_handles.find(handle);
  bool live = header && header->mark == vq::pools::kBlockInUse;
  // Unlocked before the throw, since no guard object would release the lock.
  Pool::unlockPool();
  if (!live) throw EVQCoreException(E_HANDLE);
  return Pool::elementOf(header);
}

template <class Pool>
bool CVQHandlePoolImpl<Pool>::isValidHandle(uint32_t handle) {
  Pool::lockPool();
  HandleElementHeader* header = m_handles.find(handle);
  bool live = header && header->mark == vq::pools::kBlockInUse;
  Pool::unlockPool();
  return live;
}

template <class Pool>
DLListElementHeader* CVQHandlePoolImpl<Pool>::allocateBlock() {
  auto header = static_cast<HandleElementHeader*>(Pool::allocateBlock());
  try {
    header->handle = m_handles.take();
    header->hashNext = nullptr;
    m_handles.file(header);
  } catch (...) {
    // Calls the base version on purpose: the override would retire a handle that may never have
    // been written to this header.
    Pool::releaseBlock(header);
    throw;
  }
  return header;
}

template <class Pool>
void CVQHandlePoolImpl<Pool>::releaseBlock(DLListElementHeader* header) {
  // The handle is read first because the base call gives back the memory that holds it.
  m_handles.retire(static_cast<HandleElementHeader*>(header)->handle);
  Pool::releaseBlock(header);
}

template <class Pool>
size_t CVQHandlePoolImpl<Pool>::hashBucketCount() {
  Pool::lockPool();
  size_t count = m_handles.bucketCount();
  Pool::unlockPool();
  return count;
}

// The member bodies live in this source file, so another base pool needs its own instantiation
// here.
template class CVQHandlePoolImpl<CVQPoolST>;
template class CVQHandlePoolImpl<CVQPoolMT>;
