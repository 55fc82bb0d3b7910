// ksim::host::MachineHost: a root's machine and what its host's requests do to it.
//
// The machine is built from the root's machine.conf (real clock), its registry is the
// root's, its folder KORDB_ROOT/ksim/machine, its disks the sparse images
// KORDB_ROOT/ksim/disks/<letter>.img (write cache off) in letter order, SimFs their
// file system and KORDB_ROOT/drive_c/Windows its system root. Every call on the machine
// (boot, loads, unloads, the end) runs on one thread of the host's, one at a time;
// states are answered from the host's own table at once, so a query during a driver's
// entry sees START_PENDING. A driver service's state: loaded RUNNING, in its entry
// START_PENDING, unloading STOP_PENDING, else STOPPED. Statistics are asked of
// "\\.\KeldCache" inside the machine by a process of the machine's administrator (the
// host's user), on the machine thread as well. Thread-safe.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ksim/host/host_protocol.h"
#include "platform/ksim/host/machine_conf.h"

namespace ksim {
class Machine;
class Process;
}

namespace ksim::host {

class MachineHost {
 public:
  // Starts the machine thread; the machine is made and booted there. `boot_report` gets
  // one line per failure of the boot (empty when all went well, or the reason the
  // machine could not be made).
  MachineHost(std::string root, const MachineConf& conf, std::string& boot_report);
  ~MachineHost();  // ends the machine in order when no shut-down came
  MachineHost(const MachineHost&) = delete;
  MachineHost& operator=(const MachineHost&) = delete;

  bool running() const;
  Answer Handle(const Request& request);
  // True once a shut-down request has been served: the host may exit.
  bool ended() const;

 private:
  // Runs `job` on the machine thread and waits for it.
  void OnMachine(const std::function<void()>& job);
  void MachineThread(const MachineConf& conf, std::string& boot_report);
  Answer Load(const std::u16string& name);
  Answer Unload(const std::u16string& name);
  Answer Events();
  Answer Statistics();
  void End();
  uint32_t StateOf(const std::u16string& name);
  void SetState(const std::u16string& name, uint32_t state);

  const std::string root_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> job_;             // guarded by lock_: the machine thread's next job
  bool job_done_ = false;                 // guarded by lock_
  bool booted_ = false;                   // guarded by lock_
  bool quit_ = false;                     // guarded by lock_
  bool ended_ = false;                    // guarded by lock_
  std::map<std::u16string, uint32_t> states_;  // guarded by lock_: folded name -> state
  std::mutex machine_calls_;              // one request's machine call at a time
  std::unique_ptr<Machine> machine_;      // the machine thread's
  std::vector<std::u16string> loaded_by_host_;  // the machine thread's
  const Process* administrator_ = nullptr;      // the machine thread's; made at the first statistics
  std::thread thread_;
};

}  // namespace ksim::host
