// serveSqliteDatabaseNames: the management benchmark's SQLite peer. It answers the
// management frames (kind 2) of one connection as the engine's service does for a
// database's entry (kGetDatabase: name, dictionary, data directories, flags), from a
// SQLite table (name primary key) at `databasePath` queried with one prepared point
// query; every other entry answers 7007. So the management library reaches it through
// the same socket and frames as the engine. Runs on the connection's thread; blocks on
// the socket and the database.
#pragma once

#include <string>

namespace vcde::zmi::testing {

// Fills the table with `count` databases named "DB<n>" (n from 0), dictionary
// "C:\DICT\DB<n>".
void makeSqliteDatabaseNames(const std::string& databasePath, int count);
void serveSqliteDatabaseNames(int fd, const std::string& databasePath);

}  // namespace vcde::zmi::testing
