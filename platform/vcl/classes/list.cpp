/*
 * Runs each caller's index through CheckIndex with a limit suited to the operation, then works on
 * the vector. Searches compare the pointers, not what they point at.
 */
#include "platform/vcl/classes/list.h"

#include <algorithm>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {

void ListIndexError(int32_t index) { throw EListError(SListIndexError, {index}); }

// The limit is exclusive.
void TList::CheckIndex(int32_t index, int32_t limit) const {
  if (index < 0 || index >= limit) ListIndexError(index);
}

int32_t TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int32_t index, void* item) {
  // One more than Count lets an item go in at the end: with 3 items, index 3 appends and 4 raises.
  CheckIndex(index, Count() + 1);
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int32_t index) {
  CheckIndex(index, Count());
  items_.erase(items_.begin() + index);
}

int32_t TList::Remove(void* item) {
  const int32_t index = IndexOf(item);
  // IndexOf supplied the index, so it needs no check.
  if (index >= 0) items_.erase(items_.begin() + index);
  return index;
}

int32_t TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void* TList::Get(int32_t index) const {
  CheckIndex(index, Count());
  return items_[index];
}

void TList::Put(int32_t index, void* item) {
  CheckIndex(index, Count());
  items_[index] = item;
}

}  // namespace vcl
