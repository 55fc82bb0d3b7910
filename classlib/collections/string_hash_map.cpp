#include "classlib/collections/string_hash_map.h"

#include <cstring>
#include <limits>

#include "classlib/collections/hash_set.h"
#include "classlib/exceptions.h"

namespace vq::collections {

namespace {

int32_t lengthOf(const char16_t* text) {
  int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// A String's characters between its read lock and the release.
class Characters {
 public:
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
  const int32_t step = (length - 32) / 32 + 1;
  for (int32_t i = 0; i < length; i += step) h = h * 37u + text[i];
  return h;
}

StringHashMap::StringHashMap(int32_t initialCapacity, float loadFactor)
    : m_loadFactor(loadFactor), m_capacity(initialCapacity) {
  if (initialCapacity < 1 || !(loadFactor > 0.0f)) throw RangeErrorException();
  m_buckets.assign(static_cast<size_t>(initialCapacity), nullptr);
  computeThreshold();
}

StringHashMap::~StringHashMap() { destroyAll(); }

void StringHashMap::computeThreshold() {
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

Reference<Object> StringHashMap::get(const char16_t* key, int32_t length) const {
  if (length < 0) length = lengthOf(key);
  if (!key) length = 0;
  Entry* e = find(key, length, hashOf(key, length));
  return e ? e->value : Reference<Object>();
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
  if (wanted > std::numeric_limits<int32_t>::max()) return;
  std::vector<Entry*> fresh(static_cast<size_t>(wanted), nullptr);
  for (int32_t i = m_capacity - 1; i >= 0; --i) {
    Entry* e = m_buckets[i];
    while (e) {
      Entry* next = e->next;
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
  if (Entry* e = find(c.data(), c.length(), hash)) return std::exchange(e->value, Reference<Object>(value));
  auto* entry = new Entry{hash, String(c.data(), c.length()), nullptr, c.length(), Reference<Object>(value), nullptr};
  entry->text = entry->key.getData();
  if (!entry->text) entry->text = u"";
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
  for (Entry** link = &m_buckets[hash % static_cast<uint32_t>(m_capacity)]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->hash == hash && e->length == c.length() &&
        (c.length() == 0 || std::memcmp(e->text, c.data(), sizeof(char16_t) * static_cast<size_t>(c.length())) == 0)) {
      *link = e->next;
      Reference<Object> value = std::move(e->value);
      delete e;
      --m_count;
      return value;
    }
  }
  return nullptr;
}

void StringHashMap::clear() {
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
