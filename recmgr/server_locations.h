// Where a server keeps things, as the database-names registry and the database object
// ask it: a named database's dictionary directory and the server's engine type
// (through the management interface), a path in the form that server's engine opens,
// the server's database-names directory, the parts of a UNC location, and whether a
// name is this computer's.
//
// Each helper writes only within the size of its output area; a result that does not
// fit answers -3213 and leaves the area as it was. Management-interface statuses are
// answered as the interface gives them (16-bit, unfolded). A connection a helper makes
// to a named server is closed before it answers; the local engine (handle -1) is never
// disconnected. Thread-safe; the interface calls block until the engine answers.
#pragma once

#include <cstddef>
#include <cstdint>

// Engine types of the management interface that paths are shaped for.
inline constexpr uint8_t kEngineTypeAsk = 0;
inline constexpr uint8_t kEngineTypeBackslashes = 2;
inline constexpr uint8_t kEngineTypeVolumes = 4;

// "\\SERVER\rest" (more than 4 characters): 1 and SERVER in `out`; 0 for any other text.
int32_t TvrnUncServer(const char* text, char* out, size_t size);
// "\\SERVER\rest": 1 and `rest` in `out` with its first "$" turned into ":" (so that an
// administrative share reads as a drive path); 0 for any other text.
int32_t TvrnUncToDrive(const char* text, char* out, size_t size);

// The engine type of `server` (empty: the local engine) in `*engineType`, and, when
// `dictionary` holds an empty text, the dictionary directory of database `name` in it.
// 0, the interface's failure, or -3213.
int32_t ServerDatabaseInfo(const char* name, const char* server, const char* user, const char* password,
                           char* dictionary, size_t dictionarySize, uint8_t* engineType);
// Reshapes `path` for the engine type (0: asked of the server, first without and then
// with the credentials). 0, the failure of both requests, or -3213.
int32_t ServerNormalisePath(const char* name, const char* server, const char* user, const char* password, char* path,
                            size_t size, uint8_t engineType);
// The server's database-names directory (its setting 124, else 125), normalised, in
// `directory`: its size with the terminator; 0 when the server gives none, -3213.
int32_t ServerDbNamesDirectory(char* directory, size_t size, const char* server, const char* user,
                               const char* password, uint8_t engineType);

// This computer's host name (at most 50 characters; empty when unknown), fetched once
// per process.
const char* ThisComputerName();
// True when `name` is this computer's host name, without regard to case.
bool IsThisComputer(const char* name);
