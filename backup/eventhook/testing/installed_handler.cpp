/*
 * Operates an installed handler from a test: the engine runs as a process of its own, the backup
 * API is called from short-lived worker threads, and vcdectl runs do the work on data files. The
 * vcdectl helpers share out_, so a test that still needs the printed text copies it before calling
 * another of them. Log, list and digest queries read the host's files afresh each time, and the
 * two waiting methods poll such queries every 20 ms under one common guard time.
 */
#include "backup/eventhook/testing/installed_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "backup/eventhook/testing/engine_commands.h"
#include "core/testing/worker_thread.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/utf.h"

namespace sweh::testing {

namespace {

// How long a test waits for what the handler does in the background: a guard against
// a hang, well beyond what the waits are for.
constexpr std::chrono::seconds kBackgroundGuard{30};

// Sets the variables for the life of the object, then puts the old values back.
class ScopedEnvironment {
 public:
  // Records each old value before changing it. With A unset and the settings A=1, A=2, the saved
  // list is (A, none), (A, "1").
  explicit ScopedEnvironment(const EngineEnvironment& settings) {
    for (const auto& [name, value] : settings) {
      const char* old = std::getenv(name.c_str());
      // The value is copied at once, because the pointer from getenv may not survive the setenv
      // that follows.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      put(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
    }
  }
  ~ScopedEnvironment() {
    // Newest first, so that a name given twice ends at its original value: A goes back to "1" and
    // then to unset.
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) put(saved->first, saved->second);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // No value removes the variable, while an empty string sets it to empty. A variable that was
  // empty before is therefore restored as empty, although an empty value in the settings unsets
  // it.
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

VlBackupStatus onWorker(VlBackupStatus (*command)()) {
  vq::core::testing::WorkerThread worker;
  return worker.run(command);
}

}  // namespace

// root_ is declared before engine_, whose initializer uses it. The reverse order on destruction
// lets the engine go while its machine is still there. The registration is taken away here, before
// any engine can start.
InstalledHandler::InstalledHandler(Hook hook) {
  if (hook == Hook::kNone) root_.unregisterHandler();
  EXPECT_EQ(::mkdir((root_.root().drive_c() + "/DATA").c_str(), 0700), 0);
}

InstalledHandler::~InstalledHandler() = default;

bool InstalledHandler::start(const EngineEnvironment& environment) {
  // The engine takes its environment when it is launched, so the old values can come back as soon
  // as start returns, and a later start does not inherit these settings.
  ScopedEnvironment scoped(environment);
  return engine_.start();
}

int InstalledHandler::stop() { return engine_.stop(); }

void InstalledHandler::kill() { engine_.kill(); }

VlBackupStatus InstalledHandler::setOn() { return onWorker(&VlBackupSetOn); }
VlBackupStatus InstalledHandler::setOff() { return onWorker(&VlBackupSetOff); }
VlBackupStatus InstalledHandler::status() { return onWorker(&VlBackupGetStatus); }

// The answer becomes a string while the worker still exists, so the caller holds no pointer into
// the client library.
std::string InstalledHandler::logDir() {
  vq::core::testing::WorkerThread worker;
  const char* dir = worker.run([] { return VlBackupGetLogDir(); });
  return dir ? dir : "<null>";
}

bool InstalledHandler::waitForStatus(VlBackupStatus expected) {
  const auto deadline = std::chrono::steady_clock::now() + kBackgroundGuard;
  for (;;) {
    // The status is asked before the clock is checked, so there is at least one query, and one
    // more after the last sleep even if the deadline passed meanwhile.
    if (status() == expected) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int InstalledHandler::vcdectl(const std::vector<std::string>& args) { return runVcdectl(root_.root(), args, &out_); }

void InstalledHandler::createFile(const std::string& path) {
  EXPECT_EQ(vcdectl({"create", path, "--reclen", "32", "--keylen", "16"}), 0) << path << ": " << out_;
}

std::string InstalledHandler::readRecords(const std::string& path) {
  EXPECT_EQ(vcdectl({"read", path}), 0) << path << ": " << out_;
  // Without a line feed, find gives npos and the whole output is returned. A failed read is
  // recorded above, but the test goes on with whatever was printed.
  return out_.substr(0, out_.find('\n'));
}

std::string InstalledHandler::hostPath(const std::string& windowsPath) const {
  std::string host;
  EXPECT_TRUE(vqwin::host_path(vqwin::to_utf16(windowsPath), host)) << windowsPath;
  return host;
}

// Hands the raw bytes over as a single record, so the answer is about the disk and not about the
// records that the engine serves to readRecords.
std::string InstalledHandler::digestOnDisk(const std::string& path) const {
  const std::string bytes = vqwin::testing::read_file(hostPath(path));
  return vcde::ctl::digestOfRecords({std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

bool InstalledHandler::deltaExists(const std::string& path) const {
  // The suffix follows the full name, extension included: A.DAT has A.DAT.vcdelta.
  return vqwin::testing::host_exists(hostPath(path) + ".vcdelta");
}

std::set<std::string> InstalledHandler::continuous() {
  EXPECT_EQ(vcdectl({"co-list"}), 0) << out_;
  std::set<std::string> names;
  for (size_t at = 0; at < out_.size();) {
    const size_t end = out_.find('\n', at);
    const std::string line = out_.substr(at, end - at);
    // The name ends at the first tab; a line without one is taken whole. The set drops the order
    // of the output and any repeated name.
    names.insert(line.substr(0, line.find('\t')));
    at = end == std::string::npos ? out_.size() : end + 1;
  }
  return names;
}

std::string InstalledHandler::dfl() const {
  const std::string path = dataFolder() + "/dfl.txt";
  // Checking for the file first keeps a missing list apart from an empty one, which reads as "".
  return vqwin::testing::host_exists(path) ? vqwin::testing::read_file(path) : "<none>";
}

void InstalledHandler::writeDfl(const std::string& content) const {
  vqwin::testing::write_file(dataFolder() + "/dfl.txt", content);
}

std::vector<LogEntry> InstalledHandler::log() const { return readHandlerLog(root_.logsFolder()); }

int InstalledHandler::findEntry(char level, const std::string& text, int from) const {
  const std::vector<LogEntry> entries = log();
  // A negative start counts as 0, so the -1 of an earlier search can be passed on. To look past a
  // found entry, pass its index plus 1; a start beyond the end finds nothing.
  for (size_t i = size_t(std::max(from, 0)); i < entries.size(); ++i) {
    if (entries[i].level == level && entries[i].text.find(text) != std::string::npos) return int(i);
  }
  return -1;
}

int InstalledHandler::waitForEntry(char level, const std::string& text, int from) const {
  const auto deadline = std::chrono::steady_clock::now() + kBackgroundGuard;
  for (;;) {
    const int found = findEntry(level, text, from);
    if (found >= 0 || std::chrono::steady_clock::now() > deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool listsFile(const LogEntry& entry, const std::string& path) {
  const std::string quoted = "\"" + path + "\"";
  // Starts at the first line feed, so a path named in the entry's own first line does not count.
  for (size_t at = entry.text.find('\n'); at != std::string::npos; at = entry.text.find('\n', at + 1)) {
    const size_t start = entry.text.find_first_not_of(' ', at + 1);
    // Skips a line without indentation, and an entry that ends in nothing but blanks.
    if (start == std::string::npos || start == at + 1) continue;
    const size_t end = entry.text.find('\n', start);
    std::string line = entry.text.substr(start, end - start);
    if (!line.empty() && line.back() == ',') line.pop_back();
    // The whole line must match, quotes included, so "C:\DATA\A" is not found in a line that names
    // "C:\DATA\AB".
    if (line == quoted) return true;
  }
  return false;
}

}  // namespace sweh::testing
