// The name look-ups of the model: names equal without regard to case, as
// vq::String::equals with case ignored has them, the walk of a list from its first
// element to the first element of that name, and a set of names that answers as
// that walk does without walking. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
// for every new name. ASCII names are kept in a hash set that hashes and compares
// them with ASCII case ignored; names with other characters are kept apart and
// walked (a non-ASCII name may equal an ASCII one under the string's case mapping,
// so they are walked for every question, and a non-ASCII question walks
// everything). The answers are the walk's answers.
class NameSet {
 public:
  // Adds the name; true when the set did not hold it already as an ASCII name (only
  // then does remove take it out again).
  bool add(std::u16string_view name) {
    if (isAscii(name)) return m_ascii.emplace(name).second;
    m_others.emplace_back(name);
    return true;
  }
  // Takes out a name that add answered true for, the last one added.
  void remove(std::u16string_view name) {
    if (isAscii(name)) {
      m_ascii.erase(m_ascii.find(name));
    } else {
      m_others.pop_back();
    }
  }
  bool contains(std::u16string_view name) const {
    if (isAscii(name)) {
      if (m_ascii.find(name) != m_ascii.end()) return true;
    } else {
      for (const std::u16string& stored : m_ascii) {
        if (matches(stored, name)) return true;
      }
    }
    for (const std::u16string& stored : m_others) {
      if (matches(stored, name)) return true;
    }
    return false;
  }

 private:
  static char16_t lowered(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
  static bool isAscii(std::u16string_view name) {
    for (const char16_t c : name) {
      if (c >= 0x80) return false;
    }
    return true;
  }
  static bool matches(const std::u16string& stored, std::u16string_view name) {
    return stored.size() == name.size() &&
           sameName(stored.data(), name.data(), static_cast<int32_t>(name.size()));
  }
  // Over ASCII names only: FNV-1a of the lowered characters, and equality of them.
  struct CaseBlindHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const {
      uint64_t hash = 14695981039346656037u;
      for (const char16_t c : name) hash = (hash ^ lowered(c)) * 1099511628211u;
      return static_cast<size_t>(hash);
    }
  };
  struct CaseBlindEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (lowered(a[i]) != lowered(b[i])) return false;
      }
      return true;
    }
  };

  std::unordered_set<std::u16string, CaseBlindHash, CaseBlindEqual> m_ascii;
  std::vector<std::u16string> m_others;  // in the order added
};

// The walk over plain pointers to a list's elements (which the list keeps alive):
// their names as they are now, without a reference and a cast per element.
template <class T>
int16_t hasNamed(const std::vector<const T*>& elements, const vq::String& name) {
  for (const T* element : elements) {
    if (element && sameName(element->getName(), name)) return 1;
  }
  return 0;
}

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
