// vcdectl cache-dump <path> [--page N | --all]: a record file's pages as the client
// cache engine would be served them (the projector's rendering), each in hex with the
// format lint's reading of it (kind, identity, counts, entries), and the lint's verdict.
// Without an option it prints the FCR and the lint's reading of every page.
//
// Reads the file on disk as a view (RecordFile::openView: a delta beside it is read as
// it stands, nothing is written), so it needs no engine. Exit code 0 when rendered, 1
// when the file cannot be read or rendered (or the lint finds a fault), 2 for a usage
// error. Not thread-safe; blocks on the disk.
#pragma once

#include <string>
#include <vector>

namespace vcde::ctl {

int cacheDumpCommand(const std::vector<std::string>& a);

}  // namespace vcde::ctl
