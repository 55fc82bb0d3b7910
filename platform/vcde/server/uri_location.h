// UriLocation: a file location in URI form, as the record-access library names files
// when the engine offers URI naming:
//
//   tvrn:[//[user[:pw]@]host]/database?file=...&...
//
// The scheme and the query's keys are read without regard to case; the database and
// every query value are percent-decoded. user, pwd, epwd and prompt are accepted and
// not checked (the engine keeps no logins); the user part before the host and the
// passwords are skipped over, never decoded or kept, so no credential outlives the
// read. Rules: the host is empty, "localhost" or this computer (else 12); the database
// empty or "<SYSTEM>" needs an absolute file (else 11); another database takes an
// absolute file as it is, and a relative one inside its dictionary directory as the
// engine's database names hold it (12 for a database they do not hold). A text that is
// not of this form answers 11.
//
// A plain value type and plain functions: thread-safe; a read of a named database's
// relative file blocks on the look-up of its directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vcde/store/store_status.h"

namespace vcde::server {

// Names the request's status for an invalid file name or location.
inline constexpr store::Status kStatusInvalidFileName = 11;

// Whether `path` is an absolute Windows path: a drive letter, ':' and a separator, or
// a UNC name (two leading separators).
bool isAbsoluteWindowsPath(std::u16string_view path);

// The dictionary directory of a named database, none for one the engine does not know.
using DatabaseDirectoryLookup = std::function<std::optional<std::string>(const std::string& database)>;
// The engine's server sets its look-up while it runs and clears it (an empty function)
// when it goes; without one, a named database's relative file answers 12.
void setDatabaseDirectoryLookup(DatabaseDirectoryLookup lookup);

struct UriLocation {
  std::string host;      // as written (empty for none)
  std::string database;  // percent-decoded
  std::string file;      // percent-decoded, UTF-8 as the request's names are

  // Whether `name` starts with "tvrn:" in any case.
  static bool isUri(std::string_view name);

  // Reads a location that isUri; kStatusSuccess with `out` set, else the status the
  // request answers (11 or 12, see above), `out` unchanged.
  static store::Status read(std::string_view text, UriLocation* out);
};

}  // namespace vcde::server
