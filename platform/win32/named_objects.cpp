/*
 * Keeps the process's directory of named kernel objects and holds the steps shared by creating and
 * opening them. A name loses its session prefix, is checked for length, and is then looked up by
 * acquire(), which joins a live object or calls the kind's maker. The directory holds objects
 * weakly, so handles decide how long they live; each object carries a registration whose
 * destructor removes its entry. Since that destructor takes the directory's lock, no last
 * reference may be dropped while the lock is held.
 */
#include "platform/win32/named_objects.h"

#include <vector>

#include "platform/win32/fault_seams.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/utf.h"

namespace vqwin {

NameRegistration::~NameRegistration() {
  // An id of 0 marks an object that was never entered, such as an unnamed one or one whose making
  // failed.
  if (id_ != 0) NamedObjects::instance().forget(*this);
}

NamedObjects& NamedObjects::instance() {
  static NamedObjects* namespace_ = new NamedObjects;  // never destroyed: objects may outlive statics
  return *namespace_;
}

// Takes off one prefix at most, matching case exactly: "Global\Local\x" becomes "Local\x".
// "Global\x", "Local\x" and "x" all end up as the same name.
std::u16string_view session_free_name(std::u16string_view name) {
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")}) {
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return name;
}

// Callers pass the name with its prefix already removed, so the prefix does not count towards the
// limit.
bool valid_object_name(std::u16string_view name) {
  if (name.size() > kMaxObjectName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

std::shared_ptr<KernelObject> NamedObjects::acquire(std::u16string_view name, const std::string& scope,
                                                    const std::string& other_scope, ObjectKind kind,
                                                    const Maker& make, bool& existed) {
  existed = false;
  // Declared before the lock so that references taken under it are dropped after it:
  // dropping the last one destroys the object, which leaves the namespace.
  std::vector<std::shared_ptr<KernelObject>> seen;
  // Declared before the lock for the same reason: an object turned down after it was made is
  // destroyed once the lock is free.
  std::shared_ptr<KernelObject> result;
  std::unique_lock lock(mutex_);

  Key own_key{std::u16string(name), scope};
  Key other_key{std::u16string(name), other_scope};
  // Both scopes are searched, so a name used by an in-process kind also clashes with a
  // cross-process one.
  for (const Key* key : {&own_key, &other_key}) {
    auto it = entries_.find(*key);
    if (it == entries_.end()) continue;
    auto live = it->second.object.lock();
    // The last reference is gone but the object's destructor has not removed the entry yet; the
    // name counts as free.
    if (!live) continue;
    seen.push_back(live);
    if (it->second.kind != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // Only an object in the caller's own scope can be joined; the other scope serves to detect a
    // clash of kinds.
    if (key == &own_key) result = live;
  }
  if (result) {
    existed = true;
    return result;
  }
  if (!make) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }

  // Runs under the lock, so two threads asking for the same new name cannot both make it. The
  // maker may set `existed` itself, as when another process already has the object.
  result = make(name, existed);
  if (!result) return nullptr;
  auto* named = dynamic_cast<NamedObject*>(result.get());
  if (!named) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  Entry entry{kind, result, next_id_++};
  // Overwrites an expired entry of the same name, if one is left. The new id keeps the old
  // object's late forget() from erasing this entry.
  entries_.insert_or_assign(own_key, entry);
  NameRegistration& registration = named->name_registration;
  registration.name_ = std::move(own_key.first);
  registration.scope_ = scope;
  // Set last, once the object is in the directory; from here on its destructor will take it out
  // again.
  registration.id_ = entry.id;
  return result;
}

void NamedObjects::forget(const NameRegistration& registration) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(Key{registration.name_, registration.scope_});
  // A later object may have taken the name once this one's last handle closed.
  if (it != entries_.end() && it->second.id == registration.id_) entries_.erase(it);
}

namespace {

// The scope of a kind's named objects and the other scope its names must not clash in.
std::pair<std::string, std::string> scopes(bool cross_process) {
  std::string table = SharedNamespace::table_name_for_current_root();
  return cross_process ? std::pair{std::move(table), std::string()} : std::pair{std::string(), std::move(table)};
}

}  // namespace

HANDLE create_named_object(const WCHAR* name, ObjectKind kind, bool cross_process,
                           const std::function<std::shared_ptr<KernelObject>()>& make_unnamed,
                           const NamedObjects::Maker& make_named) {
  std::u16string_view view = session_free_name(wide_view(name));
  if (!valid_object_name(view)) return nullptr;
  if (!view.empty() && seam_refuses(wide_view(name), view, kind, true)) return nullptr;
  bool existed = false;
  std::shared_ptr<KernelObject> object;
  // A null name, an empty one and a bare prefix all lead here; such an object is never entered in
  // the directory, so it cannot be joined.
  if (view.empty()) {
    object = make_unnamed();
  } else {
    auto [scope, other_scope] = scopes(cross_process);
    object = NamedObjects::instance().acquire(view, scope, other_scope, kind, make_named, existed);
    if (!object) return nullptr;
  }
  HANDLE handle = HandleTable::instance().insert(std::move(object));
  // Set after the insert, so nothing on the way can overwrite it. A failed insert keeps its own
  // error.
  if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Unlike creating, opening has no unnamed case: a null name is a bad parameter and an empty one is
// simply not found. On success the last error is not set here.
HANDLE open_named_object(const WCHAR* name, ObjectKind kind, bool cross_process, const NamedObjects::Maker& join) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string_view view = session_free_name(wide_view(name));
  if (!valid_object_name(view)) return nullptr;
  if (view.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (seam_refuses(wide_view(name), view, kind, false)) return nullptr;
  bool existed = false;
  auto [scope, other_scope] = scopes(cross_process);
  auto object = NamedObjects::instance().acquire(view, scope, other_scope, kind, join, existed);
  if (!object) return nullptr;
  return HandleTable::instance().insert(std::move(object));
}

}  // namespace vqwin
