/*
 * Serves registry calls on the ODBC keys from ini files and passes the other keys to the wrapped
 * store. A call folds the full path, route_of turns it into a place, and the method then asks the
 * store, answers from fixed names or reads the file. A handle is just hive, id and path, so its
 * section is looked up anew on each use. Writes take the file's write lock, confirm the section
 * under it and send their changes in one call. A per-thread transaction depth makes file writes
 * fail inside transact().
 */
#include "platform/win32/odbc_ini_view.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// kStore means the wrapped store answers. kNone is a path below SOFTWARE\ODBC that names neither a
// served file nor a section of one; it is never passed on to the store.
enum class Place { kStore, kSoftware, kOdbc, kFile, kSection, kNone };
// The order counts: slot_of adds the value to 2, so the three files take slots 2, 3 and 4.
enum class File { kSystem, kUser, kDrivers };

constexpr std::u16string_view kSoftwareName = u"SOFTWARE";
constexpr std::u16string_view kOdbcPath = u"SOFTWARE\\ODBC";

// Reserved ids: one block per hive, one slot per place.
constexpr KeyId kViewIds = -(KeyId{1} << 40);
// Slots 0 to 4 are in use. The number must stay above the highest slot, or the id blocks of two
// hives would overlap.
constexpr int kSlots = 8;
// Ids grow downwards from kViewIds: a hive of value 1 with slot 2 gives kViewIds - 10.
KeyId view_id(Hive hive, int slot) { return kViewIds - static_cast<KeyId>(hive) * kSlots - slot; }
// The lower bound is exclusive: the last slot of the last hive is kViewIds - kHiveCount * 8 + 1,
// still inside.
bool is_view_id(KeyId id) { return id <= kViewIds && id > kViewIds - kHiveCount * kSlots; }

struct Route {
  Place place = Place::kStore;
  File file = File::kSystem;
  std::u16string_view section;  // kSection: as asked (the path's folded form for a handle)
};

// Which place a full folded path names; `last` is the last name as the caller spelled
// it (for a section being made). The route's section views one of them.
Route route_of(Hive hive, std::u16string_view path, std::u16string_view last) {
  // The default place is kStore, so each early return before the ODBC prefix has matched hands the
  // key to the store.
  Route r;
  if (hive == Hive::kClassesRoot) return r;
  if (path == kSoftwareName) {
    r.place = Place::kSoftware;
    return r;
  }
  if (path.substr(0, kOdbcPath.size()) != kOdbcPath) return r;
  if (path.size() == kOdbcPath.size()) {
    r.place = Place::kOdbc;
    return r;
  }
  // A sibling such as SOFTWARE\ODBCX shares the prefix but belongs to the store. The index is in
  // range, because a path of exactly the prefix's length has returned above.
  if (path[kOdbcPath.size()] != u'\\') return r;
  std::u16string_view rest = path.substr(kOdbcPath.size() + 1);
  size_t cut = rest.find(u'\\');
  std::u16string_view file = rest.substr(0, cut);
  // From here the path lies below SOFTWARE\ODBC, so a name that matches nothing ends as kNone and
  // not as kStore.
  r.place = Place::kNone;
  if (file == u"ODBC.INI") {
    r.file = hive == Hive::kLocalMachine ? File::kSystem : File::kUser;
  } else if (file == u"ODBCINST.INI" && hive == Hive::kLocalMachine) {
    r.file = File::kDrivers;
  } else {
    return r;
  }
  if (cut == std::u16string_view::npos) {
    r.place = Place::kFile;
    return r;
  }
  std::u16string_view section = rest.substr(cut + 1);
  // Sections have no subkeys, so a further backslash leaves the place at kNone.
  if (section.find(u'\\') != std::u16string_view::npos) return r;
  r.place = Place::kSection;
  // The caller's spelling is kept so that a new section is written as "Sales" and not in its
  // folded form "SALES". A handle has no spelling left and uses the path.
  r.section = last.empty() ? section : last;
  return r;
}

// The section views key.path, so the key must outlive the route.
Route route_of(const KeyRef& key) { return route_of(key.hive, key.path, {}); }

// A file and its sections share one slot, so two section handles of a file have equal ids and
// differ in their path alone.
int slot_of(const Route& r) {
  switch (r.place) {
    case Place::kSoftware:
      return 0;
    case Place::kOdbc:
      return 1;
    default:
      return 2 + static_cast<int>(r.file);
  }
}

