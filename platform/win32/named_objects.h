// The process's namespace of named kernel objects.
//
// Owned by the sync group. It maps (name, scope) to the live object: scope "" holds
// the objects that stay in the process (named events); a cross-process table's name
// is the scope of this process's views of that table's objects (named semaphores), so
// views of different stand-in roots never meet. The namespace holds no reference: an
// object leaves it when its last handle closes (Windows' lifetime of named objects).
// Object names are case-sensitive, as on Windows.
//
// Rules shared by every named create and open:
//   - a null or empty name makes an unnamed object (create) or is refused (open);
//   - a name longer than kMaxObjectName units gives ERROR_FILENAME_EXCED_RANGE;
//   - a name that a live object of another kind uses gives ERROR_INVALID_HANDLE;
//   - "Global\X", "Local\X" and "X" name one object: the stand-in has one session.
// Thread-safe. Calls do not block beyond a short lock, except that `make` runs under
// it (so two threads creating one name get one object).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/kernel_object.h"

namespace vqwin {

constexpr size_t kMaxObjectName = MAX_PATH;

enum class ObjectKind { event, semaphore, mutex, mapping };

// An object's place in the namespace. The object holds it as a member (through
// NamedObject) and leaves the namespace when it is destroyed.
class NameRegistration {
 public:
  NameRegistration() = default;
  ~NameRegistration();
  NameRegistration(const NameRegistration&) = delete;
  NameRegistration& operator=(const NameRegistration&) = delete;

 private:
  friend class NamedObjects;
  std::u16string name_;
  std::string scope_;
  uint64_t id_ = 0;  // 0: not entered
};

// Base of every object kind that can carry a name.
class NamedObject {
 public:
  NameRegistration name_registration;

 protected:
  ~NamedObject() = default;
};

class NamedObjects {
 public:
  static NamedObjects& instance();

  // Makes a new object of the name; sets `existed` when it joined an object that lives
  // elsewhere (another process's). Returns null with the last error set on failure.
  using Maker = std::function<std::shared_ptr<KernelObject>(std::u16string_view name, bool& existed)>;

  // The live object of `kind` named `name` in `scope` (existed = true), else the one
  // `make` returns, entered under the name. Null with the last error set: the name is
  // taken in `scope` or in `other_scope` by another kind (ERROR_INVALID_HANDLE), or
  // `make` failed. A null `make` only opens: ERROR_FILE_NOT_FOUND when nothing lives
  // under the name. The object `make` returns must derive from NamedObject.
  // Named objects of one root share one namespace on Windows, so callers pass the
  // in-process scope and the current root's cross-process scope as the two scopes.
  std::shared_ptr<KernelObject> acquire(std::u16string_view name, const std::string& scope,
                                        const std::string& other_scope, ObjectKind kind, const Maker& make,
                                        bool& existed);

 private:
  friend class NameRegistration;
  struct Entry {
    ObjectKind kind;
    std::weak_ptr<KernelObject> object;
    uint64_t id;
  };
  using Key = std::pair<std::u16string, std::string>;

  void forget(const NameRegistration& registration);

  std::mutex mutex_;
  std::map<Key, Entry> entries_;  // guarded by mutex_
  uint64_t next_id_ = 1;          // guarded by mutex_
};

// The name without its "Global\" or "Local\" prefix.
std::u16string_view session_free_name(std::u16string_view name);

// Checks a create's name: false with ERROR_FILENAME_EXCED_RANGE when it is too long.
bool valid_object_name(std::u16string_view name);

// The steps every CreateXxxW and OpenXxxW of a named kind share. A kind's named objects
// live in the process (`cross_process` false: scope "") or are views of the current
// root's cross-process table (scope: that table's name); the other scope is checked
// for the name as well (see acquire).

// CreateXxxW: a null or empty name makes an unnamed object with `make_unnamed`; any
// other name joins the live object of `kind` or makes it with `make_named`. The object
// is entered in the handle table, and the last error is then ERROR_ALREADY_EXISTS when
// it existed, else 0. Null with the last error set on failure.
HANDLE create_named_object(const WCHAR* name, ObjectKind kind, bool cross_process,
                           const std::function<std::shared_ptr<KernelObject>()>& make_unnamed,
                           const NamedObjects::Maker& make_named);

// OpenXxxW: a new handle to the live object of `kind` named `name`; `join` (null for
// kinds that stay in the process) reaches one that only other processes hold. Leaves
// the last error alone on success; null with ERROR_INVALID_PARAMETER for a null name,
// ERROR_FILE_NOT_FOUND for an empty or unknown one, or the errors of acquire.
HANDLE open_named_object(const WCHAR* name, ObjectKind kind, bool cross_process, const NamedObjects::Maker& join);

}  // namespace vqwin
