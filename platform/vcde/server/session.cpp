/*
 * Keeps one client's open cursors by id and finds them again from position blocks. A block is
 * turned into an id before the lock is taken, and the map is then searched under it. Callers get
 * shared ownership, so a cursor being used by one request survives its removal by another.
 */
#include "platform/vcde/server/session.h"

#include "platform/vcde/server/position_block.h"

namespace vcde::server {

void Session::addCursor(std::shared_ptr<Cursor> cursor) {
  std::lock_guard lock(mutex_);
  uint64_t id = cursor->id();
  // A duplicate id would leave the earlier cursor in place, so ids must be unique.
  cursors_.emplace(id, std::move(cursor));
}

// 0 (never a cursor id) when the block is not this session's.
uint64_t Session::cursorIdOf(std::span<const uint8_t, 128> positionBlock) const {
  PositionMarks marks;
  if (!readPositionBlock(positionBlock, &marks) || marks.sessionSerial != serial_) return 0;
  return marks.cursorId;
}

std::shared_ptr<Cursor> Session::findCursor(std::span<const uint8_t, 128> positionBlock) const {
  uint64_t id = cursorIdOf(positionBlock);
  std::lock_guard lock(mutex_);
  auto it = cursors_.find(id);
  return it == cursors_.end() ? nullptr : it->second;
}

std::shared_ptr<Cursor> Session::removeCursor(std::span<const uint8_t, 128> positionBlock) {
  uint64_t id = cursorIdOf(positionBlock);
  std::lock_guard lock(mutex_);
  auto it = cursors_.find(id);
  if (it == cursors_.end()) return nullptr;
  // Ownership moves to the caller, so the cursor cannot close here under the lock.
  std::shared_ptr<Cursor> cursor = std::move(it->second);
  cursors_.erase(it);
  return cursor;
}

void Session::removeAll() {
  transaction_.abandon();
  std::map<uint64_t, std::shared_ptr<Cursor>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(cursors_);
  }
  // The cursors close here, outside the lock: closing takes the open-file table's lock.
}

void Session::appendCursorPaths(std::vector<std::u16string>& out) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, cursor] : cursors_) out.push_back(cursor->canonicalPath());
}

}  // namespace vcde::server
