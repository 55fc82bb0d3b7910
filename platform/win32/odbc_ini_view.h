// OdbcIniRegistryStore: the registry's ODBC keys, served from unixODBC's files.
//
// A decorator around a root's store. By a key's full folded path it answers:
// "SOFTWARE" of the machine and user hives always exists (empty while the store lacks
// it, and its enumeration never lists "ODBC", so walks stay out of the files);
// "SOFTWARE\ODBC" always exists with the subkeys "ODBC.INI" (and, on the machine,
// "ODBCINST.INI"), each the file of that name; their subkeys are the file's sections and
// a section's values are its keys, read as REG_SZ. Every other key goes to the store.
// View keys carry ids of a reserved negative range, one per hive and place; a section is
// named by its path, so a handle to one answers ERROR_KEY_DELETED while the section is
// gone. The files are found at every call (OdbcIniPaths). Writes to the files cannot
// join the store's transactions, so inside transact() they answer ERROR_ACCESS_DENIED.
// Thread-safe; a call may block on a file lock while another process writes.
#pragma once

#include <memory>

#include "platform/win32/registry_store.h"

namespace vqwin {

class OdbcIniRegistryStore final : public RegistryStore {
 public:
  explicit OdbcIniRegistryStore(std::shared_ptr<RegistryStore> store) : store_(std::move(store)) {}

  VQWIN_REGISTRY_STORE_OVERRIDES

 private:
  const std::shared_ptr<RegistryStore> store_;
};

}  // namespace vqwin
