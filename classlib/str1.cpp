/*
 * Gives light strings shared, reference-counted text that is copied only when one of them writes.
 * Writers go through reserve, which either confirms that the current buffer may be written in
 * place or moves the kept characters to the embedded buffer or a new one; a data pointer taken
 * before that call may therefore be stale after it. Sharing goes through setTo, which takes a
 * reference except for a static buffer, whose characters are copied. Appends raise the length only
 * after the characters are written, so an append that throws leaves the text as it was.
 */
#include "classlib/str1.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "classlib/exceptions.h"
#include "classlib/str1_embedded.h"
#include "classlib/str_buf1_wrap.h"
#include "core/vq_string.h"

namespace vq {
namespace {

constexpr char16_t kEmptyText[1] = {0};

// A null text counts as 0 characters whatever the count says. Only -1 asks for measuring; other
// negative counts come back unchanged and the callers treat them as empty.
int32_t lengthOf(const char16_t* text, int32_t count) {
  if (text == nullptr) return 0;
  if (count == -1) {
    size_t n = VQStrLenW(text);
    if (n > static_cast<size_t>(StrBuf1::kMaxCapacity)) throw RangeErrorException();
    return static_cast<int32_t>(n);
  }
  return count;
}

// Keeps a buffer alive while characters are read out of it during a change of the
// string that holds it.
class BufferHold {
 public:
  BufferHold(StrBuf1* buffer, const char16_t* text) {
    if (buffer == nullptr || text == nullptr) return;
    const char16_t* begin = buffer->getData();
    const char16_t* end = begin + buffer->getBufCapacity();
    // std::less orders unrelated pointers too, which the plain operators do not promise. The whole
    // capacity is tested, not just the current text.
    if (std::less_equal<const char16_t*>()(begin, text) && std::less<const char16_t*>()(text, end)) {
      m_buffer = buffer;
      // For an ordinary buffer the extra reference also makes reserve see it as shared, so it
      // neither writes nor compacts under the characters being read.
      m_buffer->AddRef();
    }
  }
  ~BufferHold() {
    if (m_buffer) m_buffer->Release();
  }
  BufferHold(const BufferHold&) = delete;
  BufferHold& operator=(const BufferHold&) = delete;

