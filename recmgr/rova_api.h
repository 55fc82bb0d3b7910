// The exports of libw64recmgr.so, as callers declare them. Handles cross as unsigned
// 32-bit values; every result is a record-access status code (recmgr/status_codes.h)
// but RovaIntPower10's truth value. No exception leaves an export.
#pragma once

#include <cstddef>
#include <cstdint>

#define RECMGR_API extern "C" __attribute__((visibility("default")))

// The text of a status code: the host program's string `code + 34999` (empty when it has
// none), then for a folded engine status "(Tavrin Error N)", cut to `size` bytes with
// the terminator; `*length` its length. A null buffer or a size of 0 gets nothing and
// length 0. Answers 0.
RECMGR_API int32_t RovaGetExtErrStr(uint32_t session, int32_t code, char* buffer, int32_t size, int32_t* length);

// A fixed fact about the library by its id, at the start of `buffer`: a number as a
// little-endian integer, a text terminated; never more than `size` bytes (a text is
// cut, a number that does not fit is left out with length 0). Id 6 walks the session
// option names, one per call process-wide, and answers -1603 past the last. Answers 0.
RECMGR_API int32_t RovaGetInfo(uint32_t session, int32_t id, void* buffer, int32_t size, int32_t* length);

// Scales the signed 64-bit value in four 16-bit words (least significant first) by
// 10^power in place. 1; 0 with the words unchanged when the value leaves the 64-bit
// range or a non-zero value divides down to 0.
RECMGR_API uint16_t RovaIntPower10(uint16_t* word0, uint16_t* word1, uint16_t* word2, uint16_t* word3,
                                   int32_t power);

// A new application session from the user name, password and a third text (none:
// empty). Its 32-bit handle goes into the first 4 bytes of `sessionSlot` (0 there when
// none is made); -1003 for a null slot, -1011 without memory.
RECMGR_API int32_t RovaBeginSession(void* sessionSlot, const char* user, const char* password, const char* third);

// Ends the session; its handle answers -1104 from then on, as does every handle that
// is no live session at every session export.
RECMGR_API int32_t RovaEndSession(uint32_t session);

// A session option: kinds 2 (access mode, 2 or 8; 5211 otherwise) and 6 (savepoint
// flag) take the low 32 bits of `value`, kind 3 a text "name,value" (not changed).
RECMGR_API int32_t RovaSetSessionOption(uint32_t session, int32_t kind, intptr_t value, intptr_t fourth);

// 3 and 6 begin the transaction or the named savepoint, 4 commits, 5 rolls back to the
// name (none: the newest unnamed level); other codes answer 0 and do nothing.
RECMGR_API int32_t RovaSetTransact(uint32_t session, int32_t code, const char* savepoint);

// A new type catalogue cursor on the session: its handle at offset 4 of the cursor
// information record and the column numbers 1 to 8 from offset 12 (offset 8 is not
// written); -1104 for a handle that is no live session, -1003 for a null record.
RECMGR_API int32_t RovaGetTypeCatalogInfo(uint32_t session, intptr_t unused, void* cursorInformation);

// Compares two texts (none: empty) by mode 0 (bytes), 1 (without regard to case) or a
// compare handle; -3097 with `*result` unset for a handle of no valid sequence.
RECMGR_API int32_t RovaStringCompare(uint32_t session, const char* text1, const void* unused1, int32_t mode,
                                     const char* text2, const void* unused2, const void* unused3, int32_t* result);

// Opens a database on the session: `name` is a server part, a TAB and the database part,
// or the database part alone (a registered name or a path; the path resolver names its
// server, an empty one when that fails). Open mode bit 0x4 converts texts between the
// ANSI and OEM code pages, bit 0x1000000 creates a missing dictionary. The user and
// password may carry login credentials behind "___". The database's 32-bit handle goes
// into the first 4 bytes of `databaseSlot` (0 on failure); -1104 for a handle that is no
// live session, -1003 for a null slot. Opens of one plain name share one database.
RECMGR_API int32_t RovaOpenDatabase(uint32_t session, const char* name, void* databaseSlot, int32_t openMode,
                                    const char* user, const char* password);
// Drops one open of the database; the last frees it, and its handle answers -1010 from
// then on, as does every handle that is no live database at every database export.
RECMGR_API int32_t RovaCloseDatabase(uint32_t unused, uint32_t database);
// 1 in `*flag` when the database is secured, else 0; -1003 for a null flag.
RECMGR_API int32_t RovaIsDatabaseSecured(uint32_t database, uint16_t* flag);
// A new table-list cursor over the database: its handle at offset 4 of the cursor
// information record, column 9 at offset 8 and columns 11 to 14 from offset 12 (the
// record's size is not read); -1003 for a null record. The cursor keeps the database
// object alive after its last close until the cursor is closed.
RECMGR_API int32_t RovaGetDatabaseTableInfo(uint32_t unused, uint32_t database, void* cursorInformation);
// The compare handle of the collating sequence `buffer` names ("_CASE", "@table|column"
// or a sequence file) into the buffer's first 4 bytes; on failure the buffer stays.
RECMGR_API int32_t RovaGetTableInfo(uint32_t unused, uint32_t database, char* buffer);
// Drops the table named `name` and deletes its data file: -1305 when there is none,
// -4914 while another client holds the file open (nothing changes then).
RECMGR_API int32_t RovaDeleteTable(uint32_t session, uint32_t database, const char* name);

