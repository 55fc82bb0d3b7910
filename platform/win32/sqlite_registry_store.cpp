/*
 * Keeps a tree of keys and values in two SQLite tables, and turns each registry call into a few
 * prepared statements run on one connection under one recursive lock. open() checks the folder and
 * files, makes the schema if the file is new, prepares the statements and then attaches the read
 * cache. A write opens a Transaction, shows that its key still exists, changes rows, updates the
 * key's time and commits; an early return rolls all of it back. Lookups of keys and values ask the
 * cache first and store what they read only if no write came in between. The encoding buffers in
 * scratch_ are shared by the methods, so their contents last only until the next method that fills
 * them.
 */
#include "platform/win32/sqlite_registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace vqwin {

namespace {

// Layout of the file. Names are blobs of UTF-16 units, so any name Windows takes is
// kept exactly; `path` (the folded names from the hive down, joined by "\") and `fold`
// are big-endian, so that comparing the blobs orders them as the units compare. All
// descendants of a key with path P then sit in [P "\", P "]"), one index range.
// Ids are AUTOINCREMENT: never reused, so a handle to a deleted key cannot reach a new
// key made in its place.
constexpr int kSchemaVersion = 1;
// The three seeded rows are the hive roots: empty path, parent 0, ids 1 to 3 for hives 0 to 2.
// AUTOINCREMENT starts after them, so no other row has parent 0, and the "parent<>0" deletes can
// empty a hive without losing its root. No foreign key ties vals to keys: whoever deletes a key
// row must delete its values too.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hive INTEGER NOT NULL,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  path BLOB NOT NULL,
  mtime INTEGER NOT NULL,
  UNIQUE(hive, path));
CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, path);
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL,
  fold BLOB NOT NULL,
  name BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY(key, fold)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS vals_by_seq ON vals(key, seq);
INSERT OR IGNORE INTO keys(id, hive, parent, name, path, mtime) VALUES
  (1, 0, 0, x'', x'', 0), (2, 1, 0, x'', x'', 0), (3, 2, 0, x'', x'', 0);
PRAGMA user_version = 1;
)sql";

// Indexed by the Stmt enum, so the order here must match it; the static_assert in prepare_all
// compares only the counts. The value upsert leaves name and seq alone on a conflict, so writing
// "PATH" over "Path" keeps the first spelling and its place in the enumeration. A new value gets
// the key's highest seq plus 1: with 1 and 3 left it gets 4. Name lengths are halved because a
// unit takes two bytes.
constexpr const char* kSql[] = {
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT nested",
    "RELEASE nested",
    "ROLLBACK TO nested",
    "SELECT id FROM keys WHERE hive=?1 AND path=?2",
    "SELECT parent, mtime FROM keys WHERE id=?1",
    "INSERT INTO keys(hive, parent, name, path, mtime) VALUES(?1, ?2, ?3, ?4, ?5)",
    "UPDATE keys SET mtime=?2 WHERE id=?1",
    "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1",
    "DELETE FROM keys WHERE id=?1",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE hive=?1 AND path>=?2 AND path<?3)",
    "DELETE FROM keys WHERE hive=?1 AND path>=?2 AND path<?3",
    "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE hive=?1 AND parent<>0)",
    "DELETE FROM keys WHERE hive=?1 AND parent<>0",
    "SELECT type, data FROM vals WHERE key=?1 AND fold=?2",
    "INSERT INTO vals(key, fold, name, type, data, seq) VALUES(?1, ?2, ?3, ?4, ?5,"
    " (SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key=?1))"
    " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND fold=?2",
    "SELECT name, mtime FROM keys WHERE parent=?1 ORDER BY path LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY seq LIMIT 1 OFFSET ?2",
    "SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM keys WHERE parent=?1",
    "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(length(data)), 0) FROM vals WHERE key=?1",
};

// High byte first makes a bytewise compare agree with a compare of units: U+00FF gives 00 FF and
// U+0100 gives 01 00, in that order. Low byte first would give FF 00 and 00 01 and turn them
// round.
void append_be(std::string& out, std::u16string_view units) {
  for (char16_t c : units) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
}

// Folds ASCII a to z only, by subtracting 32: "Run" becomes 00 52 00 55 00 4E, the same bytes as
// "RUN". Other letters keep their case, so names that differ in those are different values. Stored
// value rows depend on this rule; changing it would leave existing rows unreachable.
void append_folded_be(std::string& out, std::u16string_view name) {
  for (char16_t c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
}

// Reads back names, which are stored in the machine's own byte order, unlike path and fold. SQLite
// gives a null pointer for an empty blob, hence no memcpy then.
std::u16string units_of(const void* blob, int bytes) {
  std::u16string out(static_cast<size_t>(bytes) / 2, u'\0');
  if (!out.empty()) std::memcpy(out.data(), blob, out.size() * 2);
  return out;
}

// A zero-length blob needs a non-null pointer, else SQLite binds NULL.
const void* blob_ptr(const void* p) { return p ? p : ""; }

// Steady clock, so that setting the system time neither cuts the wait short nor stretches it.
std::chrono::steady_clock::time_point busy_deadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(SqliteRegistryStore::kBusyTimeoutMs);
}

