// vq::i18n::KeyList: the key list of a bundle, built once on first use and from then
// on only read.
//
// The list is built into a new list of the caller's making and published in one
// step under the lock, so a reader never sees a half-built list and a build that
// throws publishes nothing (the next call builds again). Owns one reference to the
// published list, released with the holder. Thread-safe; the first calls block on
// the lock while one of them builds.
#pragma once

#include <atomic>

#include "classlib/collections/typed_collections.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"
#include "classlib/sync/scoped_lock.h"
#include "classlib/vqcl_api.h"

namespace vq::i18n {

class VQCL_API KeyList {
 public:
  // `lockName` names the lock for diagnostics.
  explicit KeyList(const char* lockName) : m_lock(lockName) {}
  KeyList(const KeyList&) = delete;
  KeyList& operator=(const KeyList&) = delete;
  ~KeyList() {
    if (collections::List<String>* list = m_list.load(std::memory_order_acquire)) list->Release();
  }

  // The published list (a borrowed pointer, valid while the holder lives); on the
  // first call `build()` makes it, answering a Reference<collections::List<String>>.
  template <class Build>
  collections::List<String>* get(Build&& build) {
    if (collections::List<String>* list = m_list.load(std::memory_order_acquire)) return list;
    sync::ScopedLock guard(&m_lock);
    if (collections::List<String>* list = m_list.load(std::memory_order_relaxed)) return list;
    Reference<collections::List<String>> built = build();
    collections::List<String>* list = built.detach();
    m_list.store(list, std::memory_order_release);
    return list;
  }

 private:
  sync::Mutex m_lock;
  std::atomic<collections::List<String>*> m_list{nullptr};  // written once, under m_lock
};

}  // namespace vq::i18n
