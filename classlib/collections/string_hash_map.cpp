/*
 * Stores values under string keys in an array of singly linked chains. Look-ups, put and remove
 * follow one path: hash the characters, take the hash modulo the capacity to pick a chain, then
 * compare hash, length and bytes along it. Calls that take a String hold its read lock through a
 * small guard object while its characters are in use. The full hash stays in each entry, so growth
 * can spread the entries over a larger array without reading a key again.
 */
#include "classlib/collections/string_hash_map.h"

#include <cstring>
#include <limits>

#include "classlib/collections/hash_set.h"
#include "classlib/exceptions.h"
#include "core/vq_string.h"

namespace vq::collections {

namespace {

// The core's block-wise scan: keys arrive as bare zero-terminated texts on every
// bundle look-up.
int32_t lengthOf(const char16_t* text) { return text ? static_cast<int32_t>(VQStrLenW(text)) : 0; }

// A String's characters between its read lock and the release.
class Characters {
 public:
  // The String is kept by reference and must outlive this object. A null from the read lock
  // becomes an empty text of length 0, so the callers need no null check.
  explicit Characters(const String& s) : m_string(s), m_data(s.getReadLock()), m_length(s.getLength()) {
    if (!m_data) {
      m_data = u"";
      m_length = 0;
    }
  }
  ~Characters() { m_string.releaseReadLock(); }
  Characters(const Characters&) = delete;
  Characters& operator=(const Characters&) = delete;
  const char16_t* data() const { return m_data; }
  int32_t length() const { return m_length; }

