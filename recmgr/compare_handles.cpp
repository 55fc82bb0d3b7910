#include "recmgr/compare_handles.h"

#include <cstring>
#include <map>
#include <mutex>

#include "recmgr/recmgr_allocated.h"

namespace {

struct Sequences {
  std::mutex mutex;
  std::map<uint32_t, RecmgrBuffer> byHandle;
  uint32_t next = 2;
};

Sequences& sequences() {
  static Sequences* s = new Sequences;  // outlives every static user
  return *s;
}

}  // namespace

uint32_t RecmgrCompareHandleAdd(const uint8_t* sequence) {
  RecmgrBuffer copy = RecmgrMakeBuffer(kRecmgrSequenceBytes);
  std::memcpy(copy.get(), sequence, kRecmgrSequenceBytes);
  Sequences& s = sequences();
  std::lock_guard lock(s.mutex);
  // 0 and 1 are the built-in comparisons; a wrapped counter skips them and live ones.
  while (s.next < 2 || s.byHandle.count(s.next)) ++s.next;
  uint32_t handle = s.next++;
  s.byHandle.emplace(handle, std::move(copy));
  return handle;
}

void RecmgrCompareHandleRemove(uint32_t handle) {
  Sequences& s = sequences();
  std::lock_guard lock(s.mutex);
  s.byHandle.erase(handle);
}

bool RecmgrCompareHandleCopy(uint32_t handle, uint8_t* sequence) {
  Sequences& s = sequences();
  std::lock_guard lock(s.mutex);
  auto it = s.byHandle.find(handle);
  if (it == s.byHandle.end()) return false;
  std::memcpy(sequence, it->second.get(), kRecmgrSequenceBytes);
  return true;
}
