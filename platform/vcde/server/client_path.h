// ClientPath: a file name from a request's key buffer, resolved through the stand-in's
// path mapping, which is the only authority on where a Windows path leads.
//
// The key buffer holds a Windows-form path or a tvrn: location (UriLocation),
// zero-terminated or ending with the key length, in the client's code page. The
// engine keeps three forms: the absolute Windows form as the client gave it (case
// kept; what the extended status and the management interface report), the host
// path, and the canonical Windows form of that host path (the open-file table's key,
// upper-cased there, so every spelling of one file meets one entry). Plain function:
// thread-safe; it reads directories to match case, never changes them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/vcde/store/store_status.h"

namespace vcde::server {

struct ClientPath {
  // What a name is resolved for: its spelling only (what the trace and the request
  // faults show and match), a file that must exist (open, file query, delete, the old
  // name of a rename) or a file to be made (create, the new name of a rename).
  enum class Use { kNameOnly, kExistingFile, kNewFile };

  std::u16string asOpened;
  std::u16string canonical;
  std::string host;

  // False for an empty name, a name that is not valid text in the code page, or one
  // that the mapping refuses (unmapped drive, UNC name, malformed or over-long path).
  // A relative name is taken from the engine's own current directory. Names are read
  // as UTF-8, the default code page (8); the engine decodes no other.
  static bool resolve(std::span<const uint8_t> keyBuffer, ClientPath* out);

  // Resolves a path or a location; kStatusSuccess with `out` set, else the status the
  // request answers:
  // - 11 for an empty name, one that is not UTF-8, one that is not absolute (relative,
  //   root- or drive-relative: the client library makes relative names absolute with
  //   its own current directory, and the engine's means nothing to a client), an
  //   unmapped drive, a malformed or over-long path, and a location UriLocation refuses
  //   so;
  // - 12 for a UNC name (another computer: the mapping reaches none), a location on
  //   another computer or of an unknown database, and, for kExistingFile, a file that
  //   does not exist;
  // - 35 for kNewFile when the folder that would hold the file does not exist.
  static store::Status locate(std::span<const uint8_t> keyBuffer, Use use, ClientPath* out);
};

}  // namespace vcde::server
