// vq::String: the edits. Each one first makes the buffer private (copy on write).
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/string_internal.h"
#include "core/vq_string.h"

namespace vq {

namespace {

// True when [part, part + count) lies (partly) inside [whole, whole + length).
bool overlaps(const char16_t* part, int32_t count, const char16_t* whole, int32_t length) {
  std::less<const char16_t*> before;
  return count > 0 && whole && before(part, whole + length) && before(whole, part + count);
}

// Moves the characters after the replaced range to their new place; appending (the
// common edit) moves nothing.
void moveTail(char16_t* data, int32_t from, int32_t to, int32_t count) {
  if (count > 0 && from != to) std::memmove(data + to, data + from, static_cast<size_t>(count) * sizeof(char16_t));
}

// Short pieces are copied inline; a call to memcpy costs more than copying them.
void copyUnits(char16_t* to, const char16_t* from, int32_t count) {
  if (count <= 16) {
    for (int32_t i = 0; i < count; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, static_cast<size_t>(count) * sizeof(char16_t));
  }
}

}  // namespace

String& String::replace(int32_t start, int32_t count, const char16_t* text, int32_t textLength,
                        int32_t textOffset) {
  textLength = string_internal::resolveLength(text, textLength);
  textOffset = std::clamp(textOffset, 0, textLength);
  const char16_t* inserted = text ? text + textOffset : nullptr;
  int32_t insertedLength = textLength - textOffset;

  // A text taken from this string's own storage (s.append(s), or a pointer from
  // getData()) would move under the edit: it is copied first.
  std::u16string own;
  int32_t length = currentLength();
  if (overlaps(inserted, insertedLength, m_buffer->getData(), length + 1)) {
    own.assign(inserted, static_cast<size_t>(insertedLength));
    inserted = own.data();
  }

  if (start < 0 || start > length) start = length;
  if (count < 0 || count > length - start) count = length - start;
  int32_t newLength = string_internal::roomFor(static_cast<int64_t>(length) + insertedLength - count) - 1;

  WriteLock lock(*this, newLength, length);
  char16_t* data = lock.data();
  moveTail(data, start + count, start + insertedLength, length - start - count);
  copyUnits(data + start, inserted, insertedLength);
  lock.finish(newLength);
  return *this;
}

String& String::replace(int32_t start, int32_t count, const String& other, int32_t offset) {
  ReadLock lock(other.m_buffer.get());
  return replace(start, count, lock.data(), lock.length(), offset);
}

String& String::replace(int32_t start, int32_t count, char16_t character, int32_t repeat) {
  repeat = std::max(repeat, 0);
  int32_t length = currentLength();
  if (start < 0 || start > length) start = length;
  if (count < 0 || count > length - start) count = length - start;
  int32_t newLength = string_internal::roomFor(static_cast<int64_t>(length) + repeat - count) - 1;

  WriteLock lock(*this, newLength, length);
  char16_t* data = lock.data();
  moveTail(data, start + count, start + repeat, length - start - count);
  std::fill_n(data + start, repeat, character);
  lock.finish(newLength);
  return *this;
}

String& String::setTo(const String& other) { return replace(0, -1, other, 0); }

String& String::append(const String& other) { return replace(-1, 0, other, 0); }

String& String::operator+=(const String& other) { return replace(-1, 0, other, 0); }

String& String::prepend(const String& other) { return replace(0, 0, other, 0); }

String& String::resize(int32_t length, char16_t fill) {
  length = std::max(length, 0);
  int32_t present = currentLength();
  if (length > present) return replace(-1, 0, fill, length - present);
  return replace(length, -1, nullptr, 0);
}

void String::setCharAt(int32_t index, char16_t character) {
  int32_t length = currentLength();
  if (index < 0 || index >= length) throw RangeErrorException();
  WriteLock lock(*this, length, length);
  char16_t* data = lock.data();
  data[index] = character;
  lock.finish(length);
}

String& String::translate(char16_t from, char16_t to) {
  int32_t length = currentLength();
  WriteLock lock(*this, length, length);
  char16_t* data = lock.data();
  std::replace(data, data + length, from, to);
  lock.finish(length);
  return *this;
}

String& String::toLower() {
  int32_t length = currentLength();
  WriteLock lock(*this, length, length);
  char16_t* data = lock.data();
  // The core maps up to a zero; the text may hold zeros of its own, so each piece is
  // mapped in turn.
  for (int32_t i = 0; i < length; i += static_cast<int32_t>(VQStrLenW(data + i)) + 1) VQStrToLowerW(data + i);
  lock.finish(length);
  return *this;
}

String& String::toUpper() {
  int32_t length = currentLength();
  WriteLock lock(*this, length, length);
  char16_t* data = lock.data();
  for (int32_t i = 0; i < length; i += static_cast<int32_t>(VQStrLenW(data + i)) + 1) VQStrToUpperW(data + i);
  lock.finish(length);
  return *this;
}

String& String::trim(const char16_t* set, int32_t setLength, int32_t type) {
  // The set is read as zero-terminated text; a zero in the string is never in it.
  auto inSet = [set](char16_t unit) { return unit != 0 && VQStrChrW(set, unit) != nullptr; };
  int32_t begin = 0;
  int32_t end = 0;
  {
    ReadLock lock(m_buffer.get());
    const char16_t* data = lock.data();
    end = lock.length();
    if (type & kTrimLeading) {
      while (begin < end && inSet(data[begin])) ++begin;
    }
    if (type & kTrimTrailing) {
      while (end > begin && inSet(data[end - 1])) --end;
    }
  }
  replace(end, -1, nullptr, 0);
  return replace(0, begin, nullptr, 0);
}

}  // namespace vq
