/*
 * Keeps the process-wide switches and injected faults of continuous operation. Settings are read
 * from the environment once, when instance() first builds the object. Faults are added by the
 * setters and used up by the take functions, which run under the same mutex, so two requests
 * cannot both take a fault's last use.
 */
#include "platform/vcde/server/continuous_operation_controls.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vcde::server {

namespace {

uint32_t environmentNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  uint32_t value = 0;
  if (!text) return fallback;
  auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
  // The whole text must be a number in range: "250" gives 250, while "250ms", "-1" or an
  // overflowing value gives the fallback.
  return error == std::errc() && *end == '\0' ? value : fallback;
}

bool environmentIs(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text && std::strcmp(text, value) == 0;
}

// Counts one use of a fault; false once it is used up.
bool use(uint32_t& left) {
  // This test must come first, because kAlways is 0 and the decrement would wrap it. With 2 uses,
  // the first call leaves 1 and the second returns false, though that second use still counts;
  // callers therefore copy the status before removing the fault.
  if (left == ContinuousOperationControls::kAlways) return true;
  return --left > 0;
}

}  // namespace

ContinuousOperationControls& ContinuousOperationControls::instance() {
  static ContinuousOperationControls controls;
  return controls;
}

ContinuousOperationControls::ContinuousOperationControls()
    : supported_(!environmentIs("VCDE_CO_SUPPORT", "0")),
      rollInDelayMs_(environmentNumber("VCDE_ROLLIN_DELAY_MS", 0)),
      syncDeltaWrites_(environmentIs("VCDE_DELTA_FSYNC", "1")) {}

std::optional<uint16_t> ContinuousOperationControls::takeRequestFault() {
  std::lock_guard lock(mutex_);
  std::optional<uint16_t> status = requestFault_;
  if (status && !use(requestFaultLeft_)) requestFault_.reset();
  return status;
}

void ContinuousOperationControls::setRequestFault(uint16_t status, uint32_t times) {
  std::lock_guard lock(mutex_);
  // Status 0 removes the fault instead of injecting success.
  requestFault_ = status == 0 ? std::nullopt : std::optional<uint16_t>(status);
  requestFaultLeft_ = times;
}

bool ContinuousOperationControls::addFileFault(Phase phase, std::u16string_view pattern, uint16_t status,
                                               uint32_t times, std::string* error) {
  // Compiled before the lock is taken, so a bad pattern leaves the list unchanged.
  std::optional<pathmatch::PathPattern> compiled = pathmatch::PathPattern::compile(u"C:\\", pattern, *error);
  if (!compiled) return false;
  std::lock_guard lock(mutex_);
  fileFaults_.push_back({phase, std::move(*compiled), status, times});
  return true;
}

std::optional<uint16_t> ContinuousOperationControls::takeFileFault(Phase phase, std::u16string_view windowsPath) {
  std::lock_guard lock(mutex_);
  for (auto it = fileFaults_.begin(); it != fileFaults_.end(); ++it) {
    if (it->phase != phase || !it->pattern.matches(windowsPath)) continue;
    uint16_t status = it->status;
    // The first matching fault in the order added wins. Erasing invalidates the iterator, so the
    // loop must not go on after it.
    if (!use(it->left)) fileFaults_.erase(it);
    return status;
  }
  return std::nullopt;
}

void ContinuousOperationControls::clearFaults() {
  std::lock_guard lock(mutex_);
  requestFault_.reset();
  fileFaults_.clear();
}

void ContinuousOperationControls::attachFiles(store::OpenFileTable* files) {
  std::lock_guard lock(mutex_);
  files_ = files;
}

std::vector<store::OpenFileTable::ContinuousFile> ContinuousOperationControls::continuousFiles() const {
  // Held during the table's own call, so attachFiles() cannot swap the table out halfway through a
  // listing.
  std::lock_guard lock(mutex_);
  return files_ ? files_->continuousFiles() : std::vector<store::OpenFileTable::ContinuousFile>();
}

}  // namespace vcde::server
