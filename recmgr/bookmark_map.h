// CBookmarkMap: the bookkeeping that keeps a bookmark of a deleted record from denoting
// a record inserted later at the same physical position. It holds the deleted-position
// list (every position deleted through the table, entered as (0, position) and, for a
// tagged record, as (tag, position) too) and the bookmark map (the (tag, position) of
// each record inserted at a reused position). Both grow for the life of the open table.
//
// Used by the one thread of its table.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "recmgr/recmgr_allocated.h"

class CBookmarkMap : public RecmgrAllocated {
 public:
  // (tag, physical position).
  using Position = std::pair<uint32_t, uint32_t>;

  // The entry the map holds for a physical position, else (0, position).
  Position Find(uint32_t position) const;
  // A record at `position` (as GetPosition gave it) was deleted. 0 or -1011.
  int32_t EnterDelete(Position position);
  // A record was inserted at a physical position; a reused one receives the smallest
  // free tag from 1 up, in `*tag` (0 otherwise). 0 or -1011.
  int32_t EnterInsert(uint32_t position, uint32_t* tag);

 private:
  std::set<Position> m_deleted;
  // Physical position to tag: one entry per position, as a delete removes it.
  std::map<uint32_t, uint32_t> m_map;
};
