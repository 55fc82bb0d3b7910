// OpenFileTable: the engine-wide table of open record files.
//
// Files are keyed by their canonical Windows-form path upper-cased (ASCII), so that
// every session that opens "C:\Data\A.DAT" under any spelling of case shares one
// RecordFile and one open count. The server maps the Windows path to the host path and
// hands in both. A file stays in the table while its open count is above 0 or while
// it is in continuous operation or being rolled in; continuous operation is a state of
// the file, engine-wide, not of any client, so it outlives every close.
//
// Roll-in: the first open of a file with a leftover delta queues it for the table's
// roll-in thread (started with the first), which, once the open's delay has passed,
// writes the delta into the data file and lets the file's waiting record calls go on;
// the open itself returns at once. Files roll in one after another, in the order of
// their opens, so a crash that left thousands of deltas costs one thread. The
// destructor stops the thread (deltas still queued stay as they are) and joins it.
//
// Held files: a file in the table (open, in continuous operation or rolling in) or with
// a delta beside it is held: it cannot be deleted, renamed or overwritten (85). An
// exclusive open takes a file no other open holds, and keeps every other open out
// until it closes (85 both ways).
//
// Thread-safe: one mutex guards the table; it is not held while a file's own records
// are read or written or while continuous operation ends, and no call calls back into
// its caller. Open, create, delete, rename, the header query and the view of a file no
// client has open, and the start of continuous operation block on disk I/O (the
// table's mutex is held meanwhile, so that two first opens of one file build it once
// and no file changes hands under a delete or a view); the end of continuous operation
// blocks while it writes the delta in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/vcde/store/lock_table.h"
#include "platform/vcde/store/record_file.h"

namespace vcde::store {

class OpenFileTable {
 public:
  // A file in continuous operation (or being rolled in), for the end of all and for
  // the operators' list.
  struct ContinuousFile {
    std::u16string windowsPath;  // canonical Windows form, case kept
    std::string deltaHostPath;
  };

  enum class Sharing {
    kShared,     // opens beside other opens
    kExclusive,  // the file's only open
  };

  OpenFileTable() = default;
  ~OpenFileTable();
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  // Creates a file (op 14) from the create-form bytes: the statuses of
  // FileSpec::fromCreateForm and RecordFile::create, and kStatusFileInUse when the
  // file is in the table (an overwrite would pull it from under its cursors; keep
  // mode answers kStatusFileExists as for any existing file).
  Status create(std::u16string_view windowsPath, const std::string& hostPath,
                std::span<const uint8_t> spec, CreateMode mode);

  // Opens a file, or shares the one already in the table under the same key, and
  // counts the open: the statuses of RecordFile::open, and kStatusFileInUse when an
  // exclusive open holds it or when `sharing` is kExclusive and another open does. A
  // leftover delta starts its roll-in after `rollInDelay`.
  Status open(std::u16string_view windowsPath, const std::string& hostPath,
              std::shared_ptr<RecordFile>* out,
              std::chrono::milliseconds rollInDelay = std::chrono::milliseconds(0),
              Sharing sharing = Sharing::kShared);
  // Undoes one open; the last close drops the file from the table unless it is in
  // continuous operation. A file that is not (or no longer) in the table is ignored.
  void close(const std::shared_ptr<RecordFile>& file);

  // Counts one more open of a file the table holds, given back by close: a
  // transaction keeps each file it changed in the table (held) until it ends.
  void hold(const std::shared_ptr<RecordFile>& file);
  // The record locks of the files in the table.
  LockTable& locks() { return locks_; }

  // The open file under that path, or null; counts nothing.
  std::shared_ptr<RecordFile> find(std::u16string_view windowsPath) const;

