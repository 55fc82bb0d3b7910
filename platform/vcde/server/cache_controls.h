// CacheControls: the test surface of the cache sessions, engine-wide: the answers of
// sub-code 8 and of the version information (set cache-version, set
// nl-version-length), compressed page replies (set page-compress), the faults of
// server requests (cache-fault sub) and the block log (cache-log: one line per
// block, never data, key or owner bytes; the last kMaxLogLines). Thread-safe; never
// blocks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vcde::server {

class CacheControls {
 public:
  static constexpr size_t kMaxLogLines = 10000;
  static constexpr uint32_t kAlways = 0xFFFFFFFF;
  static constexpr uint16_t kVersionLength = 8;

  static CacheControls& instance();

  void setCacheVersion(uint16_t a, uint16_t b);
  std::pair<uint16_t, uint16_t> cacheVersion() const;
  void setVersionLength(uint16_t n);
  uint16_t versionLength() const;
  void setPageCompress(bool on);
  bool pageCompress() const;

  // Requests of the sub-code answer `status` before any work, `times` times.
  void setSubFault(uint32_t subCode, uint16_t status, uint32_t times);
  // The status of a fault that matches (counting it down), or none.
  std::optional<uint16_t> takeSubFault(uint32_t subCode);

  void setLogging(bool on);
  bool logging() const;
  void log(std::string line);
  std::string dump() const;

 private:
  CacheControls() = default;
  struct Fault {
    uint16_t status;
    uint32_t times;
  };

  mutable std::mutex mutex_;
  uint16_t versionA_ = 1, versionB_ = 1;    // guarded by mutex_
  uint16_t versionLength_ = kVersionLength;  // guarded by mutex_
  bool compress_ = false;                    // guarded by mutex_
  std::map<uint32_t, Fault> faults_;         // guarded by mutex_
  bool logging_ = false;                     // guarded by mutex_
  std::deque<std::string> lines_;            // guarded by mutex_
};

}  // namespace vcde::server
