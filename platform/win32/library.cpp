#include "platform/win32/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/api_barrier.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vqwin {

namespace {

// One module the stand-in has a reference of its own to.
struct Module {
  void* dl = nullptr;  // our dlopen reference
  std::string path;    // host path as loaded
  long loads = 0;      // LoadLibrary's count, Windows' reference count
  // Never closed: the stand-in itself, the main program and modules that were only
  // looked up (GetModuleHandleW), which someone else loaded.
  bool pinned = false;

  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  // Runs outside the table's lock: dlclose runs destructors that may call back here.
  ~Module() {
    if (dl) dlclose(dl);
  }
};

// Modules by load address. The lock is never held across a dl* call that can load,
// unload or look up, since those take the loader's own lock and a module constructor
// running under it may call into this file (lock order inversion otherwise).
struct ModuleTable {
  std::mutex mutex;
  std::map<uintptr_t, std::shared_ptr<Module>> modules;  // guarded by mutex
};

ModuleTable& table() {
  static ModuleTable* t = new ModuleTable;  // never destroyed: modules unload during exit
  return *t;
}

struct LoadedObject {
  uintptr_t base;
  std::string path;
};

std::string absolute(const char* path) {
  if (path[0] == '/') return path;
  char resolved[PATH_MAX];
  return realpath(path, resolved) ? std::string(resolved) : std::string();
}

struct IterateState {
  std::vector<LoadedObject>* out;
  bool first = true;
  bool failed = false;
};

int collect_object(dl_phdr_info* info, size_t, void* data) {
  auto* state = static_cast<IterateState*>(data);
  bool is_main = state->first;
  state->first = false;
  try {
    uintptr_t low = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < low) low = info->dlpi_phdr[i].p_vaddr;
    }
    if (low == UINTPTR_MAX) return 0;
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t base = (info->dlpi_addr + low) & ~(page - 1);
    std::string path;
    if (is_main) {
      path = main_program_path();
    } else if (info->dlpi_name && std::strchr(info->dlpi_name, '/')) {
      path = absolute(info->dlpi_name);
    }
    if (!path.empty()) state->out->push_back({base, std::move(path)});  // skips the vDSO
    return 0;
  } catch (...) {
    state->failed = true;  // no exception may unwind through the C loader
    return 1;
  }
}

// The modules mapped right now, the main program first.
std::vector<LoadedObject> loaded_objects() {
  std::vector<LoadedObject> out;
  IterateState state{&out};
  dl_iterate_phdr(collect_object, &state);
  if (state.failed) throw std::bad_alloc();
  return out;
}

uintptr_t base_of_address(const void* address) {
  Dl_info info{};
  return address && dladdr(address, &info) ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
}

uintptr_t base_of_handle(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  return base_of_address(map->l_ld);
}

std::string path_of_handle(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !map->l_name[0]) return main_program_path();
  return absolute(map->l_name);
}

std::string path_of_base(uintptr_t base) {
  for (auto& object : loaded_objects()) {
    if (object.base == base) return object.path;
  }
  return {};
}

// Cached without a function-local static: its guard would be held across a dl* call,
// and a module constructor that calls in here under the loader's lock would wait for
// the guard while the guard's holder waits for the loader's lock.
uintptr_t main_base() {
  static std::atomic<uintptr_t> cached{0};
  uintptr_t base = cached.load(std::memory_order_acquire);
  if (base == 0) {
    base = base_of_handle(dlopen(nullptr, RTLD_NOW));
    cached.store(base, std::memory_order_release);
  }
  return base;
}

// The table entry of a mapped module, made (pinned, with a reference that does not
// load anything) when the module is mapped but not yet in the table. Null when `base`
// is no module's address.
std::shared_ptr<Module> entry_for(uintptr_t base) {
  ModuleTable& t = table();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.modules.find(base);
    if (it != t.modules.end()) return it->second;
  }
  std::string path = path_of_base(base);
  if (path.empty()) return nullptr;
  auto fresh = std::make_shared<Module>();
  fresh->dl = base == main_base() ? dlopen(nullptr, RTLD_NOW) : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!fresh->dl || base_of_handle(fresh->dl) != base) return nullptr;  // unloaded meanwhile
  fresh->path = std::move(path);
  fresh->pinned = true;
  std::lock_guard lock(t.mutex);
  auto [it, inserted] = t.modules.emplace(base, fresh);
  return it->second;  // a module entered meanwhile wins; ours is closed outside the lock
}

uintptr_t self_base() {
  static std::atomic<uintptr_t> cached{0};  // not a guarded static: see main_base
  uintptr_t base = cached.load(std::memory_order_acquire);
  if (base == 0) {
    base = base_of_address(reinterpret_cast<const void*>(&LoadLibraryW));
    cached.store(base, std::memory_order_release);
  }
  return base;
}

std::shared_ptr<Module> entry_for(HMODULE module) {
  return entry_for(module ? reinterpret_cast<uintptr_t>(module) : main_base());
}

