// ContinuousOperationControls: the engine-wide settings and injected faults of
// continuous operation, and the file table they act on, for the op 42 handler and the
// control commands (vcdectl set / fault / co-list).
//
// Settings start from the environment: VCDE_CO_SUPPORT=0 switches continuous
// operation off (every CO key then answers 41), VCDE_ROLLIN_DELAY_MS delays each
// roll-in of a leftover delta, VCDE_DELTA_FSYNC=1 fsyncs every delta append. Faults:
// a request-level status that every CO request (keys 0-6) answers before touching a
// file, and per-file start or end faults, each for the files matching a path pattern
// (the pattern matcher's syntax, case-insensitive) and for a number of uses or always.
//
// One instance per process (instance()). Thread-safe: atomics for the settings, one
// mutex for the faults and the attached table; no call blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pathmatch/path_pattern.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

class ContinuousOperationControls {
 public:
  enum class Phase { kStart, kEnd };
  // A fault's number of uses meaning "until cleared".
  static constexpr uint32_t kAlways = 0;

  static ContinuousOperationControls& instance();

  bool supported() const { return supported_.load(); }
  void setSupported(bool on) { supported_.store(on); }
  std::chrono::milliseconds rollInDelay() const { return std::chrono::milliseconds(rollInDelayMs_.load()); }
  void setRollInDelay(uint32_t ms) { rollInDelayMs_.store(ms); }
  bool syncDeltaWrites() const { return syncDeltaWrites_; }

  // The status every CO request answers instead of its work (counting one use).
  std::optional<uint16_t> takeRequestFault();
  void setRequestFault(uint16_t status, uint32_t times);
  // False with `error` set for a pattern that does not compile.
  bool addFileFault(Phase phase, std::u16string_view pattern, uint16_t status, uint32_t times, std::string* error);
  // The status injected for a start or end of the file (its Windows-form path),
  // counting one use.
  std::optional<uint16_t> takeFileFault(Phase phase, std::u16string_view windowsPath);
  void clearFaults();

  // The engine's open-file table, attached by its dispatcher for the operators'
  // list; null while none is attached.
  void attachFiles(store::OpenFileTable* files);
  std::vector<store::OpenFileTable::ContinuousFile> continuousFiles() const;

 private:
  ContinuousOperationControls();

  struct FileFault {
    Phase phase;
    pathmatch::PathPattern pattern;
    uint16_t status;
    uint32_t left;  // kAlways: unlimited
  };

  std::atomic<bool> supported_;
  std::atomic<uint32_t> rollInDelayMs_;
  const bool syncDeltaWrites_;
  mutable std::mutex mutex_;
  std::optional<uint16_t> requestFault_;   // guarded by mutex_
  uint32_t requestFaultLeft_ = 0;          // guarded by mutex_
  std::vector<FileFault> fileFaults_;      // guarded by mutex_
  store::OpenFileTable* files_ = nullptr;  // guarded by mutex_
};

}  // namespace vcde::server
