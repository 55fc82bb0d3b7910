// InstalledHandler: a stand-in machine with the backup event handler installed as an
// operator has it, and the engine process that loads it, for the handler's tests end
// to end: the HandlerRoot ("DataPath" C:\SW\DATA, "LogsPath" C:\SW\LOGS,
// "InstallData", the bundles registered), "VersionLevel" 11.12, the client interface
// laid out by `vcdectl install C:\KORDB` ("InstallDir64"), libw64sweh.so registered by
// vqregsvr (or not, for an engine without a hook module) and the folder C:\DATA for
// data files.
//
// The backup API's exports are the client: each call runs on a thread of its own, as
// the programs' workers call them, which also keeps the client library's thread state
// off the test's main thread. The engine is started, stopped and killed through
// EngineProcess, which stops it when the object goes.
//
// Make it in the test's thread before other threads; not thread-safe. Its steps fail
// the current test when they do not succeed. Every call blocks on the engine, on child
// processes or on the disk.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup/api/vlbackup_api.h"
#include "backup/eventhook/testing/handler_root.h"
#include "backup/road/testing/installed_root.h"
#include "platform/vcde/testing/engine_process.h"

namespace sweh::testing {

// Environment variables set for one engine start only; an empty value counts as unset.
using EngineEnvironment = std::vector<std::pair<std::string, std::string>>;

class InstalledHandler {
 public:
  enum class Hook { kRegistered, kNone };

  explicit InstalledHandler(Hook hook = Hook::kRegistered);
  ~InstalledHandler();
  InstalledHandler(const InstalledHandler&) = delete;
  InstalledHandler& operator=(const InstalledHandler&) = delete;

  // Starts the engine (stopping a running one first) with `environment` added to this
  // process's; false when it did not come up.
  bool start(const EngineEnvironment& environment = {});
  // SIGTERM and the exit code (0 for a clean exit, no sanitizer report).
  int stop();
  // SIGKILL, as a crash.
  void kill();
  vcde::testing::EngineProcess& engine() { return engine_; }

  // The backup API's exports.
  VlBackupStatus setOn();
  VlBackupStatus setOff();
  VlBackupStatus status();
  // VlBackupGetLogDir; "<null>" for a null answer.
  std::string logDir();
  // Asks the status until it is `expected` or the guard time (30 s, against a hang)
  // ends; whether it was.
  bool waitForStatus(VlBackupStatus expected);

  // `vcdectl args...`: its exit code; what it printed lands in out().
  int vcdectl(const std::vector<std::string>& args);
  const std::string& out() const { return out_; }
  // Makes `path` with records of 32 bytes and a 16-byte key.
  void createFile(const std::string& path);
  // The first line of `vcdectl read path`: "records=N sha256=HEX".
  std::string readRecords(const std::string& path);

  // The host path of a Windows path on the stand-in machine, and of the handler's data
  // folder.
  std::string hostPath(const std::string& windowsPath) const;
  std::string dataFolder() const { return root_.dataFolder(); }

  // SHA-256 of the file's bytes on disk, and whether its delta file is there.
  std::string digestOnDisk(const std::string& path) const;
  bool deltaExists(const std::string& path) const;
  // The Windows names that `vcdectl co-list` shows.
  std::set<std::string> continuous();
  // "dfl.txt" as it is on disk; "<none>" when it is missing.
  std::string dfl() const;
  void writeDfl(const std::string& content) const;

  // The entries of "swevent.log" in order.
  std::vector<LogEntry> log() const;
  // The index of the first entry from `from` on with `level` and `text` in it; -1 when
  // there is none.
  int findEntry(char level, const std::string& text, int from = 0) const;
  // Waits for such an entry until the guard time ends; its index or -1.
  int waitForEntry(char level, const std::string& text, int from = 0) const;

 private:
  road::testing::InstalledRoot root_;
  vcde::testing::EngineProcess engine_{root_.root()};
  std::string out_;
};

// Whether one of the entry's continuation lines names `path` as a list shows it: the
// quoted name, indented, with or without a comma after it.
bool listsFile(const LogEntry& entry, const std::string& path);

}  // namespace sweh::testing
