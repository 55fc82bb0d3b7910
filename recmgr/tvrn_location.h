// TvrnBuildLocation: the text under which the engine opens or creates a file: a plain
// path, or a "tvrn:" URI, composed here ("tvrn:///<name>?file=<location>&prompt=no")
// or built by the outside login component "Velqor.DBUtility".
//
// Arguments: database name or null, location, output area and its size, the
// database's user and password, whether the engine names files by URI, and the login
// user and password (the operating-system or server credentials a session keeps apart
// from the database's). Answers 0 with a terminated text shorter than `outputSize`,
// -3213 when the text does not fit, or -3402 when the component cannot be created or
// cannot build it. Nothing is written past the area. Passwords go to the component
// only, which writes none into the text; the composed form carries none.
//
// Thread-safe; blocks while the component is created (registry, library load).
#pragma once

#include <cstdint>

int32_t TvrnBuildLocation(const char* databaseName, const char* location, char* output, int32_t outputSize,
                          const char* databaseUser, const char* databasePassword, bool uriFlag,
                          const char* loginUser, const char* loginPassword);
