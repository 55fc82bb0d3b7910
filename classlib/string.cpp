// vq::String: construction, the shared empty buffer, copy on write, the buffer
// operations, the vq::Object operations, valueOf and concatenation.
#include "classlib/string.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include "classlib/com_barrier.h"
#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string_internal.h"
#include "classlib/util/ro_char_buffer.h"
#include "classlib/util/rw_char_buffer.h"
#include "core/vq_string.h"

namespace vq {

namespace {

constexpr char16_t kEmptyText[1] = {0};

using util::AbstractCharBuffer;

// The empty buffer that empty strings share. Made by this module's static
// initialisation and released by its static clean-up; a string made before or after
// that gets a read-only empty buffer of its own over the same static text.
std::atomic<AbstractCharBuffer*> g_emptyBuffer{nullptr};

struct EmptyBufferHolder {
  EmptyBufferHolder() {
    AbstractCharBuffer* buffer = new util::ROCharBuffer(kEmptyText, 1);
    buffer->AddRef();
    g_emptyBuffer.store(buffer, std::memory_order_release);
  }
  ~EmptyBufferHolder() {
    if (AbstractCharBuffer* buffer = g_emptyBuffer.exchange(nullptr, std::memory_order_acq_rel)) buffer->Release();
  }
};
EmptyBufferHolder g_emptyBufferHolder;

Reference<AbstractCharBuffer> emptyBuffer() {
  if (AbstractCharBuffer* shared = g_emptyBuffer.load(std::memory_order_acquire)) {
    return Reference<AbstractCharBuffer>(shared);
  }
  return Reference<AbstractCharBuffer>(new util::ROCharBuffer(kEmptyText, 1));
}

// A new writable buffer holding `length` characters of `text` and the terminator, with
// room for at least `capacity` characters in all.
Reference<AbstractCharBuffer> newBuffer(const char16_t* text, int32_t length, int32_t capacity) {
  // A capacity asked for beyond the longest text is refused before anything is
  // allocated, like a length.
  if (capacity > string_internal::kMaxLength + 1) string_internal::throwTooLong();
  int32_t room = std::max(capacity, string_internal::roomFor(length));
  Reference<AbstractCharBuffer> held(new util::RWCharBuffer(room));
  char16_t* data = held->getWriteLock(length + 1);
  if (length > 0) std::memcpy(data, text, static_cast<size_t>(length) * sizeof(char16_t));
  data[length] = 0;
  held->releaseWriteLock(length + 1);
  return held;
}

Reference<AbstractCharBuffer> bufferOfText(const char16_t* text, int32_t length, int32_t capacity) {
  length = text ? string_internal::resolveLength(text, length) : 0;
  if (length > 0 || capacity > 0) return newBuffer(text, length, capacity);
  return emptyBuffer();
}

Reference<AbstractCharBuffer> bufferOfLiteral(const STRUCT_VQ_STR_LIT_INFO& literal) {
  if (!literal.text || literal.length < 0) return emptyBuffer();
  if (literal.length > string_internal::kMaxLength) throw std::bad_alloc();
  return Reference<AbstractCharBuffer>(new util::ROCharBuffer(literal.text, literal.length + 1));
}

}  // namespace

namespace string_internal {

void throwTooLong() { throw std::bad_alloc(); }

size_t measureText(const char16_t* text) { return VQStrLenW(text); }

}  // namespace string_internal

// --- Construction ---------------------------------------------------------------

String::String() : m_buffer(emptyBuffer()) {}

String::String(const String& other) : AbstractCharBuffer(), m_buffer(other.m_buffer) {}

String::String(const char16_t* text, int32_t length, int32_t capacity)
    : m_buffer(bufferOfText(text, length, capacity)) {}

String::String(const STRUCT_VQ_STR_LIT_INFO& literal) : m_buffer(bufferOfLiteral(literal)) {}

String::String(char16_t character, int32_t count, int32_t capacity) {
  if (count < 0) count = 0;
  if (count > 0 || capacity > 0) {
    m_buffer = newBuffer(nullptr, 0, std::max(capacity, string_internal::roomFor(count)));
    resize(count, character);
  } else {
    m_buffer = emptyBuffer();
  }
}

String::String(int32_t capacity)
    : m_buffer(capacity < 1 ? emptyBuffer() : newBuffer(nullptr, 0, capacity)) {}

String::~String() = default;

String& String::operator=(const String& other) {
  if (this != &other) {
    m_buffer = other.m_buffer;
    dropCachedBytes();
  }
  return *this;
}

// --- Copy on write ----------------------------------------------------------------

String::WriteLock::WriteLock(String& string, int32_t length, int32_t present) {
  int32_t room = string_internal::roomFor(length);
  string.dropCachedBytes();
  string.makePrivate(room);
  m_buffer = string.m_buffer.get();
  m_storedLength = present + 1;
  m_data = m_buffer->getWriteLock(room);
}

String::WriteLock::~WriteLock() noexcept(false) {
  if (m_held) m_buffer->releaseWriteLock(m_storedLength);
}

void String::WriteLock::finish(int32_t length) {
  m_data[length] = 0;
  m_held = false;
  m_buffer->releaseWriteLock(length + 1);
}

void String::makePrivate(int32_t capacity) {
  AbstractCharBuffer* buffer = m_buffer.get();
  // The buffer's count is the number of its holders, this string included. An acquire
  // load answers what adding and dropping a reference would, without writing a count
  // that other threads' strings share.
  if (buffer->getRefCount() < 2 && buffer->isWritable()) return;
  Reference<AbstractCharBuffer> copy;
  {
    ReadLock lock(buffer);
    copy = newBuffer(lock.data(), lock.length(), capacity);
  }
  m_buffer = std::move(copy);
  dropCachedBytes();
}

// --- IVQCharBuffer ----------------------------------------------------------------

int32_t String::GetLength() {
  int32_t stored = m_buffer->GetLength();
  return stored > 0 ? stored - 1 : 0;
}

char16_t* String::GetData() { return m_buffer->GetData(); }

HRESULT String::GetReadLock(char16_t** data) { return m_buffer->GetReadLock(data); }

HRESULT String::ReleaseReadLock() { return m_buffer->ReleaseReadLock(); }

int16_t String::IsWritable() { return 1; }

HRESULT String::GetWriteLock(int32_t capacity, char16_t** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  return comBarrier([&]() -> HRESULT {
    int32_t room = string_internal::roomFor(capacity);
    dropCachedBytes();
    makePrivate(room);
    return m_buffer->GetWriteLock(room, data);
  });
}

HRESULT String::EnsureCapacity(int32_t capacity, char16_t** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  return comBarrier([&]() -> HRESULT {
    int32_t room = string_internal::roomFor(capacity);
    // Growing reallocates: a buffer that other strings share must not move under them.
    makePrivate(room);
    return m_buffer->EnsureCapacity(room, data);
  });
}

HRESULT String::ReleaseWriteLock(int32_t length) {
  return comBarrier([&]() -> HRESULT {
    // A string that took no write lock may still share its buffer; the terminator
    // written below must not reach the others.
    makePrivate(string_internal::roomFor(length));
    if (length < 0) {
      // The text ends at the first zero; the search stays inside the storage.
      auto* owned = dynamic_cast<util::RWCharBuffer*>(m_buffer.get());
      if (!owned) return E_FAIL;
      const char16_t* data = owned->getData();
      int32_t capacity = data ? owned->getCapacity() : 0;
      const char16_t* end = std::find(data, data + capacity, char16_t{0});
      if (end == data + capacity) return E_INVALIDARG;
      length = static_cast<int32_t>(end - data);
    }
    int32_t room = string_internal::roomFor(length);
    char16_t* data = nullptr;
    HRESULT result = m_buffer->EnsureCapacity(room, &data);
    if (result < 0) return result;
    data[length] = 0;
    return m_buffer->ReleaseWriteLock(room);
  });
}

HRESULT String::FreeExtra() {
  return comBarrier([&]() -> HRESULT {
    // Shrinking may move the storage; a shared buffer is left to its other holders.
    if (m_buffer->getRefCount() >= 2) return S_OK;
    return m_buffer->FreeExtra();
  });
}

// --- Class methods over the interface -------------------------------------------

int32_t String::getLength() const { return const_cast<String*>(this)->GetLength(); }

char16_t* String::getData() const { return const_cast<String*>(this)->GetData(); }

char16_t* String::getReadLock() const {
  char16_t* data = nullptr;
  check(const_cast<String*>(this)->GetReadLock(&data));
  return data;
}

void String::releaseReadLock() const { check(const_cast<String*>(this)->ReleaseReadLock()); }

bool String::isWritable() const { return true; }

char16_t* String::getWriteLock(int32_t capacity) {
  char16_t* data = nullptr;
  check(GetWriteLock(capacity, &data));
  return data;
}

char16_t* String::ensureCapacity(int32_t capacity) {
  char16_t* data = nullptr;
  check(EnsureCapacity(capacity, &data));
  return data;
}

void String::releaseWriteLock(int32_t length) { check(ReleaseWriteLock(length)); }

void String::freeExtra() { check(FreeExtra()); }

// --- vq::Object -------------------------------------------------------------------

Object* String::clone() const {
  // A subclass may hold more than the buffer; only a plain string is known to copy.
  if (typeid(*this) != typeid(String)) throw CloneNotSupportedException();
  return new String(*this);
}

int32_t String::compareTo(const Object* other) const {
  if (other == this) return 0;
  const auto* string = dynamic_cast<const String*>(other);
  if (!string) throw CastFailedException();
  return compare(*string, false);
}

bool String::equals(const Object* other) const {
  if (other == this) return true;
  const auto* string = dynamic_cast<const String*>(other);
  return string && equals(*string, false);
}

uint32_t String::hashCode() const { return hashCode(false); }

String String::toString() const { return *this; }

// --- valueOf ----------------------------------------------------------------------

namespace {

// The formatters write ASCII only, so widening is the default code page's conversion.
// 64 bytes hold the longest of them ("%g" of a double needs at most 13).
String widen(const char* text, const char* end) {
  char16_t wide[64];
  size_t length = static_cast<size_t>(end - text);
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return String(wide, static_cast<int32_t>(length));
}

// printf's "%g" in the "C" locale: six significant digits, whatever the process locale.
String general(double value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
  if (error != std::errc()) throw std::bad_alloc();
  return widen(text, end);
}

template <class Integer>
String decimal(Integer value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), value);
  (void)error;  // 64 bytes always hold a 32-bit number
  return widen(text, end);
}

}  // namespace

