/*
 * Answers the engine's record frames on one connection out of an SQLite database. Each request is
 * decoded, dispatched on its operation number to a handler that runs SQL or blob I/O, and answered
 * with a status. Every connection has its own database handle, so a transaction belongs to the
 * connection that began it. The table and current row are not kept here between requests: they
 * travel in the position block, which the reply copies from the request before a handler changes
 * it.
 */
#include "platform/vcde/testing/sqlite_record_peer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_reply.h"
#include "platform/vcde/wire/record_request.h"

namespace vcde::testing {

namespace {

constexpr size_t kKeyLength = 16;
constexpr size_t kPositionLength = 4;
constexpr std::string_view kBlobsName = "blobs";

// The peer's marks in a position block: "SQLT", the table, and from byte 8 the
// current rowid (0: none).
constexpr uint8_t kKeyedTable = 'K';
constexpr uint8_t kBlobTable = 'V';
constexpr size_t kTableAt = 4;
constexpr size_t kCurrentAt = 8;

constexpr uint16_t kStatusNotServed = 1;

struct Database {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* insertBlob = nullptr;
  sqlite3_stmt* readBlob = nullptr;
  sqlite3_stmt* growBlob = nullptr;
  // Statements go before the handle, since sqlite3_close refuses to close while one is left.
  // Finalizing a null statement does nothing, so a Database that was only partly opened can be
  // destroyed too.
  ~Database() {
    for (sqlite3_stmt* s : {insert, insertBlob, readBlob, growBlob}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
};

bool openDatabase(const std::string& path, Database* d) {
  // A failed open usually still leaves a handle in d->db; the destructor closes it.
  if (sqlite3_open(path.c_str(), &d->db) != SQLITE_OK) return false;
  // Connections of the peer may meet while the first one makes the tables.
  sqlite3_busy_timeout(d->db, 10000);
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
      "CREATE TABLE IF NOT EXISTS records(k BLOB NOT NULL, v BLOB NOT NULL);"
      "CREATE UNIQUE INDEX IF NOT EXISTS records_k ON records(k);"
      "CREATE TABLE IF NOT EXISTS blobs(id INTEGER PRIMARY KEY, v BLOB NOT NULL);";
  auto prepare = [d](const char* sql, sqlite3_stmt** out) {
    return sqlite3_prepare_v2(d->db, sql, -1, out, nullptr) == SQLITE_OK;
  };
  // The setup has to run first in this chain: preparing a statement fails when its table does not
  // exist yet.
  return sqlite3_exec(d->db, setup, nullptr, nullptr, nullptr) == SQLITE_OK &&
         prepare("INSERT INTO records(k, v) VALUES(?, ?)", &d->insert) &&
         prepare("INSERT INTO blobs(v) VALUES(?)", &d->insertBlob) &&
         prepare("SELECT v FROM blobs WHERE id = ?", &d->readBlob) &&
         prepare("UPDATE blobs SET v = v || zeroblob(?) WHERE id = ?", &d->growBlob);
}

// Whether the key buffer's name (up to its zero) ends in the component "blobs".
bool namesBlobs(const wire::RecordRequest& request) {
  auto end = std::find(request.key.begin(), request.key.end(), uint8_t(0));
  std::string_view name(reinterpret_cast<const char*>(request.key.data()), size_t(end - request.key.begin()));
  // For "data/blobs" the slash is at 4 and the name compared starts at 5, "blobs". Without a
  // separator the whole name is compared. The comparison is case-sensitive.
  size_t slash = name.find_last_of("\\/");
  return name.substr(slash == std::string_view::npos ? 0 : slash + 1) == kBlobsName;
}

// Rowids start from 1 again in the emptied table.
uint16_t createBlobs(Database& d, const wire::RecordRequest& request) {
  if (!namesBlobs(request)) return kStatusNotServed;
  // The table has no AUTOINCREMENT, so SQLite picks the largest rowid plus one, which is 1 once
  // the rows are gone.
  return sqlite3_exec(d.db, "DELETE FROM blobs;", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 2;
}

uint16_t insertKeyed(Database& d, const wire::RecordRequest& request, wire::RecordReply* reply) {
  if (request.data.size() < kKeyLength) return 22;
  sqlite3_stmt* s = d.insert;
  // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset comes
  // before the binds.
  sqlite3_reset(s);
  // SQLITE_STATIC makes SQLite use the request's bytes without a copy, which works because they
  // outlive the step. Both binds start at the same byte: the value holds the whole record, its key
  // included.
  sqlite3_bind_blob(s, 1, request.data.data(), int(kKeyLength), SQLITE_STATIC);
  sqlite3_bind_blob(s, 2, request.data.data(), int(request.data.size()), SQLITE_STATIC);
  int result = sqlite3_step(s);
  // The unique index on k turns a duplicate key into this result.
  if (result == SQLITE_CONSTRAINT) return 5;
  if (result != SQLITE_DONE) return 2;
  // The engine answers the record's key in the key buffer; so does the peer.
  reply->key.assign(request.data.begin(), request.data.begin() + kKeyLength);
  reply->keyLength = kKeyLength;
  return 0;
}

uint16_t insertBlob(Database& d, const wire::RecordRequest& request, wire::RecordReply* reply) {
  sqlite3_stmt* s = d.insertBlob;
  sqlite3_reset(s);
  sqlite3_bind_blob(s, 1, request.data.data(), int(request.data.size()), SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_DONE) return 2;
  // The last rowid is kept per database handle, so inserts on other connections do not disturb it.
  // Storing it makes the new record current for a following position request or chunk write.
  wire::putU64(reply->positionBlock.data() + kCurrentAt, uint64_t(sqlite3_last_insert_rowid(d.db)));
  return 0;
}

uint16_t blobPosition(const wire::RecordRequest& request, wire::RecordReply* reply) {
  uint64_t current = wire::getU64(request.positionBlock.data() + kCurrentAt);
  if (current == 0) return 8;
  if (request.dataBufferSize < kPositionLength) return 22;
  reply->data.resize(kPositionLength);
  // The same four-byte form that readBlob and a chunk read take back in data bytes 0-3.
  wire::putU32(reply->data.data(), uint32_t(current));
  return 0;
}

uint16_t readBlob(Database& d, const wire::RecordRequest& request, wire::RecordReply* reply) {
  if (request.data.size() < kPositionLength) return 22;
  uint32_t rowid = wire::getU32(request.data.data());
  sqlite3_stmt* s = d.readBlob;
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, rowid);
  if (sqlite3_step(s) != SQLITE_ROW) return 43;
  const uint8_t* value = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
  size_t length = size_t(sqlite3_column_bytes(s, 0));
  size_t delivered = std::min<size_t>(length, request.dataBufferSize);
  // Copied before the reset below, which ends the life of the pointer SQLite returned.
  reply->data.assign(value, value + delivered);
  sqlite3_reset(s);  // ends the read, so no snapshot outlives the request
  // Set for a shortened value too: a 100-byte value with a 40-byte buffer delivers 40 bytes,
  // becomes current and answers 22.
  wire::putU64(reply->positionBlock.data() + kCurrentAt, rowid);
  return delivered < length ? 22 : 0;
}

uint16_t transaction(Database& d, uint32_t operation, wire::RecordReply* reply) {
  const char* sql = operation == 19 ? "BEGIN" : operation == 20 ? "COMMIT" : "ROLLBACK";
  // SQLite does not nest BEGIN, so a second begin answers 2. An end or abort with no transaction
  // open fails as well and answers 39.
  if (sqlite3_exec(d.db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return operation == 19 ? 2 : 39;
  if (operation == 19) {
    // The engine's first level id.
    reply->key.assign(4, 0);
    wire::putU32(reply->key.data(), 1);
  } else {
    // The reply still holds the request's key at this point; an end or abort answers none.
    reply->key.clear();
  }
  reply->keyLength = uint32_t(reply->key.size());
  return 0;
}

// A chunk of the current (op 53) or the named (op 23) value through SQLite's
// incremental blob I/O; a write past the value's end grows it by zeros first.
uint16_t blobChunk(Database& d, const wire::RecordRequest& request, bool write, wire::RecordReply* reply) {
  // A write descriptor has the offset at byte 8, the length at 12 and the chunk itself from 16. A
  // read descriptor has the rowid at 0, the offset at 12 and the length at 16. A read leaves the
  // current rowid as it was, unlike readBlob.
  const size_t descriptor = write ? 16 : 20;
  if (request.data.size() < descriptor) return 62;
  const uint8_t* p = request.data.data();
  uint64_t rowid = write ? wire::getU64(request.positionBlock.data() + kCurrentAt) : wire::getU32(p);
  uint32_t offset = wire::getU32(p + (write ? 8 : 12));
  uint32_t length = wire::getU32(p + (write ? 12 : 16));
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(d.db, "main", "blobs", "v", sqlite3_int64(rowid), write, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return 43;
  }
  uint32_t size = uint32_t(sqlite3_blob_bytes(blob));
  uint16_t status = 0;
  // With a 10-byte value, offset 8 and length 6, the end is 14 and the value grows by 4. An offset
  // equal to the size appends; one beyond it is not grown and gets 103 below. The sum is taken in
  // 64 bits, so a large offset and length cannot wrap.
  if (write && request.data.size() - descriptor >= length && offset <= size && uint64_t(offset) + length > size) {
    // A blob handle cannot grow its value: it grows by zeros first, as a caller of
    // SQLite's incremental I/O does.
    sqlite3_blob_close(blob);
    // Cleared so that the failure path below does not close the old handle a second time.
    blob = nullptr;
    if (sqlite3_bind_int64(d.growBlob, 1, sqlite3_int64(offset) + length - size) != SQLITE_OK ||
        sqlite3_bind_int64(d.growBlob, 2, sqlite3_int64(rowid)) != SQLITE_OK || sqlite3_step(d.growBlob) != SQLITE_DONE ||
        sqlite3_blob_open(d.db, "main", "blobs", "v", sqlite3_int64(rowid), 1, &blob) != SQLITE_OK) {
      sqlite3_reset(d.growBlob);
      sqlite3_blob_close(blob);
      return 2;
    }
    // Both ways out of the growth reset the statement, so the next request can bind to it again.
    sqlite3_reset(d.growBlob);
    size = uint32_t(sqlite3_blob_bytes(blob));
  }
  if (write) {
    // After the growth above, two cases remain here: fewer data bytes than the descriptor's length
    // (62), or an offset beyond the value (103, which wins when both hold).
    if (request.data.size() - descriptor < length || uint64_t(offset) + length > size) {
      status = offset > size ? 103 : 62;
    } else if (sqlite3_blob_write(blob, p + descriptor, int(length), int(offset)) != SQLITE_OK) {
      status = 2;
    }
    // Drops the request's chunk, which would otherwise be echoed back.
    reply->data.clear();
  } else if (offset >= size) {
    reply->data.clear();
    status = 103;
  } else {
    // With size 100, offset 90, length 64 and a 32-byte buffer, n is 10. A short read still
    // answers 0, so the caller learns the count from the data length. The branch above ensures
    // that size - offset does not wrap.
    uint32_t n = std::min({length, size - offset, request.dataBufferSize});
    reply->data.resize(n);
    if (sqlite3_blob_read(blob, reply->data.data(), int(n), int(offset)) != SQLITE_OK) status = 2;
  }
  sqlite3_blob_close(blob);
  return status;
}

uint16_t answer(Database& d, const wire::RecordRequest& request, wire::RecordReply* reply) {
  // The mark written by the open decides the table. A block without the blob mark counts as keyed,
  // even if no open filled it.
  bool blobs = std::memcmp(request.positionBlock.data(), "SQLT", 4) == 0 &&
               request.positionBlock[kTableAt] == kBlobTable;
  // Only the last two decimal digits select the operation, so 202 is served like 2.
  switch (request.op % 100) {
    case 0:
      reply->positionBlock.fill(0);
      std::memcpy(reply->positionBlock.data(), "SQLT", 4);
      reply->positionBlock[kTableAt] = namesBlobs(request) ? kBlobTable : kKeyedTable;
      return 0;
    case 2:
      return blobs ? insertBlob(d, request, reply) : insertKeyed(d, request, reply);
    case 14:
      return createBlobs(d, request);
    case 22:
      return blobs ? blobPosition(request, reply) : kStatusNotServed;
    case 19:
    case 20:
    case 21:
      return transaction(d, request.op % 100, reply);
    case 23:
      // The cast looks at the low byte alone, so 254 and -2 both select chunks.
      if (blobs && int8_t(request.keyNumber) == -2) return blobChunk(d, request, false, reply);
      return blobs ? readBlob(d, request, reply) : kStatusNotServed;
    case 53:
      return blobs && int8_t(request.keyNumber) == -2 ? blobChunk(d, request, true, reply) : kStatusNotServed;
    case 25:
      return 0;
  }
  return kStatusNotServed;
}

}  // namespace

void serveSqliteRecords(int fd, const std::string& databasePath) {
  Database d;
  if (!openDatabase(databasePath, &d)) return;
  std::vector<uint8_t> frame;
  // Leaving the loop destroys d, and closing its handle rolls back a transaction the client left
  // open.
  while (wire::receiveFrame(fd, frame, wire::kRequestHeaderSize) == wire::ReceiveResult::kOk) {
    if (wire::FrameKind(wire::getU32(frame.data() + 8)) != wire::FrameKind::kRecord) {
      // Other kinds, the hello among them, get status 0 and no payload, which is enough for a
      // client that only checks for an answer.
      if (!wire::sendFrame(fd, wire::makeReplyFrame(0, {}))) return;
      continue;
    }
    wire::RecordRequest request;
    wire::RecordReply reply;
    if (!wire::RecordRequest::decode(frame, &request)) return;
    reply.positionBlock = request.positionBlock;
    reply.data = request.data;
    reply.keyLength = request.keyLength;
    reply.key = request.key;
    reply.status = answer(d, request, &reply);
    if (!wire::sendFrame(fd, reply.encode())) return;
  }
}

}  // namespace vcde::testing