std::string file_path(File f) {
  switch (f) {
    case File::kSystem:
      return OdbcIniPaths::current_system();
    case File::kUser:
      return OdbcIniPaths::current_user();
    case File::kDrivers:
      return OdbcIniPaths::current_drivers();
  }
  return {};
}

// Maps an errno from the locking and writing calls. Codes not listed, such as ENOSPC or EIO,
// become ERROR_WRITE_FAULT, even when the failing step was the read under the lock.
LSTATUS status_of(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_WRITE_FAULT;
  }
}

// For reads without the lock: a failure other than a denied permission is ERROR_READ_FAULT, where
// status_of would report a write fault.
LSTATUS read_file(File f, std::shared_ptr<const OdbcIniData>& out) {
  int e = read_odbc_ini(file_path(f), out);
  if (e == 0) return ERROR_SUCCESS;
  return e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
}

// A negative size yields 0 instead of a time. Otherwise the nanoseconds are split, so 1500000000
// becomes 1 second and 500000000 nanoseconds.
uint64_t ticks_of_file(const OdbcIniData& data) {
  if (data.identity.size < 0) return 0;
  timespec ts{static_cast<time_t>(data.identity.mtime_ns / 1000000000),
              static_cast<long>(data.identity.mtime_ns % 1000000000)};
  return ticks_of(filetime_of(ts));
}

std::u16string folded_utf16(const std::string& name) { return fold_name(to_utf16(name)); }

// The sections once each (the first of a name), in folded-name order.
std::vector<const OdbcIniSection*> sorted_sections(const OdbcIniData& data) {
  std::vector<std::pair<std::u16string, const OdbcIniSection*>> all;
  for (const auto& s : data.sections) all.emplace_back(folded_utf16(s.name), &s);
  // The sort must be stable: sections of equal folded name stay in file order, so unique keeps the
  // first. Sections b, A, a come out as A, b.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  all.erase(std::unique(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            all.end());
  std::vector<const OdbcIniSection*> out;
  for (auto& e : all) out.push_back(e.second);
  return out;
}

// A section's keys once each (the first of a name), in file order.
std::vector<const OdbcIniEntry*> unique_entries(const OdbcIniSection& s) {
  std::vector<const OdbcIniEntry*> out;
  for (const auto& e : s.entries) {
    // Compares addresses, not text: find returns the first entry's value, so a later entry with
    // the same key has another address and is left out, even if its value is equal.
    if (s.find(e.key) == &e.value) out.push_back(&e);
  }
  return out;
}

// A text's UTF-8 form, none for an unpaired surrogate. Names and values are mostly
// ASCII, which needs no general encoder.
std::optional<std::string> utf8_of(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // The first unit outside ASCII drops the partly filled buffer and encodes the whole text from
    // its start.
    if (text[i] >= 0x80) return to_utf8(text);
    out[i] = static_cast<char>(text[i]);
  }
  return out;
}

// A value's REG_SZ form, its UTF-16 text and terminator, copied to `data` when it fits
// in `capacity`; `size` gets its bytes. ASCII, the usual value, widens unit by unit.
void copy_reg_sz(const std::string& value, BYTE* data, DWORD capacity, DWORD& size) {
  bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::u16string wide = ascii ? std::u16string() : to_utf16(value);
  size_t units = ascii ? value.size() : wide.size();
  // Set before the capacity test, so the caller learns the needed bytes even when nothing is
  // copied. "abc" needs (3 + 1) * 2 = 8.
  size = static_cast<DWORD>((units + 1) * 2);
  if (!data || size > capacity) return;
  if (ascii) {
    for (size_t i = 0; i < units; ++i) {
      // Low byte first, as UTF-16 is laid out on a little-endian machine.
      data[2 * i] = static_cast<BYTE>(value[i]);
      data[2 * i + 1] = 0;
    }
  } else {
    std::memcpy(data, wide.data(), units * 2);
  }
  data[size - 2] = data[size - 1] = 0;
}

// Two passes: the first has no buffer and just measures, the second fills a vector of exactly that
// size.
std::vector<BYTE> reg_sz(const std::string& value) {
  DWORD size = 0;
  copy_reg_sz(value, nullptr, 0, size);
  std::vector<BYTE> bytes(size);
  copy_reg_sz(value, bytes.data(), size, size);
  return bytes;
}

// The view's writes run outside the store's transactions: a body of one is refused them.
thread_local int transaction_depth = 0;

