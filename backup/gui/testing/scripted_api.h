// A scripted backup API for the dialog's tests: each entry answers what the test set
// (a status per entry, the log folder or none), counts its calls, and can be made to
// block until the test releases it, as a slow engine would.
//
// One process-wide script (the table holds plain function pointers). Thread-safe: the
// dialog's threads call the entries while the test sets and releases them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "backup/gui/backup_api_table.h"

namespace vlbackupgui::testing {

enum class Entry { kSetOn, kSetOff, kGetStatus, kCount };

class ScriptedApi {
 public:
  static ScriptedApi& instance();
  // The table of the four scripted entries.
  static const BackupApi& table();

  // Every entry answers `status`, none blocks, no call is counted, and there is no log
  // folder.
  void reset(VlBackupStatus status);
  void answer(Entry entry, VlBackupStatus status);
  void set_log_dir(std::optional<std::string> directory);
  // The entry's calls after the next `let_through` wait until release (which also
  // sets their answer).
  void block(Entry entry, int let_through = 0);
  void release(Entry entry, VlBackupStatus status);
  int calls(Entry entry);
  // Waits until the entry has had `count` calls, at most `timeout`.
  bool wait_for_calls(Entry entry, int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  VlBackupStatus call(Entry entry);
  const char* log_dir();

 private:
  struct State {
    VlBackupStatus status = BACKUP_OFF;
    bool blocked = false;
    int calls = 0;
    int free_until = 0;  // calls up to this number do not block
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  State states_[static_cast<int>(Entry::kCount)];  // guarded by mutex_
  std::optional<std::string> log_dir_;             // guarded by mutex_; read by the window's thread only
};

}  // namespace vlbackupgui::testing
