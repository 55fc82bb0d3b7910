// vq::String: reading, searching, comparing and hashing.
#include <algorithm>
#include <cstring>

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/string_internal.h"
#include "core/vq_string.h"

namespace vq {

namespace {

using string_internal::findUnit;
using string_internal::firstDifference;

// Testing plain equality first spares two lowercasing calls for units that already match.
bool sameIgnoringCase(char16_t a, char16_t b) { return a == b || VQToLowerW(a) == VQToLowerW(b); }

// The clipped region of regionMatches and compare.
struct Region {
  int32_t start;
  int32_t count;
  const char16_t* text;  // from the text's offset
  int32_t rest;          // the text's length minus its offset
};

// Turns loose arguments into ranges that can be read without further checks. With length 11, start
// 6 and count 99 give {6, 5}, while start -1 gives the empty region {11, 0}. The text's length is
// resolved before the offset is clamped to it. A null text gets length 0, so rest is 0 and its
// null pointer is not read.
Region clip(int32_t length, int32_t start, int32_t count, const char16_t* text, int32_t textLength,
            int32_t textOffset) {
  textLength = string_internal::resolveLength(text, textLength);
  textOffset = std::clamp(textOffset, 0, textLength);
  if (start < 0 || start > length) start = length;
  // Comparing with length - start avoids the overflow that start + count could hit for a large
  // count.
  if (count < 0 || count > length - start) count = length - start;
  return {start, count, text ? text + textOffset : nullptr, textLength - textOffset};
}

}  // namespace

char16_t String::getCharAt(int32_t index) const {
  ReadLock lock(m_buffer.get());
  // The terminator is part of the text's storage, so index == length reads 0.
  if (index < 0 || index > lock.length()) throw RangeErrorException();
  return lock.data()[index];
}

int32_t String::indexOf(char16_t character, int32_t start, bool ignoreCase) const {
  ReadLock lock(m_buffer.get());
  const char16_t* data = lock.data();
  int32_t length = lock.length();
  start = std::max(start, 0);
  // Covers the empty text too, so findUnit gets at least one unit to scan.
  if (start >= length) return -1;
  if (!ignoreCase) {
    ptrdiff_t found = findUnit(data + start, length - start, character);
    return found < 0 ? -1 : start + static_cast<int32_t>(found);
  }
  char16_t lowered = VQToLowerW(character);
  for (int32_t i = start; i < length; ++i) {
    if (VQToLowerW(data[i]) == lowered) return i;
  }
  return -1;
}

// A count of -1 measures the text up to its first zero; an empty text is reported as not found.
int32_t String::indexOf(const char16_t* text, int32_t count, int32_t start, bool ignoreCase) const {
  if (!text || count < -1) return -1;
  count = string_internal::resolveLength(text, count);
  if (count <= 0) return -1;
  ReadLock lock(m_buffer.get());
  const char16_t* data = lock.data();
  int32_t length = lock.length();
  start = std::max(start, 0);
  if (start > length || count > length - start) return -1;
  // The last index at which `count` characters still fit.
  const int32_t last = length - count;
  if (!ignoreCase) {
    const char16_t first = text[0];
    for (int32_t i = start; i <= last;) {
      // The scan stops after `last`, so a hit leaves room for all `count` units and the comparison
      // below stays inside this text.
      ptrdiff_t found = findUnit(data + i, last + 1 - i, first);
      if (found < 0) return -1;
      i += static_cast<int32_t>(found);
      // The first unit already matches, so only count - 1 units remain. For "aab" in "aaaaab",
      // indexes 0 to 2 fail on the 'b' and index 3 matches.
      if (firstDifference(data + i + 1, text + 1, count - 1) == count - 1) return i;
      ++i;
    }
    return -1;
  }
  for (int32_t i = start; i <= last; ++i) {
    int32_t k = 0;
    while (k < count && sameIgnoringCase(data[i + k], text[k])) ++k;
    if (k == count) return i;
  }
  return -1;
}

// The lock on the other text is held over the whole search, which reads through its pointer.
int32_t String::indexOf(const String& text, int32_t start, bool ignoreCase) const {
  ReadLock lock(text.m_buffer.get());
  return indexOf(lock.data(), lock.length(), start, ignoreCase);
}

int32_t String::lastIndexOf(char16_t character, int32_t start, bool ignoreCase) const {
  ReadLock lock(m_buffer.get());
  const char16_t* data = lock.data();
  int32_t length = lock.length();
  // For an empty text this makes start -1, so the loop does not run.
  if (start < 0 || start >= length) start = length - 1;
  char16_t lowered = ignoreCase ? VQToLowerW(character) : character;
  for (int32_t i = start; i >= 0; --i) {
    if (data[i] == character || (ignoreCase && VQToLowerW(data[i]) == lowered)) return i;
  }
  return -1;
}

// The end is settled first and begin is clamped to it, so the length cannot be negative: (7, 3)
// becomes (3, 3), an empty text.
String String::substring(int32_t begin, int32_t end) const {
  ReadLock lock(m_buffer.get());
  int32_t length = lock.length();
  if (end < 0 || end > length) end = length;
  begin = std::clamp(begin, 0, end);
  return String(lock.data() + begin, end - begin);
}

bool String::regionMatches(int32_t start, int32_t count, const char16_t* text, int32_t textLength,
                           int32_t textOffset, bool ignoreCase) const {
  ReadLock lock(m_buffer.get());
  Region region = clip(lock.length(), start, count, text, textLength, textOffset);
  // The whole rest of the text must match, not a prefix: "World" against a region of 3 units
  // fails.
  if (region.rest != region.count) return false;
  // Returning here also keeps a null text away from the comparisons below.
  if (region.count == 0) return true;
  const char16_t* data = lock.data() + region.start;
  if (ignoreCase) return VQStrNICmpW(data, region.text, static_cast<size_t>(region.count)) == 0;
  return firstDifference(data, region.text, region.count) == region.count;
}

// The first difference in the common part decides; otherwise the lengths do. The result is thus
// not limited to -1, 0 and 1.
int32_t String::compare(int32_t start, int32_t count, const char16_t* text, int32_t textLength,
                        int32_t textOffset, bool ignoreCase) const {
  ReadLock lock(m_buffer.get());
  Region region = clip(lock.length(), start, count, text, textLength, textOffset);
  int32_t common = std::min(region.count, region.rest);
  if (common > 0) {
    const char16_t* data = lock.data() + region.start;
    if (ignoreCase) {
      int32_t order = VQStrNICmpW(data, region.text, static_cast<size_t>(common));
      if (order != 0) return order;
    } else {
      ptrdiff_t at = firstDifference(data, region.text, common);
      if (at < common) return data[at] < region.text[at] ? -1 : 1;
    }
  }
  // "abc" against "abcdef" gives 3 - 6 = -3. Neither count is negative, so the subtraction cannot
  // overflow.
  return region.count - region.rest;
}

int32_t String::compare(const String& other, bool ignoreCase) const {
  ReadLock lock(other.m_buffer.get());
  return compare(0, -1, lock.data(), lock.length(), 0, ignoreCase);
}

bool String::equals(const String& other, bool ignoreCase) const {
  ReadLock lock(other.m_buffer.get());
  return regionMatches(0, -1, lock.data(), lock.length(), 0, ignoreCase);
}

uint32_t String::hashCode(bool ignoreCase) const {
  ReadLock lock(m_buffer.get());
  const char16_t* data = lock.data();
  const int32_t length = lock.length();
  // Long texts are sampled so that hashing stays cheap: 1 in 2 from 64 characters, 1 in
  // 3 from 96, ... (integer division truncates toward zero).
  const int32_t step = std::max((length - 32) / 32 + 1, 1);
  uint32_t hash = 0;
  for (int32_t i = 0; i < length; i += step) {
    char16_t unit = ignoreCase ? VQToLowerW(data[i]) : data[i];
    hash = hash * 37u + unit;
  }
  return hash;
}

}  // namespace vq