// Some locks are taken without the busy handler (a checkpoint's, a change of journal
// mode's) and answer SQLITE_BUSY at once; such a call is tried again every few ms until
// the busy timeout. True, after the pause, when it is worth another try.
bool pause_if_busy(int rc, std::chrono::steady_clock::time_point deadline) {
  constexpr int kRetryMs = 5;
  // The low byte is the primary code. Extended codes are switched on, so a busy answer can come as
  // SQLITE_BUSY_SNAPSHOT, 517, and 517 & 0xFF is 5, SQLITE_BUSY.
  if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return false;
  sqlite3_sleep(kRetryMs);
  return true;
}

// Refuses what another user could have changed: see the header.
LSTATUS check_private(const std::string& path, const struct stat& st, const char* what, std::string& message) {
  // Compared with the effective user, the one that file access is decided by.
  if (st.st_uid != geteuid()) {
    message = "refusing the registry store: " + path + " (" + what + ") belongs to user " +
              std::to_string(st.st_uid) + ", not to this user (" + std::to_string(geteuid()) + ")";
    return ERROR_ACCESS_DENIED;
  }
  // Only write bits count: 0755 passes, 0775 is refused. Others may be able to read the store.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    // Masked to twelve bits, the mode has at most four octal digits, so it fits the buffer with
    // its terminator.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    message = "refusing the registry store: " + path + " (" + what + ", mode " + mode +
              ") can be written by group or others; make it " + (S_ISDIR(st.st_mode) ? "0700" : "0600");
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Runs a cached statement once and resets it, whatever happens in between.
class SqliteRegistryStore::Use {
 public:
  explicit Use(sqlite3_stmt* s) : s_(s) {}
  // A SELECT left on a row would keep its read snapshot open, and binding to it again would fail
  // with SQLITE_MISUSE. Reset does not clear the bindings, so each use binds all its parameters
  // anew; old blob pointers may be dangling by then.
  ~Use() { sqlite3_reset(s_); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  // Bind results are not looked at here or in blob(). Parameters count from 1, as in the SQL text.
  Use& i64(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  // The bytes must live until the statement is reset.
  Use& blob(int i, const void* p, size_t n) {
    sqlite3_bind_blob64(s_, i, blob_ptr(p), n, SQLITE_STATIC);
    return *this;
  }
  Use& blob(int i, const std::string& s) { return blob(i, s.data(), s.size()); }
  int step() { return sqlite3_step(s_); }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// BEGIN ... COMMIT, or inside another Transaction a savepoint of it; rolls back
// unless committed. The caller holds the store's lock.
class SqliteRegistryStore::Transaction {
 public:
  // Depth above 0 means that a Transaction of this store is already open, which the recursive lock
  // allows only on the same thread. The write flag then has no effect, since a savepoint takes
  // part in whatever the outer transaction is.
  Transaction(SqliteRegistryStore& store, bool write) : store_(store), nested_(store.depth_ > 0) {
    // SQLite ends the whole transaction on some failures (a full disk, for one); a
    // savepoint would then begin a transaction of its own and commit on its own.
    if (nested_ && sqlite3_get_autocommit(store_.db_)) {
      rc_ = SQLITE_ABORT;
      return;
    }
    // An outer write takes the write lock at once with BEGIN IMMEDIATE. A plain BEGIN that read
    // first and wrote later could be refused with a busy error that waiting does not cure, because
    // its snapshot had gone stale.
    Use b(store_.stmts_[nested_ ? kSavepoint : write ? kBegin : kBeginRead]);
    rc_ = b.step();
    open_ = rc_ == SQLITE_DONE;
    if (open_) ++store_.depth_;
    // Holding the write lock now: every process's cache stops answering.
    counted_ = open_ && write && !nested_ && store_.cache_;
    // Only the outermost write is counted, so write_begun and write_ended stay paired, however
    // many savepoints run inside.
    if (counted_) store_.cache_->write_begun();
  }
  ~Transaction() {
    if (!open_) return;
    if (nested_) {
      // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then removes
      // it, so that the next "nested" savepoint pairs with its own release.
      Use(store_.stmts_[kRollbackToSavepoint]).step();
      Use(store_.stmts_[kReleaseSavepoint]).step();
    } else {
      // If SQLite has already ended the transaction this fails harmlessly; depth and counters
      // still have to be put back below.
      Use(store_.stmts_[kRollback]).step();
    }
    --store_.depth_;
    if (counted_) store_.cache_->write_ended();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return open_; }
  int rc() const { return rc_; }
  // On failure open_ stays true, so the destructor still rolls back and restores the depth. A
  // nested commit only merges into the outer transaction, which can still undo it.
  int commit() {
    int rc = Use(store_.stmts_[nested_ ? kReleaseSavepoint : kCommit]).step();
    if (rc == SQLITE_DONE) {
      open_ = false;
      --store_.depth_;
      if (counted_) store_.cache_->write_ended();
    }
    return rc;
  }

 private:
  SqliteRegistryStore& store_;
  const bool nested_;
  bool counted_ = false;  // an outermost write that the change counters follow
  bool open_ = false;
  int rc_ = SQLITE_OK;
};

SqliteRegistryStore::SqliteRegistryStore(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}

SqliteRegistryStore::~SqliteRegistryStore() {
  // Statements must go before the connection: sqlite3_close refuses with SQLITE_BUSY while any are
  // left. After a partly failed prepare_all the rest are null, which finalize accepts.
  for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

LSTATUS SqliteRegistryStore::open(const std::string& folder, std::shared_ptr<SqliteRegistryStore>& out,
                                  std::string& message) {
  // An existing folder is fine here, whoever made it; the checks below decide whether it is
  // accepted.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    message = "cannot make the registry folder " + folder + ": " + std::strerror(errno);
    return ERROR_CANTOPEN;
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    message = "the registry folder " + folder + " is not a folder";
    return ERROR_CANTOPEN;
  }
  if (LSTATUS r = check_private(folder, st, "folder", message)) return r;

  std::string file = folder + "/" + kFileName;
  // Made here rather than by SQLite, which would use 0644; its -wal and -shm files
  // take the database file's mode.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // The umask can take bits away from the mode given to open(), so the exact mode is set again.
    // O_EXCL means that this touches only a file made just now, never the mode of an existing one.
    fchmod(fd, 0600);
    ::close(fd);
  } else if (errno != EEXIST) {
    message = "cannot make the registry store " + file + ": " + std::strerror(errno);
    return ERROR_CANTOPEN;
  }
  for (const char* suffix : {"", "-wal", "-shm", "-gen"}) {
    std::string f = file + suffix;
    if (stat(f.c_str(), &st) != 0) {
      // SQLite makes and removes the -wal and -shm files as connections come and go, so a missing
      // side file is normal.
      if (*suffix && errno == ENOENT) continue;
      message = "cannot read the registry store " + f + ": " + std::strerror(errno);
      return ERROR_CANTOPEN;
    }
    if (!S_ISREG(st.st_mode)) {
      message = "the registry store " + f + " is not a plain file";
      return ERROR_CANTOPEN;
    }
    if (LSTATUS r = check_private(f, st, "file", message)) return r;
  }

  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's own locking of the connection, so each use of it after open() must hold
  // mutex_. Without SQLITE_OPEN_CREATE, a file that vanished since the check is an error rather
  // than made anew with another mode.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. It holds the error text, so
    // it is read before the close.
    message = "cannot open the registry store " + file + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return rc == SQLITE_NOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_CANTOPEN;
  }
  // The store owns the connection from here on, so the returns below need no close of their own.
  std::shared_ptr<SqliteRegistryStore> store(new SqliteRegistryStore(db, file));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);

  std::string error;  // SQLite's text for the last failure, kept before it is reset
  auto fail = [&](LSTATUS status) {
    message = "the registry store " + file + " cannot be used: " + (error.empty() ? sqlite3_errmsg(db) : error);
    return status;
  };
  // Ends with SQLITE_OK only when a row came back. The text is saved before sqlite3_finalize, and
  // before a later ROLLBACK can replace it.
  auto pragma_int = [&](const char* sql, int64_t& value) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        value = sqlite3_column_int64(s, 0);
        rc = SQLITE_OK;
      }
    }
    if (rc != SQLITE_OK) error = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    return rc;
  };
  // A file that is no SQLite database fails here, at the first read.
  int64_t version = 0;
  if (pragma_int("PRAGMA user_version", version) != SQLITE_OK) return fail(ERROR_BADDB);
  auto deadline = busy_deadline();
  // Version 0 marks a database that has no schema yet. Several processes may get here together, so
  // each pass sets WAL, takes the write lock and looks again before making anything.
  while (version == 0) {
    // journal_mode is kept in the file, so only its maker sets it.
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // The journal mode cannot change inside a transaction, so it comes before BEGIN.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Read again under the lock: if two processes both saw 0, the second to get the lock now reads
    // 1, skips the schema and commits nothing.
    if (rc == SQLITE_OK && (rc = pragma_int("PRAGMA user_version", version)) == SQLITE_OK && version == 0) {
      rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
      // Set even if the schema failed; the failure path below either puts it back to 0 or returns.
      version = kSchemaVersion;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    if (error.empty()) error = sqlite3_errmsg(db);
    // Fails harmlessly when the error came before BEGIN. Without it, a retry after a failed COMMIT
    // would try to begin inside the open transaction.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Another process making the store at the same moment holds the lock.
    if (pause_if_busy(rc, deadline)) {
      error.clear();
      version = 0;
      // If the other process has finished by now this reads its version, and the loop condition
      // ends the loop without another try.
      if ((rc = pragma_int("PRAGMA user_version", version)) == SQLITE_OK) continue;
    }
    return fail((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT ? ERROR_BADDB : ERROR_CANTWRITE);
  }
  // There is no migration: a layout with any other number, older or newer, is refused untouched.
  if (version != kSchemaVersion) {
    message = "the registry store " + file + " has layout version " + std::to_string(version) + ", not " +
              std::to_string(kSchemaVersion);
    return ERROR_BADDB;
  }
  // WAL makes NORMAL safe against crashes of the process; a power cut may lose the
  // last changes, as Windows' lazy registry flush may.
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  if (LSTATUS r = store->prepare_all(message)) return r;
  // The cache may be absent, so every use of cache_ tests it first; the store then answers from
  // SQLite alone.
  store->cache_ = RegistryReadCache::open(file);
  out = std::move(store);
  return ERROR_SUCCESS;
}

LSTATUS SqliteRegistryStore::prepare_all(std::string& message) {
  static_assert(sizeof kSql / sizeof kSql[0] == kStmtCount);
  for (int i = 0; i < kStmtCount; ++i) {
    // Preparing also checks the layout: a database that has the right version number but lacks a
    // table or column fails here. The statements already prepared are finalized by the destructor.
    if (sqlite3_prepare_v3(db_, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[i], nullptr) != SQLITE_OK) {
      message = "the registry store " + file_ + " is not a registry: " + sqlite3_errmsg(db_);
      return ERROR_BADDB;
    }
  }
  return ERROR_SUCCESS;
}

// Must run before another call on the connection, since sqlite3_errmsg describes the latest one.
// In a return statement it runs before the Transaction's destructor, so the rollback does not
// replace the text. What is neither corruption nor lack of memory, a busy timeout included,
// becomes a read or write error according to `writing`.
LSTATUS SqliteRegistryStore::failure(int rc, bool writing) {
  std::fprintf(stderr, "vqwin registry: %s: %s\n", file_.c_str(), sqlite3_errmsg(db_));
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
  }
}

