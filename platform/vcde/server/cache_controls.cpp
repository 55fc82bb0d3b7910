/*
 * Keeps one process-wide set of answers, faults and log lines that commands set and request
 * handling reads. Every method except instance() holds the one mutex for its whole body and
 * returns copies, so none may call another: the mutex is not recursive.
 */
#include "platform/vcde/server/cache_controls.h"

namespace vcde::server {

CacheControls& CacheControls::instance() {
  static CacheControls controls;
  return controls;
}

void CacheControls::setCacheVersion(uint16_t a, uint16_t b) {
  std::lock_guard lock(mutex_);
  versionA_ = a;
  versionB_ = b;
}

// Both halves are read under one lock, so a pair is never half old and half new.
std::pair<uint16_t, uint16_t> CacheControls::cacheVersion() const {
  std::lock_guard lock(mutex_);
  return {versionA_, versionB_};
}

void CacheControls::setVersionLength(uint16_t n) {
  std::lock_guard lock(mutex_);
  versionLength_ = std::min(n, kVersionLength);
}

uint16_t CacheControls::versionLength() const {
  std::lock_guard lock(mutex_);
  return versionLength_;
}

void CacheControls::setPageCompress(bool on) {
  std::lock_guard lock(mutex_);
  compress_ = on;
}

bool CacheControls::pageCompress() const {
  std::lock_guard lock(mutex_);
  return compress_;
}

// A second fault for the same sub-code replaces the first and its remaining count.
void CacheControls::setSubFault(uint32_t subCode, uint16_t status, uint32_t times) {
  std::lock_guard lock(mutex_);
  if (times == 0) {
    faults_.erase(subCode);
  } else {
    faults_[subCode] = {status, times};
  }
}

std::optional<uint16_t> CacheControls::takeSubFault(uint32_t subCode) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(subCode);
  if (it == faults_.end()) return std::nullopt;
  uint16_t status = it->second.status;
  // With times 2, two calls return the status, the second erases the entry and a third finds none.
  // The status is copied beforehand because erasing invalidates `it`.
  if (it->second.times != kAlways && --it->second.times == 0) faults_.erase(it);
  return status;
}

void CacheControls::setLogging(bool on) {
  std::lock_guard lock(mutex_);
  // Only switching from off to on clears the lines; after switching off they can still be dumped.
  if (on && !logging_) lines_.clear();
  logging_ = on;
}

bool CacheControls::logging() const {
  std::lock_guard lock(mutex_);
  return logging_;
}

void CacheControls::log(std::string line) {
  std::lock_guard lock(mutex_);
  if (!logging_) return;
  if (lines_.size() == kMaxLogLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::string CacheControls::dump() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

}  // namespace vcde::server
