// unixODBC's data-source and driver files: where they are, how they read, and the one
// way to change them.
//
// The places are unixODBC's own (as `odbcinst -j` prints them), found from ODBCSYSINI,
// ODBCINSTINI, ODBCINI and the password database's home at every call. Reading is ours,
// by the rules unixODBC reads with, because its reader caches answers per process and
// would miss another process's change. Writing is unixODBC's
// SQLWritePrivateProfileString with full paths, under an exclusive flock on the file,
// and every change moves the file's modification time forward, so a reader that keeps
// a parsed file by its identity sees each change. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vqwin {

struct OdbcIniPaths {
  std::string drivers;  // odbcinst.ini
  std::string system;   // system data sources
  std::string user;     // user data sources

  static OdbcIniPaths current();
  // One of them, for a caller that needs only that one (the user file's costs a look
  // into the password database when ODBCINI is not set).
  static std::string current_drivers();
  static std::string current_system();
  static std::string current_user();
};

// Longest name + value our writes put on a line: unixODBC splits lines of 1,000 bytes.
constexpr size_t kOdbcIniMaxEntry = 990;

struct OdbcIniEntry {
  std::string key;
  std::string value;
};

struct OdbcIniSection {
  std::string name;
  std::vector<OdbcIniEntry> entries;  // file order, duplicates included

  // The first entry of that key (ASCII case-insensitive), as unixODBC answers.
  const std::string* find(std::string_view key) const;
};

struct OdbcIniIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = -1;  // -1: no file
  int64_t mtime_ns = 0;
  bool operator==(const OdbcIniIdentity&) const = default;
};

struct OdbcIniData {
  std::vector<OdbcIniSection> sections;  // file order, duplicates included
  OdbcIniIdentity identity;
  // (ASCII upper-case name, index into `sections`) in name order, the first section of
  // each name only: lookups then need no scan. Made by parse_odbc_ini.
  std::vector<std::pair<std::string, size_t>> by_name;

  // The first section of that name (ASCII case-insensitive); later ones are not read.
  const OdbcIniSection* find(std::string_view name) const;
  const std::string* value(std::string_view section, std::string_view key) const;
};

OdbcIniData parse_odbc_ini(std::string_view text);

// The file parsed under a shared flock; a missing file reads as one without sections.
// Answers 0 or an errno (EACCES, ...). The answer may be shared with other callers
// while the file's identity stays the same.
int read_odbc_ini(const std::string& path, std::shared_ptr<const OdbcIniData>& out);

// Names and values a write can put in the file so that they read back as written.
// A section or key name: not empty, no NUL, CR, LF, "[" or "]", no blank or tab at
// either end, not starting with "#" or ";"; a key also no "=". A value: no NUL, CR, LF.
bool odbc_ini_name_ok(std::string_view name, bool is_key);
bool odbc_ini_value_ok(std::string_view value);

// One change: a value set (value given), a key deleted (key given, no value), or a
// whole section deleted (neither).
struct OdbcIniChange {
  std::string section;
  std::optional<std::string> key;
  std::optional<std::string> value;
};

// Applies the changes in order through unixODBC, under an exclusive flock of the file
// (made when missing), then moves its modification time forward. Answers 0 or an errno:
// EINVAL for a name or value the format cannot hold (nothing written), ENOENT for a
// missing folder, EACCES, EIO when unixODBC refuses a write.
int write_odbc_ini(const std::string& path, std::span<const OdbcIniChange> changes);

// An exclusive flock of the file (made when missing) held across the checks and writes
// of one change, so that they see and leave the file whole.
class OdbcIniWriteLock {
 public:
  explicit OdbcIniWriteLock(const std::string& path);
  ~OdbcIniWriteLock();
  OdbcIniWriteLock(const OdbcIniWriteLock&) = delete;
  OdbcIniWriteLock& operator=(const OdbcIniWriteLock&) = delete;

  int error() const { return error_; }  // 0 when the lock is held
  // The file as it is now (read through the held descriptor).
  int read(std::shared_ptr<const OdbcIniData>& out);
  int write(std::span<const OdbcIniChange> changes);

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool changed_ = false;
};

}  // namespace vqwin
