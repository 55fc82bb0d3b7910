// The engine information a server reports, and the servers other than this computer
// that tests simulate (`vcdectl zmi-server add|remove`), each with its own credentials,
// engine information and in-memory database names and data sources.
//
// One table lives in the engine (simulatedServers()); servers are named without regard
// to case. Thread-safe: one mutex guards the table and is held while a call works on a
// server's stores (in memory: nothing blocks under it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/vcde/zmi/data_sources.h"
#include "platform/vcde/zmi/database_names.h"

namespace vcde::zmi {

struct EngineInformation {
  uint32_t engineType = 2;
  uint32_t majorVersion = 11;
  uint32_t minorVersion = 30;
  uint32_t reserved = 0;
  uint32_t platformCode = 2;
};

// What the local engine reports; `vcdectl set engine-type|platform-code` change it.
EngineInformation localEngineInformation();
void setLocalEngineType(uint32_t type);
void setLocalPlatformCode(uint32_t code);

struct SimulatedServer {
  std::optional<std::string> user;  // none: any credentials are taken
  std::string password;
  EngineInformation information;
  MemoryDatabaseNames databases;
  MemoryDataSources dataSources;
};

class SimulatedServers {
 public:
  // Adds (or replaces, with empty stores) the server.
  void add(const std::string& name, SimulatedServer server);
  bool remove(const std::string& name);

  // Runs `work(server)` under the lock; false (and `work` not run) when no server of
  // that name exists.
  template <class Work>
  bool with(const std::string& name, Work&& work) {
    std::lock_guard lock(mutex_);
    auto it = servers_.find(keyOf(name));
    if (it == servers_.end()) return false;
    work(*it->second);
    return true;
  }

 private:
  static std::string keyOf(const std::string& name);

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<SimulatedServer>> servers_;  // guarded by mutex_
};

// The engine's one table.
SimulatedServers& simulatedServers();

}  // namespace vcde::zmi
