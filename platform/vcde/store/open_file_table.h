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
// Thread-safe: one mutex guards the table; it is not held while a file's own records
// are read or written or while continuous operation ends, and no call calls back into
// its caller. Open, create and the start of continuous operation block on disk I/O
// (the table's mutex is held meanwhile, so that two first opens of one file build it
// once); the end of continuous operation blocks while it writes the delta in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

  OpenFileTable() = default;
  ~OpenFileTable();
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  // Creates a file (op 14) from the create-form bytes: the statuses of
  // FileSpec::parse, FileSpec::validate and RecordFile::create, and kStatusFileInUse
  // when the file is open or in continuous operation (an overwrite would pull it
  // from under its cursors; keep mode answers kStatusFileExists as for any existing
  // file).
  Status create(std::u16string_view windowsPath, const std::string& hostPath,
                std::span<const uint8_t> spec, CreateMode mode);

  // Opens a file, or shares the one already in the table under the same key, and
  // counts the open: the statuses of RecordFile::open. A leftover delta starts its
  // roll-in after `rollInDelay`.
  Status open(std::u16string_view windowsPath, const std::string& hostPath,
              std::shared_ptr<RecordFile>* out,
              std::chrono::milliseconds rollInDelay = std::chrono::milliseconds(0));
  // Undoes one open; the last close drops the file from the table unless it is in
  // continuous operation. A file that is not (or no longer) in the table is ignored.
  void close(const std::shared_ptr<RecordFile>& file);

  // The open file under that path, or null; counts nothing.
  std::shared_ptr<RecordFile> find(std::u16string_view windowsPath) const;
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
  // Queues the file; caller holds mutex_.
  void queueRollIn(std::shared_ptr<RecordFile> file, std::chrono::milliseconds delay);
  void runRollIns();

  mutable std::mutex mutex_;
  Files files_;                        // guarded by mutex_
  uint32_t nextFileId_ = 1;            // guarded by mutex_
  std::deque<PendingRollIn> rollIns_;  // guarded by mutex_
  bool stopping_ = false;              // guarded by mutex_
  std::condition_variable wake_;       // signalled on a queued roll-in and on the stop
  std::thread rollInThread_;           // started by the first queued roll-in
};

}  // namespace vcde::store
