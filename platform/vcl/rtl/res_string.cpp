/*
 * Keeps the current text of each resource string in one map from id to text, behind a
 * reader-writer lock. The public functions forward to a single Registry, whose constructor enters
 * the four built-in tables before anyone can look up an id. Fetching copies a text out under the
 * shared lock; registering and replacing take the lock exclusively.
 */
#include "platform/vcl/rtl/res_string.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/forms/forms_consts.h"
#include "platform/vcl/rtl/rtl_consts.h"

namespace vcl {
namespace {

class Registry {
 public:
  Registry() {
    Register(RtlResStrings());
    Register(ClassesResStrings());
    Register(FormsResStrings());
    Register(DbResStrings());
  }

  void Register(std::span<const ResString> table) {
    std::unique_lock lock(mutex_);
    // try_emplace leaves an existing entry alone; assigning here would undo a translation.
    for (const ResString& res : table) texts_.try_emplace(res.id, res.text);
  }

  bool Find(int32_t id, String& text) const {
    std::shared_lock lock(mutex_);
    auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    // Copied while the lock is held, since Replace assigns to the same string in place.
    text = it->second;
    return true;
  }

  void Replace(std::span<const ResStringText> texts) {
    std::unique_lock lock(mutex_);
    for (const ResStringText& t : texts) {
      auto it = texts_.find(t.id);
      if (it != texts_.end()) it->second = t.text;
    }
  }

 private:
  // Mutable because Find is const and still has to lock.
  mutable std::shared_mutex mutex_;
  std::unordered_map<int32_t, String> texts_;  // guarded by mutex_
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: messages are raised until the end
  return *registry;
}

}  // namespace

void RegisterResStrings(std::span<const ResString> table) { TheRegistry().Register(table); }

String LoadResString(int32_t id) {
  String text;
  // The result can be ignored: on a miss the text stays empty.
  TheRegistry().Find(id, text);
  return text;
}

String LoadResString(const ResString& res) {
  String text;
  if (!TheRegistry().Find(res.id, text)) text = res.text;
  return text;
}

void ReplaceResourceStrings(std::span<const ResStringText> texts) { TheRegistry().Replace(texts); }

}  // namespace vcl
