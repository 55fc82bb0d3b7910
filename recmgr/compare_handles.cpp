#include "recmgr/compare_handles.h"

#include <cstring>
#include <map>
#include <mutex>

#include "recmgr/recmgr_allocated.h"

namespace {

struct Sequences {
  std::map<uint32_t, RecmgrBuffer> byHandle;
  uint32_t next = 2;
};

// The lock is constant-initialised and never destroyed, so it outlives every static
// user; the table is made by the first add and freed at the library's end.
constinit std::mutex g_mutex;
Sequences* g_sequences = nullptr;

}  // namespace

uint32_t RecmgrCompareHandleAdd(const uint8_t* sequence) {
  RecmgrBuffer copy = RecmgrMakeBuffer(kRecmgrSequenceBytes);
  std::memcpy(copy.get(), sequence, kRecmgrSequenceBytes);
  std::lock_guard lock(g_mutex);
  if (!g_sequences) g_sequences = new Sequences;
  Sequences& s = *g_sequences;
  // 0 and 1 are the built-in comparisons; a wrapped counter skips them and live ones.
  while (s.next < 2 || s.byHandle.count(s.next)) ++s.next;
  uint32_t handle = s.next++;
  s.byHandle.emplace(handle, std::move(copy));
  return handle;
}

void RecmgrCompareHandleRemove(uint32_t handle) {
  std::lock_guard lock(g_mutex);
  if (g_sequences) g_sequences->byHandle.erase(handle);
}

bool RecmgrCompareHandleCopy(uint32_t handle, uint8_t* sequence) {
  std::lock_guard lock(g_mutex);
  if (!g_sequences) return false;
  auto it = g_sequences->byHandle.find(handle);
  if (it == g_sequences->byHandle.end()) return false;
  std::memcpy(sequence, it->second.get(), kRecmgrSequenceBytes);
  return true;
}

void RecmgrCompareHandlesFree() {
  std::lock_guard lock(g_mutex);
  delete g_sequences;
  g_sequences = nullptr;
}
