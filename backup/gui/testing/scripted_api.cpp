/*
 * Plain functions in the table forward to one script object, which counts each status entry's
 * calls, holds back the blocked ones and answers what the test set. One mutex guards the state,
 * and one condition variable serves two kinds of waiter: the test in wait_for_calls and the
 * entries held in call().
 */
#include "backup/gui/testing/scripted_api.h"

namespace vlbackupgui::testing {

namespace {
VlBackupStatus scripted_set_on() { return ScriptedApi::instance().call(Entry::kSetOn); }
VlBackupStatus scripted_set_off() { return ScriptedApi::instance().call(Entry::kSetOff); }
VlBackupStatus scripted_get_status() { return ScriptedApi::instance().call(Entry::kGetStatus); }
const char* scripted_log_dir() { return ScriptedApi::instance().log_dir(); }
}  // namespace

ScriptedApi& ScriptedApi::instance() {
  static ScriptedApi script;
  return script;
}

const BackupApi& ScriptedApi::table() {
  static const BackupApi api = {&scripted_set_on, &scripted_set_off, &scripted_get_status, &scripted_log_dir};
  return api;
}

void ScriptedApi::reset(VlBackupStatus status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (State& s : states_) s = State{status, false, 0, 0};
    log_dir_.reset();
  }
  changed_.notify_all();
}

void ScriptedApi::answer(Entry entry, VlBackupStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  states_[static_cast<int>(entry)].status = status;
}

void ScriptedApi::set_log_dir(std::optional<std::string> directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_dir_ = std::move(directory);
}

void ScriptedApi::block(Entry entry, int let_through) {
  std::lock_guard<std::mutex> lock(mutex_);
  State& s = states_[static_cast<int>(entry)];
  s.blocked = true;
  // Counted from the calls already made: after 3 calls, a let_through of 1 gives 4, so the fourth
  // call passes and the fifth waits.
  s.free_until = s.calls + let_through;
}

void ScriptedApi::release(Entry entry, VlBackupStatus status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    State& s = states_[static_cast<int>(entry)];
    s.status = status;
    s.blocked = false;
  }
  changed_.notify_all();
}

int ScriptedApi::calls(Entry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_[static_cast<int>(entry)].calls;
}

bool ScriptedApi::wait_for_calls(Entry entry, int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return states_[static_cast<int>(entry)].calls >= count; });
}

VlBackupStatus ScriptedApi::call(Entry entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  State& s = states_[static_cast<int>(entry)];
  const int number = ++s.calls;
  // Announces the new count before this call may block, so a test can wait until a held call has
  // arrived.
  changed_.notify_all();
  changed_.wait(lock, [&] { return !s.blocked || number <= s.free_until; });
  // Read after the wait, so a held call answers the status that release gave.
  return s.status;
}

const char* ScriptedApi::log_dir() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pointer leads into the stored string and holds only until the next set_log_dir or reset.
  return log_dir_ ? log_dir_->c_str() : nullptr;
}

}  // namespace vlbackupgui::testing
