// RecordPosition: where a cursor stands in one key's order, and the record there.
//
// Returned by every keyed get, insert and update; handed back for get next / get
// previous. It holds the key image and the record's slot, not a pointer into the
// index, so it stays usable when other threads change the file meanwhile, and after
// the record is deleted: next means the first entry after (key, slot) as the index is
// then. The serial and change stamp are the record's as it was read or written here,
// so an update or delete from the position can tell that another writer changed the
// record since. A plain value type: no locking, never blocks.
#pragma once

#include <cstdint>
#include <vector>

namespace vcde::store {

// A record's address in its file: stable while the record lives, reused after delete.
using RecordAddress = uint32_t;

struct RecordPosition {
  int32_t keyNumber = -1;    // -1: no key position (address only)
  std::vector<uint8_t> key;  // the record's key value in that key, keyLength bytes
  uint64_t serial = 0;       // insertion serial; with the stamp, tells a stale position
  RecordAddress address = 0;
  uint64_t stamp = 0;        // the slot's change stamp when this position was taken
};

}  // namespace vcde::store
