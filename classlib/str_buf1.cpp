/*
 * Counts references to a block of characters whose flags word holds both capacity and ownership,
 * which the destructor reads to choose how to free them. Counts start at 0, so a holder calls
 * AddRef before its matching Release.
 */
#include "classlib/str_buf1.h"

#include <cstdlib>
#include <new>

#include "classlib/exceptions.h"
#include "classlib/str_buf1_wrap.h"
#include "core/vq_core.h"

namespace vq {

StrBuf1::StrBuf1(char16_t* data, int32_t capacity, uint32_t ownership)
    : m_data(data),
      m_flags((static_cast<uint32_t>(capacity) & kCapacityMask) | (ownership & (kCHeapData | kCoreData))) {}

StrBuf1::~StrBuf1() {
  if (m_flags & kCHeapData) {
    std::free(m_data);
  } else if (m_flags & kCoreData) {
    vqcore::operator delete(m_data);
  }
}

int32_t StrBuf1::AddRef() { return ++m_refCount; }

int32_t StrBuf1::Release() {
  int32_t count = --m_refCount;
  // The local copy is returned because the member is gone after the delete.
  if (count == 0) delete this;
  return count;
}

int32_t StrBuf1::isPrivatelyHeld(int16_t exclusive) const {
  int32_t limit;
  if (m_flags & kAlwaysPrivate) {
    limit = 0x7FFFFFFF;
  } else if (!(m_flags & kStatic) || exclusive) {
    limit = 1;
  } else {
    limit = 2;
  }
  // A static buffer at count 2 yields its capacity when exclusive is 0, but 0 otherwise; a private
  // buffer of capacity 0 also yields 0.
  return m_refCount <= limit ? getBufCapacity() : 0;
}

int32_t StrBuf1::getBufCapacity() const { return static_cast<int32_t>(m_flags & kCapacityMask); }

void StrBuf1::initStaticInstance(bool alwaysPrivate) {
  AddRef();
  m_flags |= kStatic;
  if (alwaysPrivate) m_flags |= kAlwaysPrivate;
}

void* StrBuf1::operator new(std::size_t size) { return vqcore::operator new(size); }

void StrBuf1::operator delete(void* block) noexcept { vqcore::operator delete(block); }

// The characters sit right behind the object, which is a multiple of 8 bytes long.
static_assert(sizeof(StrBuf1Wrap) % alignof(char16_t) == 0);

StrBuf1Wrap* StrBuf1Wrap::create(int32_t capacity) {
  // Must precede the size cast below, which would turn a negative capacity into a huge one.
  if (capacity < 0 || capacity > kMaxCapacity) throw RangeErrorException();
  // One block from the core allocator; the last Release frees it through StrBuf1's
  // operator delete.
  void* block = vqcore::operator new(sizeof(StrBuf1Wrap) + static_cast<std::size_t>(capacity) * sizeof(char16_t));
  auto* data = reinterpret_cast<char16_t*>(static_cast<char*>(block) + sizeof(StrBuf1Wrap));
  // The global form is needed because the class's own operator new hides placement new.
  return ::new (block) StrBuf1Wrap(data, capacity);
}

}  // namespace vq