// --- Open tables. A table handle that is no live open table (a cursor's too) answers
// -1310. The openings' handle goes into the first 4 bytes of `tableSlot` (0 on
// failure); -1104 for no live session, -1010 for no live database, -1003 for no slot.
// Opens the table `name` (any case) with the open mode's flags (1 or 2 exclusive, 4 by
// the session's access mode); -1305 when the catalogue has no such table. The data
// file opens on the first record operation.
RECMGR_API int32_t RovaOpenTable(uint32_t session, uint32_t database, const char* name, intptr_t unused,
                                 int32_t openMode, void* tableSlot);
// A new table `name` (1 to 20 characters, else -3079), written at its close when it has
// columns then, at the location `name` + ".vkd".
RECMGR_API int32_t RovaCreateTable(uint32_t session, uint32_t database, const char* name, void* tableSlot);
// Chooses the order of the moves: none or "" physical order, "_BOOKMARK" the bookmark
// order, else an index name (any case); -1404 for an unknown name, the order kept.
RECMGR_API int32_t RovaSetTableIndex(uint32_t unused, uint32_t table, const char* indexName);
// The current record's 4-byte bookmark, `*length` 4; -4991 without a current record
// (the length untouched); -1003 for a null bookmark or length.
RECMGR_API int32_t RovaGetBookmark(uint32_t unused, uint32_t table, void* bookmark, intptr_t unused2,
                                   int32_t* length);
// Reads the record at a bookmark; the length is not read.
RECMGR_API int32_t RovaGotoBookmark(uint32_t unused, uint32_t table, const void* bookmark, int32_t length);
// Reads the current record again (or the nearest one) through moves.
RECMGR_API int32_t RovaRefreshCurRecord(uint32_t table);
// Starts (mode 0 insert, 2 update of the current record) or flags (4, 8, 16, 32) an update.
RECMGR_API int32_t RovaInitUpdate(uint32_t unused, uint32_t table, int32_t mode);
// Stores a value, or null, into the record being written; long values at a byte offset.
RECMGR_API int32_t RovaSetColumn(uint32_t unused, uint32_t table, int32_t column, const void* data, int32_t length,
                                 int32_t piece, int32_t nullFlag, int32_t offset);
// Cuts (or extends) the long value being written to a length.
RECMGR_API int32_t RovaTruncateBlob(uint32_t table, int32_t column, int32_t length);
// The size of a type-21 value, from the update when one holds it.
RECMGR_API int32_t RovaGetBlobSize(uint32_t table, int32_t column, int32_t* size);
// Writes the update; drops it and reads the record again; deletes the current record.
RECMGR_API int32_t RovaUpdateRecord(uint32_t unused, uint32_t table);
RECMGR_API int32_t RovaCancelUpdate(uint32_t unused, uint32_t table);
RECMGR_API int32_t RovaDeleteRecord(uint32_t unused, uint32_t table);
// The current record's place in hundredths of a percent (0 to 10000).
RECMGR_API int32_t RovaFindPercentage(uint32_t table, int32_t* percentage);
// Reads the record at a place in hundredths of a percent; -4990 past 10000.
RECMGR_API int32_t RovaGetByPercentage(uint32_t table, int32_t percentage);
RECMGR_API int32_t RovaGetRecordCount(uint32_t table, int32_t* count);
// A column cursor (kind 4) over the table's columns: its handle at offset 4 of the
// cursor information record, column 15 at 8, the columns from 12; -1003 for no record.
// The cursor reads on after the table closed.
RECMGR_API int32_t RovaGetTableColumnInfo(uint32_t unused, uint32_t table, void* cursorInformation);
// An index cursor (kind 5) over the table's indexes, or the named one's segments:
// -1404 and handle 0 for a name no index has.
RECMGR_API int32_t RovaGetTableIndexInfo(uint32_t unused, uint32_t table, const char* indexName,
                                         void* cursorInformation);

// --- Cursors. A value that is neither a live cursor nor a live open table answers
// -1310.
// Closes the cursor or table; its handle ends first.
RECMGR_API int32_t RovaCloseTable(uint32_t unused, uint32_t cursor);
// 0x80000000 restarts, any other code steps to the next row; 0 on a row, -1603 past the
// last.
RECMGR_API int32_t RovaMove(uint32_t unused, uint32_t cursor, uint32_t code, intptr_t unused2);
// The value of the cursor's column `column` of the current row into the buffer, kept
// within `bufferLength` bytes (1006 when cut); -1603 without a current row; a column the
// cursor does not know writes nothing and answers 0.
RECMGR_API int32_t RovaRetrieveColumn(uint32_t unused, uint32_t cursor, int32_t column, void* buffer,
                                      int32_t bufferLength, int32_t* length, intptr_t part);

