// vq::Str1HashMapLC<T>: vq::Str1HashMap<T> with keys that match without regard to case:
// every key is lower-cased with the core runtime's VQToLowerW before it is stored or
// looked up, so the map keeps the lower-case form. Same ownership, cursor and
// threading rules as vq::Str1HashMap.
#pragma once

#include <cstdint>

#include "classlib/collections/str1_hash_map.h"
#include "classlib/str1.h"
#include "classlib/str1_fixed.h"
#include "core/vq_string.h"

namespace vq {

template <class T>
class Str1HashMapLC : public Str1HashMap<T> {
 public:
  using Str1HashMap<T>::Str1HashMap;

  bool containsKey(const Str1& key) const override { return Str1HashMap<T>::containsKey(Lower(key)); }
  bool get(const Str1& key, T* value) const override { return Str1HashMap<T>::get(Lower(key), value); }
  void put(const Str1& key, const T* value, T* previous) override {
    Str1HashMap<T>::put(Lower(key), value, previous);
  }
  void remove(const Str1& key, T* removed) override { Str1HashMap<T>::remove(Lower(key), removed); }

 private:
  // The lower-case form of a key, in its own room while it is short.
  class Lower : public Str1Fixed<64> {
   public:
    explicit Lower(const Str1& key) {
      const char16_t* text = key.getData();
      const int32_t n = key.getLength();
      int32_t first = 0;
      while (first < n && VQToLowerW(text[first]) == text[first]) ++first;
      if (first == n) {
        setTo(key);
        return;
      }
      copy(text, n);
      char16_t* data = m_buffer->getData() + m_offset;
      for (int32_t i = first; i < n; ++i) data[i] = VQToLowerW(data[i]);
    }
  };
};

}  // namespace vq
