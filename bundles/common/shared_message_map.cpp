#include "bundles/common/shared_message_map.h"

#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/scoped_lock.h"

namespace vq::bundles {

namespace {

// 101 buckets at load factor 0.75: the largest table (44 rows) never grows the map.
Reference<collections::StringHashMap> buildMap(const MessageEntry* table) {
  Reference<collections::StringHashMap> map(new collections::StringHashMap(101, 0.75f));
  for (const MessageEntry* row = table; row->key.text; ++row) {
    // The key only serves the look-up (the map keeps its own copy); the text is
    // stored as a string over the literal, sharing the library's constant data.
    Reference<String> text(new String(row->text));
    map->put(String(row->key), text.get());
  }
  return map;
}

}  // namespace

SharedMessageMap::SharedMessageMap(const MessageEntry* table) : m_table(table) {}

SharedMessageMap::~SharedMessageMap() {
  if (collections::StringHashMap* map = m_map.load(std::memory_order_acquire)) map->Release();
}

collections::StringHashMap* SharedMessageMap::get() {
  if (collections::StringHashMap* map = m_map.load(std::memory_order_acquire)) return map;
  sync::ScopedLock guard(&m_lock);
  if (collections::StringHashMap* map = m_map.load(std::memory_order_relaxed)) return map;
  collections::StringHashMap* map = buildMap(m_table).detach();
  m_map.store(map, std::memory_order_release);
  return map;
}

}  // namespace vq::bundles