// Also serves as the test that a key exists. A root succeeds with parent 0, which is no row's id.
LSTATUS SqliteRegistryStore::parent_of(KeyId id, KeyId& parent) {
  Use q(stmts_[kKeyParent]);
  q.i64(1, id);
  int rc = q.step();
  if (rc == SQLITE_ROW) {
    parent = sqlite3_column_int64(q.get(), 0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : failure(rc, false);
}

LSTATUS SqliteRegistryStore::live_key(KeyId id) {
  bool cached = cache_ && cache_->begin_read();
  if (cached) {
    // An empty optional means that the cache does not know; false means that it knows the key is
    // deleted.
    if (std::optional<bool> live = cache_->live(id)) return *live ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  KeyId parent;
  LSTATUS r = parent_of(id, parent);
  // Checked after the read: an answer fetched while some process was writing may already be out of
  // date and must not be kept. SQLite failures are not kept either, as they say nothing about the
  // key.
  if (cached && (r == ERROR_SUCCESS || r == ERROR_KEY_DELETED) && cache_->still_quiet()) {
    cache_->keep_live(id, r == ERROR_SUCCESS);
  }
  return r;
}

LSTATUS SqliteRegistryStore::find_key(Hive hive, const std::u16string& path, KeyId& id) {
  // For hive 1 and path "AB" the buffer is 01 00 41 00 42. The whole of it is the cache's key,
  // while the statement gets the hive as a number and binds the last four bytes.
  std::string& be = scratch_[0];
  be.clear();
  be += static_cast<char>(hive);  // the cache's key; the statement binds what follows
  append_be(be, path);
  bool cached = cache_ && cache_->begin_read();
  if (cached) {
    // Two optionals: the outer one is empty when the cache has no answer, the inner one when the
    // path is known to be missing. Caching misses matters as programs often probe for keys that do
    // not exist.
    if (std::optional<std::optional<KeyId>> hit = cache_->key(be)) {
      if (!*hit) return ERROR_FILE_NOT_FOUND;
      id = **hit;
      return ERROR_SUCCESS;
    }
  }
  std::optional<KeyId> found;
  {
    Use q(stmts_[kFindKey]);
    q.i64(1, static_cast<int>(hive)).blob(2, be.data() + 1, be.size() - 1);
    int rc = q.step();
    if (rc == SQLITE_ROW) {
      found = sqlite3_column_int64(q.get(), 0);
    } else if (rc != SQLITE_DONE) {
      return failure(rc, false);
    }
  }
  if (cached && cache_->still_quiet()) cache_->keep_key(be, found);
  if (!found) return ERROR_FILE_NOT_FOUND;
  id = *found;
  return ERROR_SUCCESS;
}

LSTATUS SqliteRegistryStore::open_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out) {
  std::lock_guard lock(mutex_);
  // A root is never deleted; any other base is checked, else a key made in place of a
  // deleted one would be reached through the stale handle.
  if (!is_root(base) || names.empty()) {
    if (LSTATUS r = live_key(base.id)) return r;
  }
  if (names.empty()) {
    out = base;
    return ERROR_SUCCESS;
  }
  // One lookup of the full path is enough. create_key makes each level in turn and delete_key
  // refuses a key with children, so a key that exists has all its ancestors. A key directly under
  // a root gets no leading "\".
  std::u16string path = base.path;
  for (std::u16string_view name : names) {
    if (!path.empty()) path += u'\\';
    append_folded(path, name);
  }
  KeyId id;
  if (LSTATUS r = find_key(base.hive, path, id)) return r;
  out = KeyRef{base.hive, id, std::move(path)};
  return ERROR_SUCCESS;
}

LSTATUS SqliteRegistryStore::create_key(const KeyRef& base, std::span<const std::u16string_view> names, KeyRef& out,
                                        bool& created) {
  std::lock_guard lock(mutex_);
  created = false;
  Transaction t(*this, true);
  if (!t.ok()) return failure(t.rc(), true);
  KeyId id = base.id, parent;
  // Only the result matters, as parent is not used: it stops new keys from being made below a
  // deleted base. The write lock is already held, so the base cannot vanish before the commit.
  if (LSTATUS r = parent_of(base.id, parent)) return r;
  std::u16string path = base.path;
  uint64_t now = filetime_now();
  for (std::u16string_view name : names) {
    if (!path.empty()) path += u'\\';
    append_folded(path, name);
    KeyId found;
    LSTATUS r = find_key(base.hive, path, found);
    if (r == ERROR_SUCCESS) {
      id = found;
      // The flag tells about the last name only. With B present and C missing, the names B, C give
      // false and then true; with both present it ends false.
      created = false;
      continue;
    }
    if (r != ERROR_FILE_NOT_FOUND) return r;
    std::string& be = scratch_[0];
    // find_key left the hive byte at the front of this same buffer, so the path is encoded again
    // without it.
    be.clear();
    append_be(be, path);
    {
      Use ins(stmts_[kInsertKey]);
      ins.i64(1, static_cast<int>(base.hive)).i64(2, id).blob(3, name.data(), name.size() * 2).blob(4, be);
      ins.i64(5, static_cast<int64_t>(now));
      if (int rc = ins.step(); rc != SQLITE_DONE) return failure(rc, true);
    }
    {
      // Here id is still the parent, whose time changes because it gained a subkey.
      Use touch(stmts_[kTouchKey]);
      if (int rc = touch.i64(1, id).i64(2, static_cast<int64_t>(now)).step(); rc != SQLITE_DONE) {
        return failure(rc, true);
      }
    }
    // The UPDATE above does not alter the last inserted rowid, so this is the new key's id and the
    // parent for the next name.
    id = sqlite3_last_insert_rowid(db_);
    created = true;
  }
  if (int rc = t.commit(); rc != SQLITE_DONE) return failure(rc, true);
  out = KeyRef{base.hive, id, std::move(path)};
  return ERROR_SUCCESS;
}

LSTATUS SqliteRegistryStore::delete_key(const KeyRef& key) {
  if (is_root(key)) return ERROR_ACCESS_DENIED;
  std::lock_guard lock(mutex_);
  Transaction t(*this, true);
  if (!t.ok()) return failure(t.rc(), true);
  KeyId parent;
  if (LSTATUS r = parent_of(key.id, parent)) return r;
  {
    Use q(stmts_[kHasChildren]);
    int rc = q.i64(1, key.id).step();
    // Same answer as Windows' RegDeleteKey gives for a key with subkeys; delete_tree is the call
    // that removes those.
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return failure(rc, false);
  }
  // Ids are not used again, so values left behind would stay in the file for good, out of reach of
  // any key.
  for (Stmt s : {kDeleteKeyValues, kDeleteKeyRow}) {
    if (int rc = Use(stmts_[s]).i64(1, key.id).step(); rc != SQLITE_DONE) return failure(rc, true);
  }
  if (int rc = Use(stmts_[kTouchKey]).i64(1, parent).i64(2, static_cast<int64_t>(filetime_now())).step();
      rc != SQLITE_DONE) {
    return failure(rc, true);
  }
  if (int rc = t.commit(); rc != SQLITE_DONE) return failure(rc, true);
  return ERROR_SUCCESS;
}

LSTATUS SqliteRegistryStore::delete_tree(const KeyRef& key, bool keep_key) {
  if (!keep_key && is_root(key)) return ERROR_ACCESS_DENIED;
  std::lock_guard lock(mutex_);
  Transaction t(*this, true);
  if (!t.ok()) return failure(t.rc(), true);
  KeyId parent;
  if (LSTATUS r = parent_of(key.id, parent)) return r;
  int hive = static_cast<int>(key.hive);
  // The path range does not work for a root: its path is empty and top-level keys have no leading
  // "\", so "SOFTWARE", starting with 0x53, would fall below "\" at 0x5C. The whole hive is
  // matched instead. Only keep_key calls get this far with a root.
  if (is_root(key)) {
    for (Stmt s : {kDeleteHiveValues, kDeleteHiveKeys}) {
      if (int rc = Use(stmts_[s]).i64(1, hive).step(); rc != SQLITE_DONE) return failure(rc, true);
    }
  } else {
    std::string& lo = scratch_[0];
    std::string& hi = scratch_[1];
    // For path "A\B" the range runs from "A\B\" up to, but not including, "A\B]". "A\B\C" is
    // inside; the sibling "A\BC" sorts below it and "A\B_X" above, and so both survive. hi is
    // copied before the "\" is added to lo.
    lo.clear();
    append_be(lo, key.path);
    hi = lo;
    append_be(lo, u"\\");
    append_be(hi, u"]");  // the unit after "\"
    // Values go first, because their statement finds the key ids through the key rows that the
    // second one deletes.
    for (Stmt s : {kDeleteBelowValues, kDeleteBelowKeys}) {
      if (int rc = Use(stmts_[s]).i64(1, hive).blob(2, lo).blob(3, hi).step(); rc != SQLITE_DONE) {
        return failure(rc, true);
      }
    }
  }
  // The key itself lies outside the range, and a root outside the hive deletes, so its own values
  // need this step.
  if (int rc = Use(stmts_[kDeleteKeyValues]).i64(1, key.id).step(); rc != SQLITE_DONE) return failure(rc, true);
  int64_t now = static_cast<int64_t>(filetime_now());
  if (keep_key) {
    if (int rc = Use(stmts_[kTouchKey]).i64(1, key.id).i64(2, now).step(); rc != SQLITE_DONE) {
      return failure(rc, true);
    }
  } else {
    if (int rc = Use(stmts_[kDeleteKeyRow]).i64(1, key.id).step(); rc != SQLITE_DONE) return failure(rc, true);
    if (int rc = Use(stmts_[kTouchKey]).i64(1, parent).i64(2, now).step(); rc != SQLITE_DONE) {
      return failure(rc, true);
    }
  }
  if (int rc = t.commit(); rc != SQLITE_DONE) return failure(rc, true);
  return ERROR_SUCCESS;
}

LSTATUS SqliteRegistryStore::query_value(const KeyRef& key, std::u16string_view name, DWORD* type, BYTE* data,
                                         DWORD capacity, DWORD& size) {
  std::lock_guard lock(mutex_);
  // The cache's key is the id's 8 bytes, then the folded name the statement binds.
  std::string& fold = scratch_[0];
  // Value names are only unique within a key, so the id goes in front. The statement later skips
  // these 8 bytes and binds the rest.
  fold.assign(reinterpret_cast<const char*>(&key.id), sizeof key.id);
  append_folded_be(fold, name);
  // Success does not mean that the data was copied: with 12 bytes stored and a capacity of 8, size
  // becomes 12, the buffer is untouched and the result is still ERROR_SUCCESS. The caller compares
  // size with its capacity. The blob pointer is valid only until the statement is reset, so the
  // copy happens while the row is current.
  auto answer = [&](DWORD found_type, const void* blob, DWORD found_size) {
    if (type) *type = found_type;
    size = found_size;
    if (data && size && size <= capacity) std::memcpy(data, blob, size);
    return ERROR_SUCCESS;
  };
  bool cached = cache_ && cache_->begin_read();
  // A null pointer means that the cache does not know. A pointer to an empty optional means that
  // the value is known to be missing: the query is skipped, but the key is still checked at the
  // end.
  const std::optional<RegistryReadCache::Value>* hit = cached ? cache_->value(fold) : nullptr;
  if (hit && *hit) return answer((*hit)->type, (*hit)->data.data(), static_cast<DWORD>((*hit)->data.size()));
  if (!hit) {
    Use q(stmts_[kGetValue]);
    q.i64(1, key.id).blob(2, fold.data() + sizeof key.id, fold.size() - sizeof key.id);
    int rc = q.step();
    if (rc == SQLITE_ROW) {
      auto found_type = static_cast<DWORD>(sqlite3_column_int64(q.get(), 0));
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(q.get(), 1));
      auto found_size = static_cast<DWORD>(sqlite3_column_bytes(q.get(), 1));
      if (cached && cache_->still_quiet()) {
        cache_->keep_value(fold, RegistryReadCache::Value{found_type, std::string(blob, found_size)});
      }
      return answer(found_type, blob, found_size);
    }
    if (rc != SQLITE_DONE) return failure(rc, false);
    if (cached && cache_->still_quiet()) cache_->keep_value(fold, std::nullopt);
  }
  // Only a miss pays for telling a missing value from a deleted key.
  if (LSTATUS r = live_key(key.id)) return r;
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS SqliteRegistryStore::set_value(const KeyRef& key, std::u16string_view name, DWORD type, const BYTE* data,
                                       DWORD size) {
  std::lock_guard lock(mutex_);
  Transaction t(*this, true);
  if (!t.ok()) return failure(t.rc(), true);
  {
    Use touch(stmts_[kTouchKey]);
    int rc = touch.i64(1, key.id).i64(2, static_cast<int64_t>(filetime_now())).step();
    if (rc != SQLITE_DONE) return failure(rc, true);
    // No row updated means that the key is gone. Touching it first finds this out before a value
    // is written for a key that does not exist.
    if (sqlite3_changes(db_) == 0) return ERROR_KEY_DELETED;
  }
  std::string& fold = scratch_[0];
  fold.clear();
  append_folded_be(fold, name);
  {
    Use up(stmts_[kSetValue]);
    up.i64(1, key.id).blob(2, fold).blob(3, name.data(), name.size() * 2).i64(4, type);
    // Null data is stored as an empty value, whatever size says.
    up.blob(5, data, data ? size : 0);
    if (int rc = up.step(); rc != SQLITE_DONE) return failure(rc, true);
  }
  if (int rc = t.commit(); rc != SQLITE_DONE) return failure(rc, true);
  return ERROR_SUCCESS;
}

LSTATUS SqliteRegistryStore::delete_value(const KeyRef& key, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  Transaction t(*this, true);
  if (!t.ok()) return failure(t.rc(), true);
  std::string& fold = scratch_[0];
  fold.clear();
  append_folded_be(fold, name);
  {
    Use del(stmts_[kDeleteValue]);
    if (int rc = del.i64(1, key.id).blob(2, fold).step(); rc != SQLITE_DONE) return failure(rc, true);
  }
  // Read before another statement changes the count. Returning here rolls back, so a failed delete
  // leaves the key's time as it was.
  if (sqlite3_changes(db_) == 0) {
    KeyId parent;
    if (LSTATUS r = parent_of(key.id, parent)) return r;
    return ERROR_FILE_NOT_FOUND;
  }
  if (int rc = Use(stmts_[kTouchKey]).i64(1, key.id).i64(2, static_cast<int64_t>(filetime_now())).step();
      rc != SQLITE_DONE) {
    return failure(rc, true);
  }
  if (int rc = t.commit(); rc != SQLITE_DONE) return failure(rc, true);
  return ERROR_SUCCESS;
}

// Each call is a query of its own that skips `index` rows, so a change between calls shifts the
// positions: delete the subkey at 0, and the one that was at 1 is now at 0. Siblings share their
// parent's path prefix, so ordering by path orders them by folded name.
LSTATUS SqliteRegistryStore::enum_key(const KeyRef& key, DWORD index, std::u16string& name, uint64_t& last_write) {
  std::lock_guard lock(mutex_);
  {
    Use q(stmts_[kEnumKey]);
    int rc = q.i64(1, key.id).i64(2, index).step();
    if (rc == SQLITE_ROW) {
      name = units_of(sqlite3_column_blob(q.get(), 0), sqlite3_column_bytes(q.get(), 0));
      last_write = static_cast<uint64_t>(sqlite3_column_int64(q.get(), 1));
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return failure(rc, false);
  }
  // No row means either that the index is past the end or that the key was deleted, which this
  // tells apart.
  KeyId parent;
  if (LSTATUS r = parent_of(key.id, parent)) return r;
  return ERROR_NO_MORE_ITEMS;
}

// Values come in the order in which they were first set, not by name; setting one again does not
// move it.
LSTATUS SqliteRegistryStore::enum_value(const KeyRef& key, DWORD index, std::u16string& name, DWORD& type,
                                        std::vector<BYTE>& data) {
  std::lock_guard lock(mutex_);
  {
    Use q(stmts_[kEnumValue]);
    int rc = q.i64(1, key.id).i64(2, index).step();
    if (rc == SQLITE_ROW) {
      name = units_of(sqlite3_column_blob(q.get(), 0), sqlite3_column_bytes(q.get(), 0));
      type = static_cast<DWORD>(sqlite3_column_int64(q.get(), 1));
      const auto* blob = static_cast<const BYTE*>(sqlite3_column_blob(q.get(), 2));
      data.assign(blob, blob + sqlite3_column_bytes(q.get(), 2));
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return failure(rc, false);
  }
  KeyId parent;
  if (LSTATUS r = parent_of(key.id, parent)) return r;
  return ERROR_NO_MORE_ITEMS;
}

LSTATUS SqliteRegistryStore::key_info(const KeyRef& key, KeyInfo& info) {
  std::lock_guard lock(mutex_);
  // One read transaction, so the counts and lengths describe one moment.
  Transaction t(*this, false);
  if (!t.ok()) return failure(t.rc(), false);
  info = KeyInfo{};
  {
    Use q(stmts_[kKeyParent]);
    int rc = q.i64(1, key.id).step();
    // Inside transact() the read transaction is a savepoint and sees the body's own uncommitted
    // changes, a deletion included.
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return failure(rc, false);
    info.last_write = static_cast<uint64_t>(sqlite3_column_int64(q.get(), 1));
  }
  {
    Use q(stmts_[kKeyCounts]);
    int rc = q.i64(1, key.id).step();
    // An aggregate gives one row even for a key with nothing in it, with counts and lengths of 0,
    // so no row is a failure.
    if (rc != SQLITE_ROW) return failure(rc, false);
    info.subkeys = static_cast<DWORD>(sqlite3_column_int64(q.get(), 0));
    info.max_subkey_name = static_cast<DWORD>(sqlite3_column_int64(q.get(), 1));
  }
  {
    Use q(stmts_[kValueCounts]);
    int rc = q.i64(1, key.id).step();
    if (rc != SQLITE_ROW) return failure(rc, false);
    info.values = static_cast<DWORD>(sqlite3_column_int64(q.get(), 0));
    info.max_value_name = static_cast<DWORD>(sqlite3_column_int64(q.get(), 1));
    info.max_value_data = static_cast<DWORD>(sqlite3_column_int64(q.get(), 2));
  }
  // The result is ignored because nothing was written; if this fails, the destructor ends the
  // transaction.
  t.commit();
  return ERROR_SUCCESS;
}

// The body's calls nest as savepoints, so one of them can fail and be undone while the rest stay.
// Any status but ERROR_SUCCESS from the body, or an exception, rolls back everything, including
// calls that had succeeded.
LSTATUS SqliteRegistryStore::transact(const std::function<LSTATUS()>& body) {
  std::lock_guard lock(mutex_);
  Transaction t(*this, true);
  if (!t.ok()) return failure(t.rc(), true);
  if (LSTATUS r = body()) return r;
  // Ended by a failure that the body went past: its changes are gone.
  if (sqlite3_get_autocommit(db_)) {
    std::fprintf(stderr, "vqwin registry: %s: the transaction was ended by a failure\n", file_.c_str());
    return ERROR_CANTWRITE;
  }
  if (int rc = t.commit(); rc != SQLITE_DONE) return failure(rc, true);
  return ERROR_SUCCESS;
}

// Not for use inside transact(): SQLite answers SQLITE_LOCKED for a checkpoint within the
// connection's own transaction, and as that is not a busy code the loop fails at once.
LSTATUS SqliteRegistryStore::checkpoint() {
  std::lock_guard lock(mutex_);
  // One checkpoint of a file runs at a time: a second one is tried again.
  auto deadline = busy_deadline();
  for (;;) {
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc == SQLITE_OK) return ERROR_SUCCESS;
    if (!pause_if_busy(rc, deadline)) return failure(rc, true);
  }
}

}  // namespace vqwin
