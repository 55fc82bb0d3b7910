#include "platform/vcde/zmi/zmi_handles.h"

#include <unistd.h>

#include <cstring>

#include "platform/win32/environment.h"
#include "platform/win32/utf.h"

namespace vcde::zmi {
namespace {

std::string computerName() {
  char16_t name[64];
  DWORD size = 64;
  if (!GetComputerNameW(name, &size)) return {};
  return vqwin::to_utf8_replacing(std::u16string_view(name, size));
}

std::string hostName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return std::string(host, strnlen(host, sizeof host));
}

}  // namespace

bool isThisComputer(const std::string& server) {
  std::string host = hostName();
  for (const std::string& own : {computerName(), host, host.substr(0, host.find('.')), std::string("localhost")}) {
    if (!own.empty() && vqwin::iequals_ascii(own, server)) return true;
  }
  return false;
}

int32_t ConnectionTable::open(const std::string& server, const std::string& shownName) {
  std::lock_guard lock(mutex_);
  // Handles count up and are never given twice; -1 and 0 are never given.
  int32_t handle = next_++;
  connections_[handle] = Connection{server, shownName, std::nullopt};
  return handle;
}

bool ConnectionTable::close(int32_t handle) {
  std::lock_guard lock(mutex_);
  if (handle == kLocalHandle) {
    local().names.reset();
    return true;
  }
  return connections_.erase(handle) > 0;
}

ConnectionTable::Connection& ConnectionTable::local() {
  auto it = connections_.find(kLocalHandle);
  if (it == connections_.end()) it = connections_.emplace(kLocalHandle, Connection{"", computerName(), std::nullopt}).first;
  return it->second;
}

std::optional<ConnectionTable::Connection> ConnectionTable::find(int32_t handle) {
  std::lock_guard lock(mutex_);
  if (handle == kLocalHandle) return local();
  auto it = connections_.find(handle);
  if (it == connections_.end()) return std::nullopt;
  return it->second;
}

bool ConnectionTable::setNames(int32_t handle, std::optional<std::vector<std::string>> names) {
  std::lock_guard lock(mutex_);
  if (handle == kLocalHandle) {
    local().names = std::move(names);
    return true;
  }
  auto it = connections_.find(handle);
  if (it == connections_.end()) return false;
  it->second.names = std::move(names);
  return true;
}

namespace {

// Freed when the library goes (its unload, or the loader's last step at exit), not by an
// exit handler: a package that loaded the library may still stop it from its own end,
// which runs after the process's exit handlers.
ConnectionTable*& Table() {
  static ConnectionTable* table = new ConnectionTable;
  return table;
}

__attribute__((destructor)) void FreeTable() {
  delete Table();
  Table() = nullptr;
}

}  // namespace

ConnectionTable& ConnectionTable::instance() { return *Table(); }

}  // namespace vcde::zmi