 private:
  StrBuf1* m_buffer = nullptr;
};

}  // namespace

Str1::Str1(const Str1& other) { setTo(other); }

Str1& Str1::operator=(const Str1& other) {
  setTo(other);
  return *this;
}

// Subclasses that embed their buffer drop it in their own destructor, because that member is gone
// by the time this one runs.
Str1::~Str1() { dropBuffer(); }

StrBuf1* Str1::fastAllocBuffer(int32_t) { return nullptr; }

const char16_t* Str1::getData() const { return m_buffer ? m_buffer->getData() + m_offset : kEmptyText; }

void Str1::adoptBuffer(StrBuf1* buffer) {
  // Adding the new reference first keeps the buffer alive when it is the current one already.
  if (buffer) buffer->AddRef();
  StrBuf1* old = m_buffer;
  m_buffer = buffer;
  if (old) old->Release();
}

void Str1::dropBuffer() {
  adoptBuffer(nullptr);
  m_offset = 0;
  m_length = 0;
}

int32_t Str1::reserve(int32_t capacity, int32_t keepStart, int32_t keepEnd) {
  int32_t c = std::max(capacity, 0);
  int32_t s = std::clamp(keepStart, 0, m_length);
  int32_t e = keepEnd < 0 ? m_length : std::min(keepEnd, m_length);

  // The answer is the capacity when this string may write, else 0; a shared buffer thus skips
  // straight to finding another one.
  int32_t available = m_buffer ? m_buffer->isPrivatelyHeld(0) : 0;
  StrBuf1* fresh = nullptr;
  if (available > 0) {
    // The buffer may be written.
    if (s >= e) m_offset = 0;
    if (static_cast<int64_t>(available) >= static_cast<int64_t>(m_offset) + c) return available - m_offset;
    // A substring far into its buffer can lack room behind it but have enough in total; its text
    // moves to the front, and memmove copes with the overlap.
    if (m_offset > 0 && available >= c) {
      char16_t* data = m_buffer->getData();
      if (s < e) std::memmove(data, data + m_offset + s, static_cast<size_t>(e - s) * sizeof(char16_t));
      m_offset = 0;
      return available;
    }
    fresh = fastAllocBuffer(c);
  }
  if (fresh == nullptr) {
    if (c == 0) return available - m_offset;
    fresh = fastAllocBuffer(c);
  }
  if (fresh == nullptr) {
    if (c > StrBuf1::kMaxCapacity) throw RangeErrorException();
    int64_t wanted = c;
    // Amortised growth when there is text to keep: 1.25 times, rounded to 16.
    if (s < e) wanted = std::max<int64_t>(wanted, ((wanted + 15) / 16) * 20);
    // With text kept, a request of 100 is 7 blocks, so 7 * 20 = 140, rounded here to 144. The cap
    // cannot cut below the request, which was checked above.
    wanted = std::min<int64_t>((wanted + 15) / 16 * 16, StrBuf1::kMaxCapacity);
    fresh = StrBuf1Wrap::create(static_cast<int32_t>(wanted));
  }
  if (s < e) {
    std::memcpy(fresh->getData(), m_buffer->getData() + m_offset + s, static_cast<size_t>(e - s) * sizeof(char16_t));
  }
  adoptBuffer(fresh);
  m_offset = 0;
  return fresh->getBufCapacity();
}

void Str1::copy(const char16_t* text, int32_t count) {
  count = lengthOf(text, count);
  m_offset = 0;
  if (count <= 0) {
    m_length = 0;
    return;
  }
  BufferHold hold(m_buffer, text);
  m_length = 0;
  reserve(count, 0, 0);
  std::memmove(writableData(), text, static_cast<size_t>(count) * sizeof(char16_t));
  m_length = count;
}

template <typename Fill>
void Str1::appendWith(int32_t count, Fill fill) {
  if (static_cast<int64_t>(m_length) + count > StrBuf1::kMaxCapacity) throw RangeErrorException();
  reserve(m_length + count, 0, -1);
  fill(writableData() + m_length);
  m_length += count;
}

void Str1::append(const char16_t* text, int32_t count) {
  count = lengthOf(text, count);
  if (count <= 0) return;
  BufferHold hold(m_buffer, text);
  appendWith(count, [&](char16_t* to) { std::memmove(to, text, static_cast<size_t>(count) * sizeof(char16_t)); });
}

void Str1::append(char16_t character, int32_t repeat) {
  if (repeat <= 0) return;
  appendWith(repeat, [&](char16_t* to) { std::fill_n(to, repeat, character); });
}

void Str1::setTo(const Str1& other) {
  if (&other == this) return;
  if (other.m_buffer != nullptr && other.m_buffer->isStatic() && other.m_buffer != m_buffer) {
    // The static buffer dies with the string that embeds it: take the characters.
    copy(other.getData(), other.m_length);
    return;
  }
  adoptBuffer(other.m_buffer);
  m_offset = other.m_offset;
  m_length = other.m_length;
}

void Str1::toUpper() {
  const char16_t* text = getData();
  int32_t first = 0;
  while (first < m_length && VQToUpperW(text[first]) == text[first]) ++first;
  if (first == m_length) return;
  reserve(m_length, 0, -1);
  char16_t* data = writableData();
  for (int32_t i = first; i < m_length; ++i) data[i] = VQToUpperW(data[i]);
}

int32_t Str1::indexOf(char16_t character, int32_t start) const {
  const char16_t* text = getData();
  for (int32_t i = std::max(start, 0); i < m_length; ++i) {
    if (text[i] == character) return i;
  }
  return -1;
}

bool Str1::startsWith(const Str1& prefix) const {
  return prefix.m_length <= m_length &&
         std::memcmp(getData(), prefix.getData(), static_cast<size_t>(prefix.m_length) * sizeof(char16_t)) == 0;
}

bool Str1::startsWith(const char16_t* prefix) const {
  if (prefix == nullptr) return true;
  const size_t n = VQStrLenW(prefix);
  return n <= static_cast<size_t>(m_length) && std::memcmp(getData(), prefix, n * sizeof(char16_t)) == 0;
}

Str1 Str1::substring(int32_t begin, int32_t end) const {
  const int32_t e = (end < 0 || end > m_length) ? m_length : end;
  const int32_t b = std::max(begin, 0);
  Str1 part;
  if (b >= e) return part;
  part.setTo(*this);
  // Equal buffers mean setTo shared, so moving the offset is enough: (14, -1) on 17 characters
  // gives the old offset + 14 and length 3.
  if (part.m_buffer == m_buffer) {
    part.m_offset = m_offset + b;
    part.m_length = e - b;
  } else {
    // The characters were copied out of a static buffer: cut the copy.
    part.copy(getData() + b, e - b);
  }
  return part;
}

bool Str1::equals(const Str1& other) const {
  return m_length == other.m_length &&
         std::memcmp(getData(), other.getData(), static_cast<size_t>(m_length) * sizeof(char16_t)) == 0;
}

bool Str1::equals(const char16_t* text) const {
  if (text == nullptr) text = kEmptyText;
  return VQStrLenW(text) == static_cast<size_t>(m_length) &&
         std::memcmp(getData(), text, static_cast<size_t>(m_length) * sizeof(char16_t)) == 0;
}

StrBuf1* Str1Embedded::fastAllocBuffer(int32_t capacity) {
  // While current, the embedded buffer carries a second reference and cannot be handed out; once
  // the string has moved away, only the owner's reference is left and the exclusive question
  // succeeds.
  if (m_embedded != nullptr && m_embedded != m_buffer && m_embedded->isPrivatelyHeld(1) >= capacity) {
    return m_embedded;
  }
  return nullptr;
}

}  // namespace vq
