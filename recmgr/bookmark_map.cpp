/*
 * Gives a record inserted where another was deleted a different (tag, position) pair: deletes fill
 * a set that never shrinks, and inserts search it for an unused tag.
 */
#include "recmgr/bookmark_map.h"

#include <new>

#include "recmgr/status_codes.h"

CBookmarkMap::Position CBookmarkMap::Find(uint32_t position) const {
  const auto it = m_map.find(position);
  return {it == m_map.end() ? 0 : it->second, position};
}

int32_t CBookmarkMap::EnterDelete(Position position) {
  const Position deleted = Find(position.second);
  try {
    // Entered even for a tagged record, since EnterInsert recognises a reused position by this
    // pair alone.
    m_deleted.insert({0, deleted.second});
    if (deleted.first != 0) m_deleted.insert(deleted);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  m_map.erase(deleted.second);
  return 0;
}

int32_t CBookmarkMap::EnterInsert(uint32_t position, uint32_t* tag) {
  *tag = 0;
  if (m_deleted.count({0, position}) == 0) return 0;
  const auto mapped = m_map.find(position);
  // With (0, 7) and (1, 7) deleted and nothing mapped, position 7 gets tag 2.
  uint32_t next = 1;
  while (m_deleted.count({next, position}) != 0 || (mapped != m_map.end() && mapped->second == next)) ++next;
  try {
    m_map[position] = next;
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  *tag = next;
  return 0;
}
