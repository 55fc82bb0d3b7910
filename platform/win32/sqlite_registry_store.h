// SqliteRegistryStore: the stand-in registry in one SQLite file, KORDB_ROOT/registry.db.
//
// Several processes share the file: WAL mode, a busy timeout, and every change in one
// BEGIN IMMEDIATE transaction, so writers queue instead of failing; inside transact()
// each change is a savepoint of the one transaction. Each object owns one connection
// and keeps its statements prepared; the registry API keeps one object per process and
// root folder. Thread-safe (one lock over the connection, held by transact() for the
// whole body); a call may block while another process writes, at most for the busy
// timeout.
//
// Reads are answered from this process's RegistryReadCache while no process has
// written since (registry.db-gen holds the counters that tell).
//
// Committed changes stay in the write-ahead file (registry.db-wal) until a checkpoint
// moves them into registry.db; so the store is both files, and checkpoint() makes the
// main file complete on its own.
//
// The registry decides which libraries the product loads, so a store that anybody but
// its owner could change is refused: the folder must be ours and not writable by group
// or others, the same for the file (and its -wal, -shm and -gen files). A new folder is made
// 0700 and a new file 0600. The checks run when the store is opened.
//
// Caveat: a connection must not be used across fork(); a child that wants the registry
// execs (as every program the stand-in starts does) and opens its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/registry_read_cache.h"
#include "platform/win32/registry_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vqwin {

class SqliteRegistryStore final : public RegistryStore {
 public:
  static constexpr const char* kFileName = "registry.db";
  // How long a call waits for another process's write before it gives up.
  static constexpr int kBusyTimeoutMs = 30000;

  // Opens `folder`/registry.db, making the folder and the file when missing. Fails with
  // ERROR_ACCESS_DENIED for a store others could change, ERROR_CANTOPEN when the folder
  // or file cannot be made, ERROR_BADDB for a file that is no registry; `message` then
  // says why, for the operator.
  static LSTATUS open(const std::string& folder, std::shared_ptr<SqliteRegistryStore>& out, std::string& message);

  ~SqliteRegistryStore() override;
  SqliteRegistryStore(const SqliteRegistryStore&) = delete;
  SqliteRegistryStore& operator=(const SqliteRegistryStore&) = delete;

  const std::string& file() const { return file_; }

  // Moves every committed change into registry.db and empties registry.db-wal. Waits
  // (about the busy timeout at most) for other connections' reads, writes and
  // checkpoints in progress.
  LSTATUS checkpoint();

  VQWIN_REGISTRY_STORE_OVERRIDES

 private:
  enum Stmt : int {
    kBegin,
    kBeginRead,
    kCommit,
    kRollback,
    kSavepoint,
    kReleaseSavepoint,
    kRollbackToSavepoint,
    kFindKey,
    kKeyParent,
    kInsertKey,
    kTouchKey,
    kHasChildren,
    kDeleteKeyRow,
    kDeleteKeyValues,
    kDeleteBelowValues,
    kDeleteBelowKeys,
    kDeleteHiveValues,
    kDeleteHiveKeys,
    kGetValue,
    kSetValue,
    kDeleteValue,
    kEnumKey,
    kEnumValue,
    kKeyCounts,
    kValueCounts,
    kStmtCount
  };
  class Use;
  class Transaction;

  SqliteRegistryStore(sqlite3* db, std::string file);
  LSTATUS prepare_all(std::string& message);
  // Maps an SQLite failure to a registry error, telling the operator on stderr.
  LSTATUS failure(int rc, bool writing);
  // ERROR_SUCCESS with the key's parent id, ERROR_KEY_DELETED when the key is gone.
  LSTATUS parent_of(KeyId id, KeyId& parent);
  // parent_of without the parent: ERROR_SUCCESS or ERROR_KEY_DELETED, cached.
  LSTATUS live_key(KeyId id);
  LSTATUS find_key(Hive hive, const std::u16string& path, KeyId& id);

  // Recursive: the Reg* calls of a transact() body come back in on the same thread.
  std::recursive_mutex mutex_;
  sqlite3* db_;                             // guarded by mutex_
  sqlite3_stmt* stmts_[kStmtCount] = {};    // guarded by mutex_
  int depth_ = 0;                           // open Transactions; guarded by mutex_
  std::string scratch_[2];                  // encoding buffers, guarded by mutex_
  std::unique_ptr<RegistryReadCache> cache_;  // guarded by mutex_; none without the counters
  const std::string file_;
};

}  // namespace vqwin
