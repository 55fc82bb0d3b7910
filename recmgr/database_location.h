// What a database text names, decided before anything is asked of a registry or the
// engine: a local path ("." first, or one "\" not followed by a second), a path ("\\"
// first, ":" second, or longer than 20 characters) or a database name, with the
// server, the location prefix and the name the opening starts from.
//
// A pure function of its two texts (this computer's name aside, fetched once per
// process): thread-safe.
#pragma once

#include <cstddef>
#include <string>

enum class DatabaseTextKind : unsigned char { kLocalPath, kPath, kName };

struct DatabaseTextClass {
  DatabaseTextKind kind = DatabaseTextKind::kName;
  std::string text;        // the database text without one leading at sign
  std::string name;        // the name it opens under before any registry look-up
  std::string server;      // the server text's first 64 characters; this computer's for a local path
  std::string pathServer;  // a path's server by the prefix rule ("\\SERVER\..."), else empty
  std::string prefix;      // a path's location prefix: up to a "$" or ":", or before the first "\"
};

inline constexpr size_t kDatabaseNameChars = 20;
inline constexpr size_t kDatabaseServerChars = 64;

// Throws std::bad_alloc. None counts as empty.
DatabaseTextClass RecmgrClassifyDatabaseText(const char* text, const char* server);
