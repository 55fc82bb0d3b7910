// vq::ClassRegistry: the module's table of run-time classes by registered name and by
// run-time type, and vq::ClassTableEntry, one row of a static class table.
//
// One registry per module that contains the library, made on the first registration
// (under the library's global lock) and destroyed at library shut-down, which
// releases every vq::Class. Filled during start-up and only read afterwards: lookups
// take no lock and must not race a registration. Nothing here blocks, except the
// first registration on the global lock.
#pragma once

#include <typeinfo>

#include "classlib/class.h"
#include "classlib/vqcl_api.h"

namespace vq {

struct ClassTableEntry {
  const char16_t* name;         // registered name
  const std::type_info* type;   // null ends the table
  Class::Creator creator;       // null: found by name, not made by name
};

class VQCL_API ClassRegistry {
 public:
  ClassRegistry() = delete;

  // registerClass for each row until the row with a null type.
  static void registerClasses(const ClassTableEntry* table);
  // The first registration of a name wins; a later one with the same name is ignored
  // in both maps, and a type already registered keeps its first class. A null name
  // is ignored.
  static void registerClass(const char16_t* name, const std::type_info& type, Class::Creator creator);

  // The class registered under `name` (case-sensitive) or for `type`;
  // vq::ClassNotFoundException with the name (for a type, its demangled name, e.g.
  // "vq::String") as description when there is none or the registry does not exist.
  static Class* forName(const char16_t* name);
  static Class* forType(const std::type_info& type);

  // Library shut-down: deletes the registry and releases its classes. Harmless when
  // there is none.
  static void destroy();
};

}  // namespace vq
