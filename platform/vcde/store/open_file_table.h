// OpenFileTable: the engine-wide table of open record files.
//
// Files are keyed by their canonical Windows-form path upper-cased (ASCII), so that
// every session that opens "C:\Data\A.DAT" under any spelling of case shares one
// RecordFile and one open count. The server maps the Windows path to the host path and
// hands in both. A file stays open while its open count is above 0; the last close
// drops it from the table (and closes it once no caller holds the pointer any more).
//
// Thread-safe: one mutex guards the table; it is not held while a file's own records
// are read or written, and no call calls back into its caller. Open and create block
// on disk I/O (the table's mutex is held meanwhile, so that two first opens of one
// file build it once).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/vcde/store/record_file.h"

namespace vcde::store {

class OpenFileTable {
 public:
  OpenFileTable() = default;
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  // Creates a file (op 14) from the create-form bytes: the statuses of
  // FileSpec::parse, FileSpec::validate and RecordFile::create, and kStatusFileInUse
  // when the file is open (an overwrite would pull it from under its cursors; keep
  // mode answers kStatusFileExists as for any existing file).
  Status create(std::u16string_view windowsPath, const std::string& hostPath,
                std::span<const uint8_t> spec, CreateMode mode);

  // Opens a file, or shares the one already open under the same key, and counts the
  // open: the statuses of RecordFile::open.
  Status open(std::u16string_view windowsPath, const std::string& hostPath,
              std::shared_ptr<RecordFile>* out);
  // Undoes one open; the last close drops the file from the table. A file that is not
  // (or no longer) in the table is ignored.
  void close(const std::shared_ptr<RecordFile>& file);

  // The open file under that path, or null; counts nothing.
  std::shared_ptr<RecordFile> find(std::u16string_view windowsPath) const;
  // Number of distinct files open.
  size_t size() const;

  // The table's key of a Windows-form path: ASCII letters upper-cased.
  static std::u16string keyOf(std::u16string_view windowsPath);

 private:
  mutable std::mutex mutex_;
  std::map<std::u16string, std::shared_ptr<RecordFile>> files_;  // guarded by mutex_
  uint32_t nextFileId_ = 1;                                      // guarded by mutex_
};

}  // namespace vcde::store
