// vcdectl's record commands: raw, create, insert, update, read, hold and dump. Each takes
// the command's arguments (after its name), prints its answer on standard output and
// returns the exit code: 0 on success, 1 when the engine answered a failure, 2 for a
// usage error. Not thread-safe (one command per process); blocks on the engine.
#pragma once

#include <string>
#include <vector>

namespace vcde::ctl {

using Arguments = std::vector<std::string>;

// raw <op> <key> [--text T|--hex H] [--datalen N] [--bufsize N] [--keytext K] [--id HEX32]
// prints "status=<n> datalen=<n> data=<hex>".
int rawCommand(const Arguments& a);
// create <path> --reclen N --keylen K | create <path> --spec HEX (the create form
// as the engine takes it, sent as it is with key 255: an existing file stays)
int createCommand(const Arguments& a);
// insert <path> <n> [--seed S]: records 0..n-1 of seed S (default 1).
int insertCommand(const Arguments& a);
// update <path> <n> [--seed S]: the first n records in key order get a new body.
int updateCommand(const Arguments& a);
// read <path> [--show N]: prints "records=<n> sha256=<hex>" over the records in key
// order, then the first N records, one line each: "key=<text> data=<hex>".
int readCommand(const Arguments& a);
// hold <path>: keeps the file open until standard input closes.
int holdCommand(const Arguments& a);
// dump <path> [--records N]: the file as the engine sees it (server/file_dump.h), as
// the engine's control answer prints it.
int dumpCommand(const Arguments& a);

}  // namespace vcde::ctl
