// TList: an ordered list of untyped pointers. It owns nothing it holds.
//
// Every index is checked: an index outside the list raises EListError "List index
// out of bounds (i)". Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/object.h"

namespace vcl {

class TList : public TObject {
 public:
  using inherited = TObject;

  // The index of the new item.
  int32_t Add(void* item);
  // 0 <= index <= Count.
  void Insert(int32_t index, void* item);
  void Delete(int32_t index);
  // Takes out the first occurrence; its former index, or -1 when it is not held.
  int32_t Remove(void* item);
  int32_t IndexOf(const void* item) const;
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

  void* Get(int32_t index) const;
  void Put(int32_t index, void* item);
  void* Items(int32_t index) const { return Get(index); }

 private:
  void CheckIndex(int32_t index, int32_t limit) const;

  std::vector<void*> items_;
};

// Raises EListError "List index out of bounds (index)"; the string lists share it.
[[noreturn]] void ListIndexError(int32_t index);

}  // namespace vcl
