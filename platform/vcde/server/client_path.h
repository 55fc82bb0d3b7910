// ClientPath: a file name from a request's key buffer, resolved through the stand-in's
// path mapping, which is the only authority on where a Windows path leads.
//
// The key buffer holds a Windows-form path, zero-terminated, in the client's code page.
// The engine keeps three forms: the absolute Windows form as the client gave it (case
// kept; what the extended status and the management interface report), the host
// path, and the canonical Windows form of that host path (the open-file table's key,
// upper-cased there, so every spelling of one file meets one entry). Plain function:
// thread-safe; it reads directories to match case, never changes them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vcde::server {

struct ClientPath {
  std::u16string asOpened;
  std::u16string canonical;
  std::string host;

  // False for an empty name, a name that is not valid text in the code page, or one
  // that the mapping refuses (unmapped drive, UNC name, malformed or over-long path).
  // Names are read as UTF-8, the default code page (8); the engine decodes no other.
  static bool resolve(std::span<const uint8_t> keyBuffer, ClientPath* out);
};

}  // namespace vcde::server