// A depth instead of a flag keeps writes refused after a nested transact() returns, until the
// outermost one ends. The count belongs to the thread, not to a store object, so other threads can
// still write files. Copying is deleted because a copy would count down twice.
struct TransactionScope {
  TransactionScope() { ++transaction_depth; }
  ~TransactionScope() { --transaction_depth; }
  TransactionScope(const TransactionScope&) = delete;
  TransactionScope& operator=(const TransactionScope&) = delete;
};

// The section of a handle inside the file held under the write lock.
LSTATUS locked_section(OdbcIniWriteLock& lock, const Route& r, std::string& spelled) {
  // Callers need not test the lock themselves: a failed lock is reported here, before the file is
  // read.
  if (lock.error()) return status_of(lock.error());
  std::shared_ptr<const OdbcIniData> data;
  if (int e = lock.read(data)) return status_of(e);
  std::optional<std::string> name = utf8_of(r.section);
  const OdbcIniSection* s = name ? data->find(*name) : nullptr;
  // Needed before a write: a change to an absent section would make it, so a stale handle could
  // bring a deleted section back.
  if (!s) return ERROR_KEY_DELETED;
  // Hands back the file's own spelling, since the handle's path holds the folded one.
  spelled = s->name;
  return ERROR_SUCCESS;
}

// A change is section, key, value. With the value left out it deletes the key, with the key left
// out too it deletes the section; an empty string is a value and sets the key.
LSTATUS write_locked(OdbcIniWriteLock& lock, std::vector<OdbcIniChange> changes) {
  return status_of(lock.write(changes));
}

// The full folded path reached from `base` through `names`.
std::u16string full_path(const KeyRef& base, std::span<const std::u16string_view> names) {
  // The base path must already be folded. SOFTWARE with the names "Odbc" and "odbc.ini" gives
  // SOFTWARE\ODBC\ODBC.INI, the form route_of compares.
  std::u16string path = base.path;
  for (auto n : names) {
    if (!path.empty()) path += u'\\';
    append_folded(path, n);
  }
  return path;
}

// A view base is only ever SOFTWARE when the place is the store's: the names below it
// from the hive's root, as the caller spelled them.
std::vector<std::u16string_view> from_root(std::span<const std::u16string_view> names) {
  // The names "Tools", "X" below a SOFTWARE view key become SOFTWARE, Tools, X. The result holds
  // views, so the caller's names must outlive it.
  std::vector<std::u16string_view> all{kSoftwareName};
  all.insert(all.end(), names.begin(), names.end());
  return all;
}

// SOFTWARE as the store has it, when it has it.
bool stored_software(RegistryStore& store, Hive hive, KeyRef& out) {
  // Any failure of the store, not just a missing key, counts as having no SOFTWARE.
  std::u16string_view name = kSoftwareName;
  return store.open_key(RegistryStore::root(hive), std::span(&name, 1), out) == ERROR_SUCCESS;
}

// Whether a stored SOFTWARE key also holds a (hidden) ODBC subkey.
bool has_stored_odbc(RegistryStore& store, const KeyRef& software) {
  std::u16string_view name = u"ODBC";
  KeyRef odbc;
  return store.open_key(software, std::span(&name, 1), odbc) == ERROR_SUCCESS;
}

}  // namespace

LSTATUS OdbcIniRegistryStore::open_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out) {
  if (!is_view_id(base.id) && (base.hive == Hive::kClassesRoot || (base.path.empty() && names.empty()))) {
    return store_->open_key(base, names, out);
  }
  std::u16string path = full_path(base, names);
  Route r = route_of(base.hive, path, names.empty() ? std::u16string_view() : names.back());
  if (r.place == Place::kStore) {
    if (!is_view_id(base.id)) return store_->open_key(base, names, out);
    // The store does not know a view id, so the search starts again at the hive's root.
    return store_->open_key(RegistryStore::root(base.hive), from_root(names), out);
  }
  // A stored base must still be there.
  if (!is_view_id(base.id) && !RegistryStore::is_root(base)) {
    KeyRef same;
    if (LSTATUS e = store_->open_key(base, {}, same)) return e;
  }
  if (r.place == Place::kSoftware) {
    // A stored key is preferred, so its handle carries the store's id. A view handle given out
    // earlier keeps its id when SOFTWARE is stored later; the other methods therefore look for the
    // stored key on each call.
    if (stored_software(*store_, base.hive, out)) return ERROR_SUCCESS;
    out = KeyRef{base.hive, view_id(base.hive, slot_of(r)), std::move(path)};
    return ERROR_SUCCESS;
  }
  if (r.place == Place::kNone) return ERROR_FILE_NOT_FOUND;
  if (r.place == Place::kSection) {
    // Only a section is checked against the file. SOFTWARE\ODBC and the file keys open without a
    // read, so an unreadable file shows up at a later call.
    std::shared_ptr<const OdbcIniData> data;
    if (LSTATUS e = read_file(r.file, data)) return e;
    std::optional<std::string> name = utf8_of(r.section);
    if (!name || !data->find(*name)) return ERROR_FILE_NOT_FOUND;
  }
  // With no names, r.section views path, so it must not be used once path has been moved.
  out = KeyRef{base.hive, view_id(base.hive, slot_of(r)), std::move(path)};
  return ERROR_SUCCESS;
}

