// vq::collections::StringHashMap: a reference-counted hash map from vq::String keys
// (compared case-sensitively) to vq::Object values (null allowed). Separate chaining,
// the sampled string hash of vq::String, head insertion, growth to twice plus one
// when the entry count reaches capacity x load factor.
//
// Each entry owns a private copy of its key and one reference on its value. No
// locking: one thread at a time or under the caller's lock. Nothing blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/collections/typed_collections.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::collections {

class VQCL_API StringHashMap : public Object {
 public:
  // vq::RangeErrorException for a capacity below 1 or a load factor that is not
  // positive.
  StringHashMap(int32_t initialCapacity, float loadFactor);
  ~StringHashMap() override;

  virtual void clear();
  // length -1: the key ends at its first zero.
  virtual Reference<Object> get(const char16_t* key, int32_t length) const;
  virtual Reference<Object> get(const String& key) const;
  virtual int32_t getSize() const { return m_count; }
  // True when get gives a non-null value.
  virtual bool containsKey(const char16_t* key, int32_t length) const;
  virtual bool containsKey(const String& key) const;
  virtual bool isEmpty() const { return m_count == 0; }
  // The value replaced, or null when the key was new.
  virtual Reference<Object> put(const String& key, Object* value);
  virtual Reference<Object> remove(const String& key);
  // A new set holding copies of all keys; later changes of the map do not reach it.
  virtual Reference<Set<String>> createKeySet() const;

  // The value of `length` characters of `key` (-1: up to its first zero), or null,
  // without a reference taken: valid while its entry stays. For readers of a map
  // that no longer changes (a bundle class's texts), which look up all the time.
  Object* peek(const char16_t* key, int32_t length) const;

  // The sampled, case-sensitive hash of `length` code units.
  static uint32_t hashOf(const char16_t* text, int32_t length);
  int32_t getCapacity() const { return static_cast<int32_t>(m_buckets.size()); }

 private:
  struct Entry {
    uint32_t hash;
    String key;              // a private copy, never written: `text` stays valid
    const char16_t* text;
    int32_t length;
    Reference<Object> value;
    Entry* next;
  };

  Entry* find(const char16_t* key, int32_t length, uint32_t hash) const;
  void grow();
  void computeThreshold();
  void destroyAll();

  float m_loadFactor;
  int32_t m_count = 0;
  int32_t m_capacity;
  int32_t m_threshold = 0;
  std::vector<Entry*> m_buckets;
};

}  // namespace vq::collections