 private:
  const String& m_string;
  const char16_t* m_data;
  int32_t m_length;
};

}  // namespace

uint32_t StringHashMap::hashOf(const char16_t* text, int32_t length) {
  uint32_t h = 0;
  if (length <= 0) return h;
  // Division truncates toward zero, so 1 to 63 units give step 1. At 100 units the step is 68 / 32
  // + 1 = 3, which samples units 0, 3, ... 99: eight groups of four in the second loop, then units
  // 96 and 99 in the last one.
  const int32_t step = (length - 32) / 32 + 1;
  // h = h * 37 + c taken several sampled units at a time: h * 37^4 + c0 * 37^3 +
  // c1 * 37^2 + c2 * 37 + c3 is the same value modulo 2^32, but only one
  // multiplication per group waits on the one before, where one per unit did (a
  // 28-unit key hashed about three times slower).
  constexpr uint32_t k1 = 37u, k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
  constexpr uint32_t k5 = k4 * k1, k6 = k5 * k1, k7 = k6 * k1, k8 = k7 * k1;
  int32_t i = 0;
  if (step == 1) {  // every key below 64 units, so nearly every key
    for (; i + 8 <= length; i += 8) {
      const char16_t* c = text + i;
      h = h * k8 + c[0] * k7 + c[1] * k6 + c[2] * k5 + c[3] * k4 + c[4] * k3 + c[5] * k2 + c[6] * k1 + c[7];
    }
  } else {
    // The bound is computed in 64 bits because i plus three steps can pass the int32_t range for a
    // huge text.
    for (; i + 3 * static_cast<int64_t>(step) < length; i += 4 * step) {
      h = h * k4 + text[i] * k3 + text[i + step] * k2 + text[i + 2 * step] * k1 + text[i + 3 * step];
    }
  }
  for (; i < length; i += step) h = h * k1 + text[i];
  return h;
}

StringHashMap::StringHashMap(int32_t initialCapacity, float loadFactor)
    : m_loadFactor(loadFactor), m_capacity(initialCapacity) {
  // Written as a negation so that a NaN load factor is rejected too.
  if (initialCapacity < 1 || !(loadFactor > 0.0f)) throw RangeErrorException();
  m_buckets.assign(static_cast<size_t>(initialCapacity), nullptr);
  computeThreshold();
}

StringHashMap::~StringHashMap() { destroyAll(); }

void StringHashMap::computeThreshold() {
  // Capacity 11 with factor 0.75 gives 8.25, stored as 8. A threshold of 0, as from capacity 1
  // with 0.75, makes the first put grow. The cap avoids converting a double that int32_t cannot
  // hold.
  double t = static_cast<double>(m_loadFactor) * m_capacity;
  m_threshold = t >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(t);
}

void StringHashMap::destroyAll() {
  for (Entry*& head : m_buckets) {
    while (Entry* e = head) {
      head = e->next;
      delete e;
    }
  }
  m_count = 0;
}

StringHashMap::Entry* StringHashMap::find(const char16_t* key, int32_t length, uint32_t hash) const {
  for (Entry* e = m_buckets[hash % static_cast<uint32_t>(m_capacity)]; e; e = e->next) {
    if (e->hash == hash && e->length == length &&
        (length == 0 || std::memcmp(e->text, key, sizeof(char16_t) * static_cast<size_t>(length)) == 0))
      return e;
  }
  return nullptr;
}

Object* StringHashMap::peek(const char16_t* key, int32_t length) const {
  if (length < 0) length = lengthOf(key);
  // A null key is looked up as the empty text, whatever length came with it.
  if (!key) length = 0;
  Entry* e = find(key, length, hashOf(key, length));
  return e ? e->value.get() : nullptr;
}

Reference<Object> StringHashMap::get(const char16_t* key, int32_t length) const {
  return Reference<Object>(peek(key, length));
}

Reference<Object> StringHashMap::get(const String& key) const {
  Characters c(key);
  return get(c.data(), c.length());
}

bool StringHashMap::containsKey(const char16_t* key, int32_t length) const {
  return static_cast<bool>(get(key, length));
}

bool StringHashMap::containsKey(const String& key) const { return static_cast<bool>(get(key)); }

void StringHashMap::grow() {
  int64_t wanted = static_cast<int64_t>(m_capacity) * 2 + 1;
  // At this limit the array keeps its size and the chains simply get longer.
  if (wanted > std::numeric_limits<int32_t>::max()) return;
  std::vector<Entry*> fresh(static_cast<size_t>(wanted), nullptr);
  for (int32_t i = m_capacity - 1; i >= 0; --i) {
    Entry* e = m_buckets[i];
    while (e) {
      Entry* next = e->next;
      // The index uses the new size, since m_capacity changes only after every entry is relinked.
      Entry*& head = fresh[e->hash % static_cast<uint32_t>(wanted)];
      e->next = head;
      head = e;
      e = next;
    }
  }
  m_buckets.swap(fresh);
  m_capacity = static_cast<int32_t>(wanted);
  computeThreshold();
}

Reference<Object> StringHashMap::put(const String& key, Object* value) {
  Characters c(key);
  uint32_t hash = hashOf(c.data(), c.length());
  // An equal key keeps its entry, key copy and the count; only the value changes, and the old
  // reference goes to the caller.
  if (Entry* e = find(c.data(), c.length(), hash)) return std::exchange(e->value, Reference<Object>(value));
  auto* entry = new Entry{hash, String(c.data(), c.length()), nullptr, c.length(), Reference<Object>(value), nullptr};
  entry->text = entry->key.getData();
  if (!entry->text) entry->text = u"";
  // Growth comes before the bucket is chosen, because it changes the capacity and so the index.
  if (m_count >= m_threshold) grow();
  Entry*& head = m_buckets[hash % static_cast<uint32_t>(m_capacity)];
  entry->next = head;
  head = entry;
  ++m_count;
  return nullptr;
}

Reference<Object> StringHashMap::remove(const String& key) {
  Characters c(key);
  uint32_t hash = hashOf(c.data(), c.length());
  // link addresses the pointer that leads to the current entry, either the bucket head or a next
  // field, so the first entry needs no special case.
  for (Entry** link = &m_buckets[hash % static_cast<uint32_t>(m_capacity)]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->hash == hash && e->length == c.length() &&
        (c.length() == 0 || std::memcmp(e->text, c.data(), sizeof(char16_t) * static_cast<size_t>(c.length())) == 0)) {
      *link = e->next;
      // Moved out before the entry is deleted, so its reference passes to the caller.
      Reference<Object> value = std::move(e->value);
      delete e;
      --m_count;
      return value;
    }
  }
  return nullptr;
}

void StringHashMap::clear() {
  // The bucket array keeps the size it has grown to.
  destroyAll();
  computeThreshold();
}

Reference<Set<String>> StringHashMap::createKeySet() const {
  Reference<pcom::HashSet> set(new pcom::HashSet());
  for (Entry* head : m_buckets) {
    for (Entry* e = head; e; e = e->next) {
      Reference<String> copy(new String(e->text, e->length));
      set->add(pcom::asElement(copy.get()));
    }
  }
  return Reference<Set<String>>(new Set<String>(static_cast<pcom::Set*>(set.get())));
}

}  // namespace vq::collections