// --- Database names. Names are upper-cased and cut to 20 characters; sizes and counts
// are pointer-wide. Answers: 0, a database-names status (2301 name not found or invalid,
// 2302 buffer too small, 2306 change refused, 2307 registry not opened, 2329 unknown
// starting name, 2330 registry not opened for a listing, 2331-2342 a change that
// disagrees with the entry, 2343 any other failure, also for a null pointer an export
// needs, nothing written then), or 101 without memory. The forms with the suffix 2 take
// the caller's user and password for the registry file; the plain forms pass empty texts.
// Calls are serialised within the process by one mutex (not the four constant ones).

// Registers the name through the management interface (this computer's engine) with
// the dictionary and data directories, each cut to its length; one trailing ";" of the
// data is dropped. The flag record, the zero, user and password are not read. Answers
// the interface's status.
RECMGR_API int32_t SQLAddDatabaseName2(const char* name, const void* flags, uintptr_t dictionaryLength,
                                       const char* dictionary, uintptr_t dataLength, const char* data, uintptr_t zero,
                                       const char* user, const char* password);
RECMGR_API int32_t SQLAddDatabaseName(const char* name, const void* unused, uintptr_t dictionaryLength,
                                      const char* dictionary, uintptr_t dataLength, const char* data);
// Drops the name through the management interface; its status (7013: no such name).
RECMGR_API int32_t SQLDropDatabaseName2(const char* name, uintptr_t zero, const char* user, const char* password);
RECMGR_API int32_t SQLDropDatabaseName(const char* name);

// The number of registered names; 0 and count 0 when there is no registry file yet.
RECMGR_API int32_t SQLGetCountDatabaseNames2(uintptr_t* count, const char* user, const char* password);
RECMGR_API int32_t SQLGetCountDatabaseNames(uintptr_t* count);

// The names, blank-padded at 20-byte steps (no terminators), into `buffer` of `*size`
// bytes, which is cleared first; `*size` becomes the bytes written. A buffer that begins
// with a name continues after that name. 0 when the names ran out or the buffer is full;
// below 20 bytes, 2302 with `*size` the count times 20.
RECMGR_API int32_t SQLGetDatabaseNames2(uintptr_t* size, char* buffer, const char* user, const char* password);
RECMGR_API int32_t SQLGetDatabaseNames(uintptr_t* size, char* buffer);

// One entry: its flag bytes into flags[0] (bound, 1) and flags[1]; the dictionary and
// data directories, terminated, with the sizes they use; when either does not fit,
// 2302 with both sizes set to what they need and no text written.
RECMGR_API int32_t SQLGetDatabaseInfo2(const char* name, uint8_t* flags, uintptr_t* dictionarySize,
                                       char* dictionary, uintptr_t* dataSize, char* data, const char* user,
                                       const char* password);
RECMGR_API int32_t SQLGetDatabaseInfo(const char* name, uint8_t* flags, uintptr_t* dictionarySize, char* dictionary,
                                      uintptr_t* dataSize, char* data);

// Changes the entry of `oldName`: the second flag byte to flags[1], and then one of a
// rename, a new dictionary directory (with its data directories), a change of the
// bound flag flags[0], or new data directories. The directories are taken as given, cut
// to their lengths (no ";" is dropped); data of 512 characters or more is refused. A
// rename and a change of the bound flag are checked against the entry and then refused
// (2306), the entry unchanged.
RECMGR_API int32_t SQLModifyDatabaseInfo2(const char* oldName, const char* newName, uintptr_t dictionaryLength,
                                          const char* dictionary, uintptr_t dataLength, const char* data,
                                          const uint8_t* flags, const char* user, const char* password);
RECMGR_API int32_t SQLModifyDatabaseInfo(const char* oldName, const char* newName, uintptr_t dictionaryLength,
                                         const char* dictionary, uintptr_t dataLength, const char* data,
                                         const uint8_t* flags);

// No other server's names are kept: count 0; the buffer zeroed over `*size` and size
// 0; the host size 0 and an empty text. Each answers 0; the suffix-2 names are the same
// functions.
RECMGR_API int32_t SQLGetCountRemoteDatabaseNames(uintptr_t* count);
RECMGR_API int32_t SQLGetCountRemoteDatabaseNames2(uintptr_t* count);
RECMGR_API int32_t SQLGetRemoteDatabaseNames(uintptr_t* size, char* buffer);
RECMGR_API int32_t SQLGetRemoteDatabaseNames2(uintptr_t* size, char* buffer);
RECMGR_API int32_t SQLGetHostbyDBName(const void* unused, uintptr_t* size, char* host);
RECMGR_API int32_t SQLGetHostbyDBName2(const void* unused, uintptr_t* size, char* host);
// 0.
RECMGR_API int32_t SQLUnloadDBNames();
