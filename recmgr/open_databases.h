// The process's open-database registry: the database objects that opens share. A
// plain database name opened again with the same OEM bit gets the registered object
// (its name compared without regard to case, before an at sign would be removed); any
// other text, and every object opened under "DefaultDB" or by a local path, makes a new
// object. An object takes its database handle at its first open and keeps it until
// the close that ends its last open. That close takes the object out of the list and
// ends its handle; the object itself goes with it, or with the last use (a cursor over
// it) that is still held.
//
// One critical section of its own guards the list, opening, sharing and closing; it is
// made at the library's start and deleted at its end. An opening runs under it, so
// opens of the process wait for one another while the engine answers.
#pragma once

#include <cstdint>

class CRecmgrDatabase;
class CSession;

void RecmgrOpenDatabasesStart();
void RecmgrOpenDatabasesEnd();

// A shared or new object with its open count raised, in `*database`; else the
// opening's failure (or -1011) and none.
int32_t RecmgrOpenOrShareDatabase(const CSession& session, const char* server, const char* database, int32_t openMode,
                                  CRecmgrDatabase** out);
// Drops one open; the last takes the object out of the list (freeing the list when it
// empties) and ends its handle, and frees the object unless a use holds it.
void RecmgrCloseDatabase(CRecmgrDatabase* database);
// A use of an open object by a cursor over it, and its end: the end of the last use of
// an object whose opens are all closed frees it.
void RecmgrHoldDatabase(CRecmgrDatabase* database);
void RecmgrReleaseDatabase(CRecmgrDatabase* database);
// The number of registered objects.
int32_t RecmgrOpenDatabaseCount();