  // Deletes a file that is not held: kStatusFileNotFound when there is none (or it is
  // not a regular file), kStatusFileInUse when it is held, kStatusPermissionDenied,
  // else kStatusIoError when the host refuses.
  Status remove(std::u16string_view windowsPath, const std::string& hostPath);
  // Renames a file that is not held to `toHost` (the new name as the client spelled
  // its last component; `toFound` is where the name leads as the path mapping
  // resolves it, without regard to case): the statuses of remove for the old name,
  // then kStatusDirectoryError when the new name's folder is missing,
  // kStatusFileExists when the new name leads to another file, kStatusFileInUse when
  // a delta lies beside it. A new spelling of the same file only changes its case.
  Status rename(std::u16string_view fromWindows, const std::string& fromHost, const std::string& toFound,
                const std::string& toHost);

  // The header area of a file: the open file's, else read from disk as a leftover
  // delta shows it (without roll-in). The statuses of RecordFile::queryHeader.
  Status queryHeader(std::u16string_view windowsPath, const std::string& hostPath, FileHeader* out) const;
  // Runs `look` on the file as the engine sees it: the open one, else a view of it
  // (RecordFile::openView) made and dropped under the table's lock, so no open takes
  // the file over meanwhile. The statuses of RecordFile::openView.
  Status inspect(std::u16string_view windowsPath, const std::string& hostPath,
                 const std::function<void(const RecordFile&)>& look) const;
  // Number of distinct files in the table.
  size_t size() const;

  // Puts the file into continuous operation, loading it when no client has it open:
  // kStatusFileNotFound (and the other statuses of RecordFile::open) for a file that
  // cannot be loaded, kStatusFileExists for a file not in the table whose leftover
  // delta waits for its first open, else RecordFile::startContinuousOperation's.
  Status startContinuousOperation(std::u16string_view windowsPath, const std::string& hostPath,
                                  const DeltaSettings& settings);
  // Ends continuous operation of the file: kStatusContinuousOperationState when it is
  // not in the table, else RecordFile::endContinuousOperation's. A file no client has
  // open leaves the table.
  Status endContinuousOperation(std::u16string_view windowsPath);
  // Every file in continuous operation or being rolled in, in key order.
  std::vector<ContinuousFile> continuousFiles() const;

  // The table's key of a Windows-form path: ASCII letters upper-cased.
  static std::u16string keyOf(std::u16string_view windowsPath);

 private:
  struct Entry {
    std::shared_ptr<RecordFile> file;
    std::u16string windowsPath;  // canonical Windows form, case kept
  };

  using Files = std::map<std::u16string, Entry>;
  struct PendingRollIn {
    std::chrono::steady_clock::time_point due;
    std::shared_ptr<RecordFile> file;
  };

  // Reads the file from disk and adds it to the table under `key`, pointing `*at` at
  // its entry: the statuses of RecordFile::open. Caller holds mutex_.
  Status load(const std::u16string& key, std::u16string_view windowsPath, const std::string& hostPath,
              Files::iterator* at);
  // Drops the entry of `file` when nothing keeps it any more. Caller holds mutex_.
  void dropIfUnused(const std::shared_ptr<RecordFile>& file);
  // kStatusFileInUse when the file is in the table or a delta lies beside it, else
  // kStatusSuccess. Caller holds mutex_.
  Status checkNotHeld(std::u16string_view windowsPath, const std::string& hostPath) const;
  // Queues the file; caller holds mutex_.
  void queueRollIn(std::shared_ptr<RecordFile> file, std::chrono::milliseconds delay);
  void runRollIns();

  LockTable locks_;
  mutable std::mutex mutex_;
  Files files_;                        // guarded by mutex_
  uint32_t nextFileId_ = 1;            // guarded by mutex_
  std::deque<PendingRollIn> rollIns_;  // guarded by mutex_
  bool stopping_ = false;              // guarded by mutex_
  std::condition_variable wake_;       // signalled on a queued roll-in and on the stop
  std::thread rollInThread_;           // started by the first queued roll-in
};

}  // namespace vcde::store