LSTATUS OdbcIniRegistryStore::create_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out,
                                         bool& created) {
  created = false;
  if (!is_view_id(base.id) && base.hive == Hive::kClassesRoot) return store_->create_key(base, names, out, created);
  std::u16string path = full_path(base, names);
  Route r = route_of(base.hive, path, names.empty() ? std::u16string_view() : names.back());
  if (r.place == Place::kStore) {
    if (!is_view_id(base.id)) return store_->create_key(base, names, out, created);
    return store_->create_key(RegistryStore::root(base.hive), from_root(names), out, created);
  }
  // Always present, so creating it is opening it, with created left false. It stands before the
  // transaction test and so works inside a transaction too.
  if (r.place == Place::kSoftware) return open_key(base, names, out);
  // Inside a transaction this refuses even SOFTWARE\ODBC and the file keys, which the next line
  // would merely open.
  if (transaction_depth > 0 || r.place == Place::kNone) return ERROR_ACCESS_DENIED;
  if (r.place != Place::kSection) return open_key(base, names, out);
  if (!is_view_id(base.id) && !RegistryStore::is_root(base)) {
    KeyRef same;
    if (LSTATUS e = store_->open_key(base, {}, same)) return e;
  }
  std::optional<std::string> name = utf8_of(r.section);
  // Checked before the lock is taken, so a bad name never waits for another writer. The false is
  // for a section name; set_value passes true for a key name.
  if (!name || !odbc_ini_name_ok(*name, false)) return ERROR_INVALID_PARAMETER;
  // Held until return, so the lookup and the write are one step: of two callers making the same
  // section, one gets created as true.
  OdbcIniWriteLock lock(file_path(r.file));
  if (lock.error()) return status_of(lock.error());
  std::shared_ptr<const OdbcIniData> data;
  if (int e = lock.read(data)) return status_of(e);
  // A section already there is a success with created false, and the file is left as it is.
  if (!data->find(*name)) {
    // The format has no empty section of its own: one key made and deleted leaves it.
    if (LSTATUS e = write_locked(lock, {{*name, std::string("x"), std::string()}, {*name, std::string("x"), {}}})) {
      return e;
    }
    created = true;
  }
  out = KeyRef{base.hive, view_id(base.hive, slot_of(r)), std::move(path)};
  return ERROR_SUCCESS;
}

LSTATUS OdbcIniRegistryStore::delete_key(const KeyRef& key) {
  Route r = route_of(key);
  // A stored SOFTWARE can be deleted; opening it afterwards gives the view key. A view SOFTWARE
  // falls through and is refused, as are SOFTWARE\ODBC and the file keys.
  if (r.place == Place::kStore || (r.place == Place::kSoftware && !is_view_id(key.id))) return store_->delete_key(key);
  if (r.place != Place::kSection || transaction_depth > 0) return ERROR_ACCESS_DENIED;
  OdbcIniWriteLock lock(file_path(r.file));
  std::string spelled;
  if (LSTATUS e = locked_section(lock, r, spelled)) return e;
  return write_locked(lock, {{spelled, {}, {}}});
}

