// Cursor: one open of a record file by one session, what a position block stands for.
//
// Holds one open count of its file in the engine's open-file table and gives it back
// when the last holder lets go, so a request still running on a cursor that another
// thread closes finishes on a file that is still open. Keeps the Windows-form path as
// the client opened it (the name the extended status reports), the file's canonical
// Windows form (the spelling on disk, which the management interface reports, so all
// cursors of one file share one name) and where the cursor stands. Thread-safe: `mutex` guards the standing and is
// held across a record call, so requests on copies of one position block take turns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/record_position.h"

namespace vcde::server {

class Cursor {
 public:
  Cursor(uint64_t id, store::OpenFileTable& files, std::shared_ptr<store::RecordFile> file,
         std::u16string windowsPath, std::u16string canonicalPath)
      : id_(id),
        files_(files),
        file_(std::move(file)),
        windowsPath_(std::move(windowsPath)),
        canonicalPath_(std::move(canonicalPath)) {}
  ~Cursor() { files_.close(file_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  uint64_t id() const { return id_; }
  store::RecordFile& file() const { return *file_; }
  const std::u16string& windowsPath() const { return windowsPath_; }
  const std::u16string& canonicalPath() const { return canonicalPath_; }

  std::mutex mutex;
  // Where the cursor stands in a key's order; keyNumber -1 before the first get.
  store::RecordPosition position;  // guarded by mutex
  // Whether a record is current (update and delete act on it); cleared by a delete,
  // whose position still serves get next.
  bool onRecord = false;  // guarded by mutex

 private:
  const uint64_t id_;
  store::OpenFileTable& files_;
  const std::shared_ptr<store::RecordFile> file_;
  const std::u16string windowsPath_;
  const std::u16string canonicalPath_;
};

}  // namespace vcde::server
