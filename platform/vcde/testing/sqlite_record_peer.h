// serveSqliteRecords: the benchmark's SQLite peer of the engine. It answers the
// engine's frames on one connection, so a client reaches it through the same client
// library and socket: hello, open (op 0: a position block, nothing else), insert (op 2:
// the record's first 16 bytes are its key, the record the value, in one table with a
// unique index, each insert its own transaction) and stop (op 25); other operations
// answer 1. The database (WAL, synchronous off) is made at `databasePath` when
// missing. Runs on the connection's thread; blocks on the socket and the database.
#pragma once

#include <string>

namespace vcde::testing {

void serveSqliteRecords(int fd, const std::string& databasePath);

}  // namespace vcde::testing