LSTATUS OdbcIniRegistryStore::delete_tree(const KeyRef& key, bool keep_key) {
  Route r = route_of(key);
  if (r.place == Place::kStore || (r.place == Place::kSoftware && !is_view_id(key.id))) {
    return store_->delete_tree(key, keep_key);
  }
  if (r.place == Place::kSoftware) {
    KeyRef stored;
    if (stored_software(*store_, key.hive, stored)) return store_->delete_tree(stored, keep_key);
    // With nothing stored there is nothing to clear, so keeping the key succeeds, while removing
    // an always-present key is refused.
    return keep_key ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  if (r.place != Place::kSection || transaction_depth > 0) return ERROR_ACCESS_DENIED;
  OdbcIniWriteLock lock(file_path(r.file));
  std::string spelled;
  if (LSTATUS e = locked_section(lock, r, spelled)) return e;
  // The deletion must come first. With keep_key the two changes added below then remake the
  // section empty, as create_key does, within the same write.
  std::vector<OdbcIniChange> changes = {{spelled, {}, {}}};
  if (keep_key) {
    changes.push_back({spelled, std::string("x"), std::string()});
    changes.push_back({spelled, std::string("x"), {}});
  }
  return write_locked(lock, std::move(changes));
}

LSTATUS OdbcIniRegistryStore::query_value(const KeyRef& key, std::u16string_view name, DWORD* type, BYTE* data,
                                          DWORD capacity, DWORD& size) {
  Route r = route_of(key);
  if (r.place == Place::kStore || (r.place == Place::kSoftware && !is_view_id(key.id))) {
    return store_->query_value(key, name, type, data, capacity, size);
  }
  if (r.place == Place::kSoftware) {
    KeyRef stored;
    if (stored_software(*store_, key.hive, stored)) return store_->query_value(stored, name, type, data, capacity, size);
    return ERROR_FILE_NOT_FOUND;
  }
  // SOFTWARE\ODBC and the file keys have subkeys but no values.
  if (r.place != Place::kSection) return ERROR_FILE_NOT_FOUND;
  std::shared_ptr<const OdbcIniData> file;
  if (LSTATUS e = read_file(r.file, file)) return e;
  std::optional<std::string> section = utf8_of(r.section);
  const OdbcIniSection* s = section ? file->find(*section) : nullptr;
  if (!s) return ERROR_KEY_DELETED;
  std::optional<std::string> key_name = utf8_of(name);
  const std::string* value = key_name ? s->find(*key_name) : nullptr;
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type) *type = REG_SZ;
  // The result is success even if the buffer is too small; the caller has to compare size with
  // capacity.
  copy_reg_sz(*value, data, capacity, size);
  return ERROR_SUCCESS;
}

LSTATUS OdbcIniRegistryStore::set_value(const KeyRef& key, std::u16string_view name, DWORD type, const BYTE* data,
                                        DWORD size) {
  Route r = route_of(key);
  if (r.place == Place::kStore || (r.place == Place::kSoftware && !is_view_id(key.id))) {
    return store_->set_value(key, name, type, data, size);
  }
  if (r.place == Place::kSoftware) {
    // The first write makes the always-present key in the store.
    KeyRef stored;
    bool made = false;
    std::u16string_view n = kSoftwareName;
    // This is the store's own write, so it comes before the transaction test and may run inside a
    // transaction.
    if (LSTATUS e = store_->create_key(RegistryStore::root(key.hive), std::span(&n, 1), stored, made)) return e;
    return store_->set_value(stored, name, type, data, size);
  }
  if (r.place != Place::kSection || transaction_depth > 0) return ERROR_ACCESS_DENIED;
  // An entry holds no type and reads back as REG_SZ, so another type could not be kept.
  if (type != REG_SZ) return ERROR_INVALID_PARAMETER;
  // Halving drops an odd last byte. A size of 0 or 1 gives an empty text, and data is then not
  // touched.
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  // Without a terminator find returns npos, the largest size, and min keeps the whole text. The 12
  // bytes of "ab", 0, "cd", 0 are 6 units, cut to 2.
  text.resize(std::min(text.size(), text.find(u'\0')));  // a REG_SZ reader stops there
  std::optional<std::string> key_name = utf8_of(name);
  std::optional<std::string> value = utf8_of(text);
  // The limit is on key and value together, counted in UTF-8 bytes, not in UTF-16 units.
  if (!key_name || !value || !odbc_ini_name_ok(*key_name, true) || !odbc_ini_value_ok(*value) ||
      key_name->size() + value->size() > kOdbcIniMaxEntry) {
    return ERROR_INVALID_PARAMETER;
  }
  OdbcIniWriteLock lock(file_path(r.file));
  std::string spelled;
  if (LSTATUS e = locked_section(lock, r, spelled)) return e;
  return write_locked(lock, {{spelled, std::move(*key_name), std::move(*value)}});
}

