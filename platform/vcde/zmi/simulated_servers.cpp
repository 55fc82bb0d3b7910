/*
 * Holds what the local engine reports about itself, as two atomics, and the process's one table of
 * simulated servers. The two atomics are loaded one after the other, so a reader racing with the
 * setters can see one new and one old value.
 */
#include "platform/vcde/zmi/simulated_servers.h"

#include <atomic>

#include "platform/win32/utf.h"

namespace vcde::zmi {
namespace {

std::atomic<uint32_t> localEngineType{EngineInformation{}.engineType};
std::atomic<uint32_t> localPlatformCode{EngineInformation{}.platformCode};

}  // namespace

EngineInformation localEngineInformation() {
  EngineInformation information;
  information.engineType = localEngineType.load();
  information.platformCode = localPlatformCode.load();
  return information;
}

void setLocalEngineType(uint32_t type) { localEngineType.store(type); }
void setLocalPlatformCode(uint32_t code) { localPlatformCode.store(code); }

std::string SimulatedServers::keyOf(const std::string& name) { return vqwin::lower_ascii(name); }

void SimulatedServers::add(const std::string& name, SimulatedServer server) {
  std::lock_guard lock(mutex_);
  // Replacing a server destroys its old stores, which is why it happens under the lock that with()
  // holds while its work runs.
  servers_[keyOf(name)] = std::make_unique<SimulatedServer>(std::move(server));
}

bool SimulatedServers::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  return servers_.erase(keyOf(name)) > 0;
}

SimulatedServers& simulatedServers() {
  static SimulatedServers servers;
  return servers;
}

}  // namespace vcde::zmi
