// vq::bundles::SharedMessageMap: the message map that every instance of one bundle
// class shares, built from the class's message table at the first construction of the
// class in the process.
//
// One static object per bundle class, made at library start-up; it holds the table
// (not owned: constant data of the library), the class's lock (a vq::sync::Mutex with
// no name, flags 0) and, once built, one reference to the map, dropped when the
// library goes (vq::sync::BuiltOnce). The map is never changed after it is
// published. Thread-safe: get() reads the published map without a lock; only the
// first callers block on the lock while one of them builds.
#pragma once

#include "bundles/common/message_entry.h"
#include "classlib/collections/string_hash_map.h"
#include "classlib/sync/built_once.h"

namespace vq::bundles {

class SharedMessageMap {
 public:
  explicit SharedMessageMap(const MessageEntry* table) : m_table(table) {}

  // The map (borrowed: valid while this object lives; callers take their own
  // reference), built on the first call. A build that throws (out of memory) stores
  // nothing, so a later call builds again.
  collections::StringHashMap* get();

 private:
  const MessageEntry* m_table;
  sync::BuiltOnce<collections::StringHashMap> m_map;
};

}  // namespace vq::bundles