LSTATUS OdbcIniRegistryStore::delete_value(const KeyRef& key, std::u16string_view name) {
  Route r = route_of(key);
  if (r.place == Place::kStore || (r.place == Place::kSoftware && !is_view_id(key.id))) {
    return store_->delete_value(key, name);
  }
  if (r.place == Place::kSoftware) {
    KeyRef stored;
    if (stored_software(*store_, key.hive, stored)) return store_->delete_value(stored, name);
    return ERROR_FILE_NOT_FOUND;
  }
  if (r.place != Place::kSection) return ERROR_FILE_NOT_FOUND;
  // Tested after the place, so a key that has no values answers ERROR_FILE_NOT_FOUND even inside a
  // transaction.
  if (transaction_depth > 0) return ERROR_ACCESS_DENIED;
  OdbcIniWriteLock lock(file_path(r.file));
  std::string spelled;
  if (LSTATUS e = locked_section(lock, r, spelled)) return e;
  std::shared_ptr<const OdbcIniData> data;
  // Read again because locked_section returns just the spelling. The lock is still held, so the
  // lookup and the deletion below see no other writer between them.
  if (int e = lock.read(data)) return status_of(e);
  std::optional<std::string> key_name = utf8_of(name);
  const OdbcIniSection* s = data->find(spelled);
  // A missing value is reported here and nothing is written.
  if (!key_name || !s || !s->find(*key_name)) return ERROR_FILE_NOT_FOUND;
  return write_locked(lock, {{spelled, std::move(*key_name), {}}});
}

LSTATUS OdbcIniRegistryStore::enum_key(const KeyRef& key, DWORD index, std::u16string& name, uint64_t& last_write) {
  Route r = route_of(key);
  // Unlike in the value methods, a stored SOFTWARE does not go straight to the store, because its
  // ODBC subkey has to be hidden.
  if (r.place == Place::kStore) return store_->enum_key(key, index, name, last_write);
  if (r.place == Place::kSoftware) {
    KeyRef stored = key;
    if (is_view_id(key.id) && !stored_software(*store_, key.hive, stored)) return ERROR_NO_MORE_ITEMS;
    LSTATUS e = store_->enum_key(stored, index, name, last_write);
    // Subkeys come in folded order: a stored ODBC (hidden) sits before any name not below it.
    if (e == ERROR_SUCCESS && fold_name(name) >= std::u16string_view(u"ODBC") && has_stored_odbc(*store_, stored)) {
      // With Alpha, ODBC, Zeta stored, index 0 gives Alpha, 1 skips to Zeta, and 2 finds Zeta but
      // then asks for 3 and ends. The name may be filled by the first call, so it counts only on
      // success.
      e = store_->enum_key(stored, index + 1, name, last_write);
    }
    return e;
  }
  if (r.place == Place::kOdbc) {
    static const std::u16string kFiles[] = {u"ODBC.INI", u"ODBCINST.INI"};
    DWORD count = key.hive == Hive::kLocalMachine ? 2 : 1;
    if (index >= count) return ERROR_NO_MORE_ITEMS;
    std::shared_ptr<const OdbcIniData> data;
    // Index 1 passes the count test on the machine hive alone, so kDrivers is not reached for a
    // user.
    File f = index == 1 ? File::kDrivers : key.hive == Hive::kLocalMachine ? File::kSystem : File::kUser;
    if (LSTATUS e = read_file(f, data)) return e;
    name = kFiles[index];
    last_write = ticks_of_file(*data);
    return ERROR_SUCCESS;
  }
  // Neither open_key nor create_key gives out a handle for such a path.
  if (r.place == Place::kNone) return ERROR_KEY_DELETED;
  std::shared_ptr<const OdbcIniData> data;
  if (LSTATUS e = read_file(r.file, data)) return e;
  if (r.place == Place::kSection) {
    std::optional<std::string> section = utf8_of(r.section);
    // A section has no subkeys, so the end comes at any index, but a section that is gone is told
    // apart.
    return section && data->find(*section) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
  }
  // The file is read and sorted on every call, so an index means a position in the file as it is
  // now; a section added or removed between calls shifts the later ones.
  auto sections = sorted_sections(*data);
  if (index >= sections.size()) return ERROR_NO_MORE_ITEMS;
  name = to_utf16(sections[index]->name);
  last_write = ticks_of_file(*data);
  return ERROR_SUCCESS;
}

