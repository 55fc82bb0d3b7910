#include "platform/vcde/testing/sqlite_record_peer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_reply.h"
#include "platform/vcde/wire/record_request.h"

namespace vcde::testing {

namespace {

constexpr size_t kKeyLength = 16;

struct Database {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  ~Database() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
};

bool openDatabase(const std::string& path, Database* d) {
  if (sqlite3_open(path.c_str(), &d->db) != SQLITE_OK) return false;
  // Connections of the peer may meet while the first one makes the table.
  sqlite3_busy_timeout(d->db, 10000);
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
      "CREATE TABLE IF NOT EXISTS records(k BLOB NOT NULL, v BLOB NOT NULL);"
      "CREATE UNIQUE INDEX IF NOT EXISTS records_k ON records(k);";
  return sqlite3_exec(d->db, setup, nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(d->db, "INSERT INTO records(k, v) VALUES(?, ?)", -1, &d->insert, nullptr) == SQLITE_OK;
}

uint16_t insert(Database& d, const wire::RecordRequest& request, wire::RecordReply* reply) {
  if (request.data.size() < kKeyLength) return 22;
  sqlite3_reset(d.insert);
  sqlite3_bind_blob(d.insert, 1, request.data.data(), int(kKeyLength), SQLITE_STATIC);
  sqlite3_bind_blob(d.insert, 2, request.data.data(), int(request.data.size()), SQLITE_STATIC);
  int result = sqlite3_step(d.insert);
  if (result == SQLITE_CONSTRAINT) return 5;
  if (result != SQLITE_DONE) return 2;
  // The engine answers the record's key in the key buffer; so does the peer.
  reply->key.assign(request.data.begin(), request.data.begin() + kKeyLength);
  reply->keyLength = kKeyLength;
  return 0;
}

}  // namespace

void serveSqliteRecords(int fd, const std::string& databasePath) {
  Database d;
  if (!openDatabase(databasePath, &d)) return;
  std::vector<uint8_t> frame;
  while (wire::receiveFrame(fd, frame, wire::kRequestHeaderSize) == wire::ReceiveResult::kOk) {
    if (wire::FrameKind(wire::getU32(frame.data() + 8)) != wire::FrameKind::kRecord) {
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
    switch (request.op % 100) {
      case 0:
        std::memcpy(reply.positionBlock.data(), "SQLT", 4);
        reply.status = 0;
        break;
      case 2:
        reply.status = insert(d, request, &reply);
        break;
      case 25:
        reply.status = 0;
        break;
      default:
        reply.status = 1;
    }
    if (!wire::sendFrame(fd, reply.encode())) return;
  }
}

}  // namespace vcde::testing
