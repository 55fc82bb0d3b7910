// The engine side of `vcdectl dump <path> [--records N]`: a record file as the engine
// sees it, for operators and tests.
//
// The answer's lines: "file <canonical Windows path>"; "stat <hex>" (the stat form,
// with the version byte); the figures (record length, page size, version, file flags,
// keys, records, pages, free pages, state: normal, continuous or rolling-in, where a
// file nobody has open with a delta beside it shows as continuous, its delta read as
// it stands); one "key" line per key with its number, length, entries, segments
// (position/length/flags/type/null value) and the place of its sequence ("none", or
// 0 for the file's), then a "sequence" line per sequence with its form and name; the owner
// ("owner=none", or "owner=set mode=N": never the name, which is the file's
// credential); the security record in hex; then the first N records in slot order,
// "record slot=S length=L data=<hex>". Records that would not fit the reply frame are
// counted in a last line instead. Nothing else of a record or a key is shown.
//
// The file is the open one when a client has it, else a view made and dropped under
// the open-file table's lock (OpenFileTable::inspect): the dump never rolls a delta
// in and changes nothing. Thread-safe; blocks on the disk.
#pragma once

#include <string>
#include <vector>

#include "platform/vcde/server/control_commands.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

// The engine's open-file table the dumps read, attached by its dispatcher; null
// detaches (a dump then answers that no engine table is there).
void attachDumpFiles(store::OpenFileTable* files);

// arguments: "dump", the path, and optionally "--records" N.
ControlAnswer dumpFile(const std::vector<std::string>& arguments);

}  // namespace vcde::server