LSTATUS OdbcIniRegistryStore::enum_value(const KeyRef& key, DWORD index, std::u16string& name, DWORD& type,
                                         std::vector<BYTE>& data) {
  Route r = route_of(key);
  if (r.place == Place::kStore || (r.place == Place::kSoftware && !is_view_id(key.id))) {
    return store_->enum_value(key, index, name, type, data);
  }
  if (r.place == Place::kSoftware) {
    KeyRef stored;
    if (stored_software(*store_, key.hive, stored)) return store_->enum_value(stored, index, name, type, data);
    return ERROR_NO_MORE_ITEMS;
  }
  if (r.place != Place::kSection) return r.place == Place::kNone ? ERROR_KEY_DELETED : ERROR_NO_MORE_ITEMS;
  std::shared_ptr<const OdbcIniData> file;
  if (LSTATUS e = read_file(r.file, file)) return e;
  std::optional<std::string> section = utf8_of(r.section);
  const OdbcIniSection* s = section ? file->find(*section) : nullptr;
  if (!s) return ERROR_KEY_DELETED;
  // Indexes count distinct keys: entries a=1, A=2, b=3 give a at 0 and b at 1, if find matches a
  // and A.
  auto entries = unique_entries(*s);
  if (index >= entries.size()) return ERROR_NO_MORE_ITEMS;
  name = to_utf16(entries[index]->key);
  type = REG_SZ;
  data = reg_sz(entries[index]->value);
  return ERROR_SUCCESS;
}

LSTATUS OdbcIniRegistryStore::key_info(const KeyRef& key, KeyInfo& info) {
  Route r = route_of(key);
  if (r.place == Place::kStore) return store_->key_info(key, info);
  // Cleared before the view's answers, so a SOFTWARE that is not stored reports no subkeys and no
  // values.
  info = KeyInfo{};
  if (r.place == Place::kSoftware) {
    KeyRef stored = key;
    if (is_view_id(key.id) && !stored_software(*store_, key.hive, stored)) return ERROR_SUCCESS;
    LSTATUS e = store_->key_info(stored, info);
    // Keeps the count equal to what enum_key lists, which skips the hidden ODBC.
    if (e == ERROR_SUCCESS && has_stored_odbc(*store_, stored)) --info.subkeys;
    return e;
  }
  if (r.place == Place::kOdbc) {
    info.subkeys = key.hive == Hive::kLocalMachine ? 2 : 1;
    // The lengths of "ODBCINST.INI" and "ODBC.INI", without a terminator.
    info.max_subkey_name = key.hive == Hive::kLocalMachine ? 12 : 8;
    return ERROR_SUCCESS;
  }
  if (r.place == Place::kNone) return ERROR_KEY_DELETED;
  std::shared_ptr<const OdbcIniData> data;
  if (LSTATUS e = read_file(r.file, data)) return e;
  info.last_write = ticks_of_file(*data);
  if (r.place == Place::kFile) {
    // The same list enum_key walks, so repeated names count once in both.
    auto sections = sorted_sections(*data);
    info.subkeys = static_cast<DWORD>(sections.size());
    for (auto* s : sections) {
      // Measured after conversion, since the length is in UTF-16 units: a two-byte UTF-8 letter
      // counts as 1.
      info.max_subkey_name = std::max(info.max_subkey_name, static_cast<DWORD>(to_utf16(s->name).size()));
    }
    return ERROR_SUCCESS;
  }
  std::optional<std::string> section = utf8_of(r.section);
  const OdbcIniSection* s = section ? data->find(*section) : nullptr;
  if (!s) return ERROR_KEY_DELETED;
  for (auto* e : unique_entries(*s)) {
    ++info.values;
    info.max_value_name = std::max(info.max_value_name, static_cast<DWORD>(to_utf16(e->key).size()));
    // In bytes with the terminator, unlike the name length above: "abc" counts as 8.
    info.max_value_data = std::max(info.max_value_data, static_cast<DWORD>(reg_sz(e->value).size()));
  }
  return ERROR_SUCCESS;
}

LSTATUS OdbcIniRegistryStore::transact(const std::function<LSTATUS()>& body) {
  // Must live across the store's call, since the body runs inside it. File reads and the store's
  // own writes still work there.
  TransactionScope scope;
  return store_->transact(body);
}

}  // namespace vqwin