// "kernel32.dll" and "advapi32.dll" without a folder, any case, with or without suffix.
bool names_self(std::u16string_view name) {
  for (std::u16string_view self : {u"kernel32", u"advapi32"}) {
    if (iequals_ascii(name, self)) return true;
    if (name.size() == self.size() + 4 && iequals_ascii(name.substr(0, self.size()), self) &&
        iends_with_ascii(name, u".dll")) {
      return true;
    }
  }
  return false;
}

size_t folder_end(std::u16string_view name) {
  size_t sep = name.find_last_of(u"\\/");
  if (sep != std::u16string_view::npos) return sep + 1;
  if (name.size() >= 2 && name[1] == u':') return 2;  // "C:x.dll", relative to that drive
  return 0;
}

// The file names tried for `file`: as given, then the Linux library name.
std::vector<std::u16string> candidate_names(std::u16string_view file, bool program) {
  std::vector<std::u16string> names{std::u16string(file)};
  if (iends_with_ascii(file, u".dll") && file.size() > 4) {
    names.push_back(u"lib" + std::u16string(file.substr(0, file.size() - 4)) + u".so");
  } else if (file.find(u'.') == std::u16string_view::npos) {
    names.push_back(u"lib" + std::u16string(file) + u".so");
  } else if (program && iends_with_ascii(file, u".exe") && file.size() > 4) {
    names.emplace_back(file.substr(0, file.size() - 4));
  }
  return names;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host path of `file` in host folder `folder`: the exact name, else the name
// matched without regard to case through the path mapping.
bool find_in_folder(const std::string& folder, std::u16string_view file, std::string& out) {
  auto utf8 = to_utf8(file);
  if (!utf8) return false;
  std::string exact = folder + (folder.ends_with('/') ? "" : "/") + *utf8;
  if (is_regular_file(exact)) {
    out = std::move(exact);
    return true;
  }
  std::u16string windows = windows_path(folder);
  if (!windows.ends_with(u'\\')) windows += u'\\';
  windows += file;
  std::string mapped;
  DWORD saved = GetLastError();
  bool ok = host_path(windows, mapped) && is_regular_file(mapped);
  SetLastError(saved);
  if (ok) out = std::move(mapped);
  return ok;
}

// Where `name` (with a folder) is, as a host path. False with the error to report.
bool find_with_folder(std::u16string_view name, std::string& out, DWORD& error) {
  size_t end = folder_end(name);
  std::u16string_view folder = name.substr(0, end);
  error = ERROR_MOD_NOT_FOUND;
  for (auto& file : candidate_names(name.substr(end), false)) {
    std::string mapped;
    DWORD saved = GetLastError();
    bool ok = host_path(std::u16string(folder) + file, mapped);
    DWORD why = GetLastError();
    SetLastError(saved);
    if (!ok) {
      // A name that cannot be a path keeps its own error; a missing folder is a
      // missing module, as Windows reports it.
      if (why == ERROR_INVALID_NAME || why == ERROR_FILENAME_EXCED_RANGE) error = why;
      continue;
    }
    if (is_regular_file(mapped)) {
      out = std::move(mapped);
      return true;
    }
  }
  return false;
}

bool is_elf_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  bool elf = read(fd, magic, 4) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
  close(fd);
  return elf;
}

// Why this thread's last load failed, for load_failure_reason().
thread_local std::string t_load_failure;

// Keeps the dynamic loader's own text of its last failure on this thread.
void keep_loader_reason() {
  const char* why = dlerror();
  t_load_failure = why ? why : "the dynamic loader gave no reason";
}

void* open_file(const std::string& path, DWORD& error) {
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    keep_loader_reason();
    // A file that is no library, else a library whose own dependencies are missing.
    error = is_elf_file(path) ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT;
  }
  return dl;
}

