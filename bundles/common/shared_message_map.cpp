#include "bundles/common/shared_message_map.h"

#include "classlib/reference.h"
#include "classlib/string.h"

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

collections::StringHashMap* SharedMessageMap::get() {
  return m_map.get([this] { return buildMap(m_table); });
}

}  // namespace vq::bundles
