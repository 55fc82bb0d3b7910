#include "classlib/class_registry.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "classlib/exceptions.h"
#include "classlib/global_lock.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "core/vq_string.h"

namespace vq {

namespace {

struct NameLess {
  bool operator()(const char16_t* a, const char16_t* b) const { return VQStrCmpW(a, b) < 0; }
};

struct Registry {
  std::map<const char16_t*, Reference<Class>, NameLess> byName;
  std::map<std::type_index, Reference<Class>> byType;
};

std::atomic<Registry*> g_registry{nullptr};

// Made on first use; exclusive under the global lock when the library is started.
Registry& obtainRegistry() {
  if (Registry* registry = g_registry.load(std::memory_order_acquire)) return *registry;
  detail::GlobalLockGuard guard;
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (!registry) {
    registry = new Registry();
    g_registry.store(registry, std::memory_order_release);
  }
  return *registry;
}

// The printable name of a type: demangled ("vq::String"), else as the compiler names it.
String typeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  const char* name = status == 0 && demangled ? demangled.get() : type.name();
  std::u16string wide(VQAnsiToUnicode(nullptr, name, 0) + 1, u'\0');
  size_t length = VQAnsiToUnicode(wide.data(), name, wide.size());
  wide.resize(length);
  return String(wide.c_str());
}

}  // namespace

void ClassRegistry::registerClasses(const ClassTableEntry* table) {
  if (!table) return;
  for (const ClassTableEntry* row = table; row->type; ++row) registerClass(row->name, *row->type, row->creator);
}

void ClassRegistry::registerClass(const char16_t* name, const std::type_info& type, Class::Creator creator) {
  if (!name) return;
  Registry& registry = obtainRegistry();
  if (registry.byName.count(name)) return;
  Reference<Class> cls(new Class(name, type, creator));
  registry.byType.try_emplace(std::type_index(type), cls);
  registry.byName.emplace(name, std::move(cls));
}

Class* ClassRegistry::forName(const char16_t* name) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry && name) {
    auto found = registry->byName.find(name);
    if (found != registry->byName.end()) return found->second.get();
  }
  throw ClassNotFoundException(String(name ? name : u""));
}

Class* ClassRegistry::forType(const std::type_info& type) {
  if (Registry* registry = g_registry.load(std::memory_order_acquire)) {
    auto found = registry->byType.find(std::type_index(type));
    if (found != registry->byType.end()) return found->second.get();
  }
  throw ClassNotFoundException(typeName(type));
}

void ClassRegistry::destroy() {
  Registry* registry;
  {
    detail::GlobalLockGuard guard;
    registry = g_registry.exchange(nullptr, std::memory_order_acq_rel);
  }
  // Each class is released by both of its maps.
  delete registry;
}

}  // namespace vq