void* open_library(std::u16string_view name, const void* caller, DWORD flags, DWORD& error) {
  error = ERROR_MOD_NOT_FOUND;
  if (name.empty() || name.size() > kMaxFilePath) {
    if (!name.empty()) error = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  std::string path;
  if (folder_end(name) != 0) {
    if (!find_with_folder(name, path, error)) return nullptr;
    return open_file(path, error);
  }
  constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                 LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_USER_DIRS;
  bool chosen = (flags & kSearchFlags) != 0;
  bool app_dir = !chosen || (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  bool system = !chosen || (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  std::vector<std::string> folders;
  if (!chosen) {
    std::string caller_path = path_of_base(base_of_address(caller));
    if (!caller_path.empty()) folders.push_back(host_parent(caller_path));
  }
  if (app_dir) {
    std::string main_folder = main_program_path().empty() ? std::string() : host_parent(main_program_path());
    if (!main_folder.empty() && (folders.empty() || folders.front() != main_folder)) folders.push_back(main_folder);
  }
  auto names = candidate_names(name, false);
  for (auto& folder : folders) {
    for (auto& file : names) {
      if (find_in_folder(folder, file, path)) return open_file(path, error);
    }
  }
  if (system) {
    for (auto& file : names) {
      auto utf8 = to_utf8(file);
      if (!utf8) continue;
      if (void* dl = dlopen(utf8->c_str(), RTLD_NOW | RTLD_LOCAL)) return dl;
      keep_loader_reason();
    }
  }
  return nullptr;
}

HMODULE as_module(uintptr_t base) { return reinterpret_cast<HMODULE>(base); }

HMODULE load(LPCWSTR name, const void* caller, DWORD flags) {
  t_load_failure.clear();
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string_view view = wide_view(name);
  ModuleTable& t = table();
  if (names_self(view)) {
    auto self = entry_for(self_base());
    if (!self) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    std::lock_guard lock(t.mutex);
    ++self->loads;
    return as_module(self_base());
  }
  DWORD error;
  void* dl = open_library(view, caller, flags, error);
  if (!dl) {
    if (t_load_failure.empty()) {
      t_load_failure = error == ERROR_MOD_NOT_FOUND ? "no such library file" : "not a usable library name";
    }
    SetLastError(error);
    return nullptr;
  }
  auto fresh = std::make_shared<Module>();
  fresh->dl = dl;
  uintptr_t base = base_of_handle(dl);
  fresh->path = path_of_handle(dl);
  if (base == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::shared_ptr<Module> dropped;  // closed after the lock: it only lowers dlopen's count
  std::lock_guard lock(t.mutex);
  auto [it, inserted] = t.modules.emplace(base, fresh);
  if (!inserted) dropped = std::move(fresh);
  ++it->second->loads;
  return as_module(base);
}

// The loaded module that `name` (with or without a folder) names, or 0.
uintptr_t find_loaded(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxFilePath) return 0;
  auto objects = loaded_objects();
  if (folder_end(name) != 0) {
    std::string path;
    DWORD error;
    if (!find_with_folder(name, path, error)) return 0;
    char wanted[PATH_MAX];
    if (!realpath(path.c_str(), wanted)) return 0;
    for (auto& object : objects) {
      char actual[PATH_MAX];
      if (realpath(object.path.c_str(), actual) && std::strcmp(actual, wanted) == 0) return object.base;
    }
    return 0;
  }
  auto names = candidate_names(name, true);
  for (auto& object : objects) {
    std::u16string file = to_utf16(object.path.substr(object.path.rfind('/') + 1));
    for (auto& wanted : names) {
      if (iequals_ascii(file, wanted)) return object.base;
    }
  }
  return 0;
}

}  // namespace

const std::string& load_failure_reason() { return t_load_failure; }

const std::string& main_program_path() {
  static const std::string path = [] {
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : std::string();
  }();
  return path;
}

}  // namespace vqwin

using namespace vqwin;

// The caller's address is taken here, outside the barrier's lambda, whose own return
// address would point into this file.
HMODULE LoadLibraryW(LPCWSTR name) {
  const void* caller = __builtin_return_address(0);
  return api_barrier(HMODULE{}, [&] { return load(name, caller, 0); });
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  const void* caller = __builtin_return_address(0);
  return api_barrier(HMODULE{}, [&]() -> HMODULE {
    if (file) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return load(name, caller, flags);
  });
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  return api_barrier(FARPROC{}, [&]() -> FARPROC {
    auto entry = entry_for(module);
    if (!entry) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // Values below 64K are ordinals; these modules export by name only.
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    void* symbol = dlsym(entry->dl, name);
    uintptr_t base = module ? reinterpret_cast<uintptr_t>(module) : main_base();
    if (!symbol || base_of_address(symbol) != base) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
  });
}

BOOL FreeLibrary(HMODULE module) {
  return api_barrier(FALSE, [&]() -> BOOL {
    if (!module) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    auto base = reinterpret_cast<uintptr_t>(module);
    auto entry = entry_for(base);
    if (!entry) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    std::shared_ptr<Module> closing;  // dlclose runs after the lock is released
    ModuleTable& t = table();
    std::lock_guard lock(t.mutex);
    if (entry->loads > 0 && --entry->loads == 0 && !entry->pinned) {
      auto it = t.modules.find(base);
      if (it != t.modules.end() && it->second == entry) {
        closing = std::move(it->second);
        t.modules.erase(it);
      }
    }
    return TRUE;
  });
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  return api_barrier(HMODULE{}, [&]() -> HMODULE {
    if (!name) return as_module(main_base());
    std::u16string_view view = wide_view(name);
    uintptr_t base = names_self(view) ? self_base() : find_loaded(view);
    if (!base) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return as_module(base);
  });
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  return api_barrier(DWORD{0}, [&]() -> DWORD {
    auto entry = entry_for(module);
    if (!entry) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    std::u16string path = windows_path(entry->path);
    if (size == 0) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    if (!buffer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (path.size() < size) {
      std::copy(path.begin(), path.end(), buffer);
      buffer[path.size()] = 0;
      return static_cast<DWORD>(path.size());
    }
    std::copy(path.begin(), path.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  });
}
