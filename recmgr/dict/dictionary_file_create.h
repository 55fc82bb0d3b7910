// Creating a dictionary file, setting its owner and registering it in the dictionary
// itself (its X$File row, one X$Field row per field, one X$Index row per key segment,
// a table entry and the catalogue counter).
//
// Create and owner steps are file operations, which no roll-back undoes: a
// registration that fails leaves its new file on disk. The registration's rows go
// through the database's slot files inside one transaction of its transaction session;
// the table entry joins the table list only after the commit.
//
// Callers serialise on the database (its lock); calls block on the engine.
#pragma once

#include <cstdint>

#include "recmgr/dict/dictionary_files.h"

class CRecmgrDatabase;
class CSystem;
class CTvrnFile;

// Creates the file from its definition (page 512, then larger by 512 while the engine
// answers -4973, up to 4096), opens it into `*fileSlot` without an owner name and sets
// its owner; 0 or the first failure.
int32_t RecmgrMakeDictionaryFile(CRecmgrDatabase& database, const DictionaryFileDefinition& definition,
                                 CTvrnFile** fileSlot);

// Sets the database's security marker as the owner of an existing dictionary file
// (access mode 2), or the system owner name (mode 1) when the marker is that name in
// any letters; a missing file counts as done.
int32_t RecmgrSetDictionaryOwner(CRecmgrDatabase& database, const char* fileName);

// Registers the file in the dictionary; -1303 before any row when the table list
// holds an entry of its system-table name.
int32_t RecmgrRegisterDictionaryFile(CRecmgrDatabase& database, const DictionaryFileDefinition& definition);

// RecmgrMakeDictionaryFile into the collection's file slot, then the registration.
int32_t RecmgrCreateDictionaryFile(CSystem& collection, const DictionaryFileDefinition& definition);
