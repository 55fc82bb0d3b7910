/*
 * Builds a SQLite table of database names and answers management frames from it, one connection at
 * a time per call. Each frame passes from the reader through a field parse to one prepared query,
 * and the row goes back as a status word followed by a field list. The table must have been made
 * before serving starts, since the query is prepared once up front.
 */
#include "platform/vcde/zmi/testing/sqlite_management_peer.h"

#include <sqlite3.h>

#include <cstdlib>
#include <vector>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/frame_reader.h"
#include "platform/vcde/zmi/zmi_fields.h"
#include "platform/vcde/zmi/zmi_protocol.h"

namespace vcde::zmi::testing {
namespace {

sqlite3* openDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  return db;
}

std::vector<uint8_t> reply(uint16_t status, const Fields& fields) {
  std::vector<uint8_t> payload;
  wire::appendU16(payload, status);
  wire::appendU16(payload, 0);
  // A failure carries no fields, so its payload is just the 4 bytes above.
  if (status == kSuccess) appendFields(payload, fields);
  return payload;
}

}  // namespace

void makeSqliteDatabaseNames(const std::string& databasePath, int count) {
  sqlite3* db = openDatabase(databasePath);
  // The closing BEGIN puts all the inserts into one transaction, so there is one commit instead of
  // one per row.
  sqlite3_exec(db,
               "DROP TABLE IF EXISTS dbnames; CREATE TABLE dbnames (name TEXT PRIMARY KEY, dictionary TEXT, "
               "data TEXT, flags INTEGER) WITHOUT ROWID; BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO dbnames VALUES (?, ?, '', 0)", -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    std::string name = "DB" + std::to_string(i);
    std::string dictionary = "C:\\DICT\\" + name;
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, dictionary.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  // SQLite won't close a connection that still has an unfinalized statement.
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void serveSqliteDatabaseNames(int fd, const std::string& databasePath) {
  sqlite3* db = openDatabase(databasePath);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, dictionary, data, flags FROM dbnames WHERE name = ?", -1, &query, nullptr);
  wire::FrameReader reader(fd, wire::kRequestHeaderSize);
  std::vector<uint8_t> frame;
  while (reader.next(frame) == wire::ReceiveResult::kOk) {
    std::span<const uint8_t> payload(frame.data() + wire::kRequestHeaderSize, frame.size() - wire::kRequestHeaderSize);
    // Stands unless a branch below replaces it, so a short payload, another entry or a wrong field
    // count still gets a reply.
    std::vector<uint8_t> answer = reply(kInvalidSelection, {});
    if (payload.size() >= 4 && wire::getU32(payload.data()) == uint32_t(EntryCode::kGetDatabase)) {
      std::optional<Fields> fields = parseFields(payload.subspan(4));
      if (fields && fields->size() == 2) {
        // Field 0 is the server's name and field 1 the database's. SQLITE_STATIC makes no copy,
        // which works because the fields outlive the step and the next request binds anew before
        // stepping.
        sqlite3_bind_text(query, 1, (*fields)[1].data(), int((*fields)[1].size()), SQLITE_STATIC);
        if (sqlite3_step(query) == SQLITE_ROW) {
          // Copies the column at once, because SQLite's pointer is no longer valid after the
          // reset.
          auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, column))); };
          answer = reply(kSuccess, {text(0), text(1), text(2), numberField(uint32_t(sqlite3_column_int(query, 3)))});
        } else {
          answer = reply(kNotExist, {});
        }
        // Makes the statement ready for the next bind and ends its read of the database.
        sqlite3_reset(query);
      }
    }
    if (!wire::sendFrame(fd, wire::makeReplyFrame(0, answer))) break;
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
}

}  // namespace vcde::zmi::testing
