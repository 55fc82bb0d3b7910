// The name look-ups of the model: names equal without regard to case, as
// vq::String::equals with case ignored has them, the walk of a list from its first
// element to the first element of that name, and a set of names that answers as
// that walk does without walking. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classlib/collections/typed_collections.h"
#include "classlib/string.h"

namespace copybook::model {

// vq::String::equals with case ignored, on `length` units at `x` and at `y`, with
// ASCII text compared here: the look-ups compare each new name with every name before
// it, and names are nearly always ASCII.
inline bool sameName(const char16_t* x, const char16_t* y, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    char16_t c = x[i];
    char16_t d = y[i];
    if ((c | d) >= 0x80) return vq::String(x, length).equals(vq::String(y, length), true);
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (d >= u'A' && d <= u'Z') d = static_cast<char16_t>(d + 32);
    if (c != d) return false;
  }
  return true;
}

inline bool sameName(const vq::String& a, const vq::String& b) {
  const int32_t length = a.getLength();
  return length == b.getLength() && sameName(a.getData(), b.getData(), length);
}

// A set of names as sameName compares them, for look-ups in lists too long to walk
// for every new name. ASCII names are kept lowered in a hash set; names with other
// characters are kept as given and walked (a non-ASCII name may equal an ASCII one
// under the string's case mapping, so they are walked for every question, and a
// non-ASCII question walks everything). The answers are the walk's answers.
class NameSet {
 public:
  // Adds the name; true when the set did not hold it in that form already (only then
  // does remove take it out again).
  bool add(const char16_t* name, int32_t length) {
    std::u16string key;
    if (lowerAscii(name, length, key)) return m_ascii.insert(std::move(key)).second;
    m_others.emplace_back(name, static_cast<size_t>(length));
    return true;
  }
  // Takes out a name that add answered true for, the last one added.
  void remove(const char16_t* name, int32_t length) {
    std::u16string key;
    if (lowerAscii(name, length, key)) {
      m_ascii.erase(key);
    } else {
      m_others.pop_back();
    }
  }
  bool contains(const char16_t* name, int32_t length) const {
    std::u16string key;
    if (lowerAscii(name, length, key)) {
      if (m_ascii.count(key) != 0) return true;
    } else {
      for (const std::u16string& stored : m_ascii) {
        if (matches(stored, name, length)) return true;
      }
    }
    for (const std::u16string& stored : m_others) {
      if (matches(stored, name, length)) return true;
    }
    return false;
  }

 private:
  // The name lowered into `key` when it is all ASCII, else false.
  static bool lowerAscii(const char16_t* name, int32_t length, std::u16string& key) {
    key.resize(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
      char16_t c = name[i];
      if (c >= 0x80) return false;
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      key[static_cast<size_t>(i)] = c;
    }
    return true;
  }
  static bool matches(const std::u16string& stored, const char16_t* name, int32_t length) {
    return stored.size() == static_cast<size_t>(length) && sameName(stored.data(), name, length);
  }

  std::unordered_set<std::u16string> m_ascii;
  std::vector<std::u16string> m_others;  // in the order added
};

template <class T, class Name>
int16_t hasNamed(const CVQObjectList<T>& list, const vq::String& name, Name nameOf) {
  const int32_t size = list.getSize();
  for (int32_t i = 0; i < size; ++i) {
    vq::Reference<T> element = list.get(i);
    if (element && sameName(nameOf(*element), name)) return 1;
  }
  return 0;
}

template <class T>
int16_t hasNamed(const CVQObjectList<T>& list, const vq::String& name) {
  return hasNamed(list, name, [](const T& element) -> const vq::String& { return element.getName(); });
}

}  // namespace copybook::model
