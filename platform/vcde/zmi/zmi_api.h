// libw64zmi.so: the management interface. The open-file calls serve the event handler;
// the connection, database-name, data-source and engine-information calls serve the
// record-access library and the component packages, which bind them by name.
//
// Handle -1 addresses this computer's engine; VlConnectServer gives further handles,
// to this computer (its name in any case, or "localhost", with any credentials) or to
// a server that the engine simulates (`vcdectl zmi-server add`). The library connects
// lazily to the engine's socket (frame.h's socketPath()) and keeps one connection, the
// open-files snapshot and each handle's names snapshot for the process; the stores
// live in the engine, so the library also works inside the engine process, where
// another engine thread answers it. Thread-safe: calls that ask the engine are
// serialised by one lock and block until the engine answers or the connection fails.
//
// Texts are terminated UTF-8. An in-out size goes in as the buffer's capacity and comes
// back as the text's length + 1; a smaller capacity answers 7003 with that size (so a
// null buffer with size 0 asks for it). Statuses: 0 success, 7001 an open-file call or
// VlDisconnect on a handle not open, 7002 null pointer, 7003 buffer too small, 7004
// engine unreachable or failing, and a database or data-source call on a handle not
// open or a server no longer there, 7005 bad type, 7006 index out of range, 7007 unknown
// setting, 7008 no snapshot, 7011 credentials refused, 7012 duplicate database, 7013 no
// such database, 7018 invalid name or directory, 7019 duplicate data source, 7020 no
// such data source, 7021 invalid open mode; an injected fault may answer any status.
#pragma once

#include <cstdint>

#define VL_API extern "C" __attribute__((visibility("default")))

// Checks that the engine answers: 0, or 7004. The other calls do not need it.
VL_API uint16_t VlStart(int32_t zero);
// Takes a snapshot of the engine's open cursors (one row each, so a file open twice
// is listed twice) and stores the row count in *count.
VL_API uint16_t VlGetOpenFilesData(int32_t handle, uint32_t* count);
// Copies row `index` of the snapshot, UTF-8 and NUL-terminated, into `buf` of *len
// bytes and sets *len to its length + 1; when *len is smaller, sets *len to that size
// and answers 7003 (so a null `buf` with *len 0 asks for the size).
VL_API uint16_t VlGetOpenFileName(int32_t handle, uint32_t index, uint32_t* len, char* buf);
// Drops the snapshot.
VL_API uint16_t VlFreeOpenFilesData(int32_t handle);
// Handle -1: closes the engine connection and drops the snapshots (the next call
// connects again). Another handle: closes it.
VL_API uint16_t VlDisconnect(int32_t handle);
// As VlDisconnect(-1) for the whole library.
VL_API uint16_t VlStop(int32_t zero);

// A handle for `server`: this computer with any credentials, else a simulated server
// that takes the user and password (7011 when it refuses them, 7004 when unknown).
VL_API uint16_t VlConnectServer(const char* server, const char* user, const char* password, int32_t* handle);
// The name of the connection's server (this computer's name for -1).
VL_API uint16_t VlGetServerName(int32_t handle, uint32_t* size, char* buffer);

// Takes the handle's snapshot of database names and stores their count.
VL_API uint16_t VlGetDbNamesData(int32_t handle, uint32_t* count);
VL_API uint16_t VlFreeDbNamesData(int32_t handle);
// Name `index` (from 1) of the snapshot, without its blanks.
VL_API uint16_t VlGetDbName(int32_t handle, uint32_t index, uint32_t* size, char* buffer);
// flags: bit 0 bound, bit 1 the second flag; others are ignored. The name is upper-
// cased; at most 20 bytes, the dictionary 255 and the data directories 511.
VL_API uint16_t VlCreateDatabase(int32_t handle, const char* name, const char* dictionary, const char* data,
                                 uint32_t flags);
// Removes the name; the dictionary files stay.
VL_API uint16_t VlDropDatabase(int32_t handle, const char* name, uint8_t flag);
// Rewrites the entry of `oldName`, renaming it to `newName`.
VL_API uint16_t VlModifyDatabase(int32_t handle, const char* oldName, const char* newName, const char* dictionary,
                                 const char* data, uint32_t flags);
// 0 when the database exists, else 7013.
VL_API uint16_t VlCheckDbInfo(int32_t handle, const char* name, uint32_t flags);
// The connection's server name, and 0 in *value.
VL_API uint16_t VlGetDbServerName(int32_t handle, const char* name, uint32_t* size, char* buffer, uint16_t* value);
// Bit 0 bound, bit 1 the second flag.
VL_API uint16_t VlGetDbFlags(int32_t handle, const char* name, uint32_t* flags);
VL_API uint16_t VlGetDbDictionaryPath(int32_t handle, const char* name, uint32_t* size, char* buffer);
VL_API uint16_t VlGetDbDataPath(int32_t handle, const char* name, uint32_t* size, char* buffer);
// Settings 124 and 125 (type 2, text): the folder of the server's database names.
VL_API uint16_t VlGetStringValue(int32_t handle, uint32_t setting, uint32_t type, uint32_t* size, char* buffer);

// Data sources. Open modes 0 normal, 1 accelerated, 2 read-only, 3 exclusive. The
// filter u'\1' counts and lists engine data sources only, u'\0' all.
VL_API uint16_t VlGetDSN(int32_t handle, const char* name, uint32_t* descriptionSize, char* description,
                         uint32_t* databaseSize, char* database);
VL_API uint16_t VlCountDSNs(int32_t handle, uint32_t* count, char16_t filter);
// The names joined by ";" and terminated.
VL_API uint16_t VlListDSNs(int32_t handle, uint32_t* size, char* buffer, char16_t filter);
VL_API uint16_t VlCreateDSN(int32_t handle, const char* name, const char* description, const char* database,
                            int32_t openMode);
VL_API uint16_t VlDeleteDSN(int32_t handle, const char* name);
// As VlGetDSN, and the open mode; a mode that maps to none answers 7021 with the rest
// filled in.
VL_API uint16_t VlGetDSNEx(int32_t handle, const char* name, uint32_t* descriptionSize, char* description,
                           uint32_t* databaseSize, char* database, int32_t* openMode);
VL_API uint16_t VlModifyDSN(int32_t handle, const char* name, const char* description, const char* database,
                            int32_t openMode);

// The engine type (2), then 11, 30, 0 and the server's platform code (2).
VL_API uint16_t VlGetEngineInformation(int32_t handle, uint8_t* engineType, uint32_t* major, uint32_t* minor,
                                       uint32_t* reserved, uint32_t* platformCode);
