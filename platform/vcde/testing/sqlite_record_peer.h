// serveSqliteRecords: the benchmarks' SQLite peer of the engine. It answers the
// engine's frames on one connection, so a client reaches it through the same client
// library and socket. Two tables (WAL, synchronous off), made at `databasePath` when
// missing, each write its own transaction unless a begin opened one:
// - keyed records: an open (op 0) of any name but the one below; insert (op 2) takes
//   the record's first 16 bytes as its key and the record as the value, in a table
//   with a unique index;
// - variable-length values: a create (op 14) of a name whose last component is
//   "blobs" empties the table (an INTEGER PRIMARY KEY and a BLOB), and an open of such
//   a name reaches it; insert (op 2) stores a record of any length, get position
//   (op 22) answers the current record's rowid as the 4-byte position, get direct
//   (op 23) reads the record at the position in data bytes 0-3 (43 when there is
//   none, 22 with what fits when the buffer is short) and makes it current.
// - transactions: begin (op 19, answering level id 1 in 4 key bytes), end (20) and
//   abort (21) are BEGIN, COMMIT and ROLLBACK; inside one, writes join it;
// - chunks of variable-length values (key -2, the engine's inline descriptors): op 53
//   writes a range of the current value and op 23 reads one of the value at a
//   position, through SQLite's incremental blob I/O (a write past the value's end
//   grows it by zeros first; a read at or past the end answers 103).
// The position block carries the table and the current rowid. Stop (op 25) answers
// 0; other operations answer 1. Runs on the connection's thread; blocks on the socket
// and the database.
#pragma once

#include <string>

namespace vcde::testing {

void serveSqliteRecords(int fd, const std::string& databasePath);

}  // namespace vcde::testing