String String::valueOf(bool value) { return String(value ? vqStrLit(u"true") : vqStrLit(u"false")); }

String String::valueOf(int32_t value) { return decimal(value); }

String String::valueOf(uint32_t value) { return decimal(value); }

String String::valueOf(float value) { return general(static_cast<double>(value)); }

String String::valueOf(double value) { return general(value); }

// --- Concatenation ----------------------------------------------------------------

namespace {

// The first part's read lock, held until the second part has been appended; released
// also when the copy or the append throws.
class FirstPartLock {
 public:
  explicit FirstPartLock(const String& string) : m_string(string), m_data(string.getReadLock()) {}
  ~FirstPartLock() {
    if (!m_released) const_cast<String&>(m_string).ReleaseReadLock();
  }
  FirstPartLock(const FirstPartLock&) = delete;
  FirstPartLock& operator=(const FirstPartLock&) = delete;

  const char16_t* data() const { return m_data; }
  void release() {
    m_released = true;
    m_string.releaseReadLock();
  }

 private:
  const String& m_string;
  const char16_t* m_data;
  bool m_released = false;
};

int32_t roomForBoth(int32_t first, int32_t second) {
  return string_internal::roomFor(static_cast<int64_t>(first) + second);
}

}  // namespace

String operator+(char16_t first, const String& second) {
  String result(&first, 1, roomForBoth(1, second.getLength()));
  result.replace(-1, 0, second, 0);
  return result;
}

String operator+(const char16_t* first, const String& second) {
  int32_t length = string_internal::resolveLength(first, -1);
  String result(first, length, roomForBoth(length, second.getLength()));
  result.replace(-1, 0, second, 0);
  return result;
}

String operator+(const String& first, const String& second) {
  FirstPartLock lock(first);
  int32_t length = first.getLength();
  String result(lock.data(), length, roomForBoth(length, second.getLength()));
  result.replace(-1, 0, second, 0);
  lock.release();
  return result;
}

String operator+(const String& first, const char16_t* second) {
  FirstPartLock lock(first);
  int32_t length = first.getLength();
  int32_t secondLength = string_internal::resolveLength(second, -1);
  String result(lock.data(), length, roomForBoth(length, secondLength));
  result.replace(-1, 0, second, secondLength, 0);
  lock.release();
  return result;
}

String operator+(const String& first, char16_t second) {
  FirstPartLock lock(first);
  int32_t length = first.getLength();
  String result(lock.data(), length, roomForBoth(length, 1));
  result.replace(-1, 0, second, 1);
  lock.release();
  return result;
}

}  // namespace vq
