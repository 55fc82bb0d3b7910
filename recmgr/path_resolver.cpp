/*
 * Turns a location text into server, volume, path and kind. resolve picks a route by the text's
 * shape: a network path is split directly, a name with a server colon or a relative one is offered
 * to the NetWare client, and a drive path goes to the network layer or becomes a drive share of
 * this host. The routes fill a Parts value, and only store copies it into the caller's area, where
 * the result's pointers then point. Text is UTF-8 inside and converted around each system call.
 * RecmgrResolvePath also fills the result on failure, with the location itself as path if it fits.
 */
#include "recmgr/path_resolver.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "clcache/support/text_encoding.h"
#include "core/vq_environment.h"
#include "platform/win32/ansi_forms.h"
#include "platform/win32/drives.h"
#include "recmgr/network_layer.h"

namespace {

constexpr uint32_t kMoreData = 234;
constexpr uint32_t kServerBusy = 1723;
// 1723 is retried this many times; 234 as well, so that a layer asking for more room
// forever cannot hold the caller.
constexpr int kRetries = 20;
constexpr uint32_t kPauseMs = 50;
constexpr uint32_t kUniversalNameLevel = 1;
constexpr uint32_t kFullPathRoom = 1024;

bool separator(char c) { return c == '\\' || c == '/'; }
bool driveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool hasDrive(const std::string& text) { return text.size() >= 2 && driveLetter(text[0]) && text[1] == ':'; }
bool fullDrivePath(const std::string& text) { return hasDrive(text) && text.size() >= 3 && separator(text[2]); }
// Both characters must be the same separator; a mixed pair does not start a network path.
bool uncPath(const std::string& text) {
  return text.size() >= 2 && ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'));
}

// Conversions around the operating system's calls.
std::string toDefault(const std::string& text) {
  // The string gets the room the conversion may need and is then cut at the terminator it wrote;
  // uncut, the unused zeros would count in size() and spoil later joins. The next three
  // conversions work the same way.
  std::string out(TextEncodingRoom(uint32_t(text.size())), '\0');
  Utf8ToDefault(out.data(), text.c_str());
  out.resize(std::strlen(out.c_str()));
  return out;
}
std::string fromDefault(const char* text) {
  std::string out(TextEncodingRoom(uint32_t(std::strlen(text))), '\0');
  DefaultToUtf8(out.data(), text);
  out.resize(std::strlen(out.c_str()));
  return out;
}
std::string toOem(const std::string& text) {
  std::string out(TextEncodingRoom(uint32_t(text.size())), '\0');
  Utf8ToOem(out.data(), text.c_str());
  out.resize(std::strlen(out.c_str()));
  return out;
}
std::string fromOem(const char* text) {
  std::string out(TextEncodingRoom(uint32_t(std::strlen(text))), '\0');
  OemToUtf8(out.data(), text);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A missing server or volume becomes a null pointer in the result, which differs from an empty
// text; the path is always present.
struct Parts {
  std::optional<std::string> server;
  std::optional<std::string> volume;
  std::string path;
  int32_t kind = 0;
};

// Writes the parts into the area one after the other; false when they do not fit.
bool store(const Parts& parts, RecmgrResolvedLocation* result) {
  // Each part counts its terminator: "srv", "vol" and "a\b" need 4 + 4 + 4 = 12 bytes. The test
  // comes before the first write, so parts that do not fit leave the area untouched.
  size_t need = parts.path.size() + 1 + (parts.server ? parts.server->size() + 1 : 0) +
                (parts.volume ? parts.volume->size() + 1 : 0);
  if (!result->area || result->areaSize <= 0 || need > size_t(result->areaSize)) return false;
  char* at = result->area;
  auto put = [&](const std::string& text) {
    std::memcpy(at, text.c_str(), text.size() + 1);
    const char* start = at;
    at += text.size() + 1;
    return start;
  };
  result->server = parts.server ? put(*parts.server) : nullptr;
  result->volume = parts.volume ? put(*parts.volume) : nullptr;
  result->path = put(parts.path);
  result->kind = parts.kind;
  return true;
}

std::string trimBlanks(std::string text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::optional<std::string> hostName() {
  char name[1025];
  if (RecmgrHostName(name, sizeof name) != 0) return std::nullopt;
  return std::string(name);
}

bool thisComputer(const std::string& server) {
  return VQIsThisMyComputerA(toDefault(server).c_str()) != 0;
}

// The directory a drive ("X:") is substituted onto ("C:\dir"), if it is.
std::optional<std::string> substitutedTarget(char letter) {
  std::string device = toDefault(std::string(1, letter) + ":");
  char target[kFullPathRoom] = {};
  if (QueryDosDeviceA(device.c_str(), target, sizeof target) == 0) return std::nullopt;
  std::string text = fromDefault(target);
  if (text.compare(0, 4, "\\??\\") != 0) return std::nullopt;
  return text.substr(4);
}

bool networkDrive(char letter) {
  std::string root = toDefault(std::string(1, letter) + ":\\");
  return GetDriveTypeA(root.c_str()) == DRIVE_REMOTE;
}

std::optional<std::string> fullPath(const std::string& location) {
  char buffer[kFullPathRoom];
  char* filePart = nullptr;
  DWORD n = GetFullPathNameA(toDefault(location).c_str(), sizeof buffer, buffer, &filePart);
  // On success the count leaves out the terminator; for a buffer that is too small it is the size
  // needed, so a count of 1024 or more means the buffer holds no path.
  if (n == 0 || n >= sizeof buffer) return std::nullopt;
  return fromDefault(buffer);
}

// The network path split into parts: 0 or -1 (whether they fit an area is the
// caller's test).
int32_t split(const std::string& text, Parts& parts) {
  size_t cut = 0;
  while (cut < text.size() && !separator(text[cut])) ++cut;
  std::string server = trimBlanks(text.substr(0, cut));
  // A server with nothing after it, not even a separator, has no volume and is refused like an
  // empty one.
  if (server.empty() || cut >= text.size()) return kRecmgrPathPartEmpty;
  size_t start = cut + 1;
  size_t end = start;
  while (end < text.size() && !separator(text[end]) && text[end] != ':') ++end;
  std::string volume = text.substr(start, end - start);
  if (volume.empty()) return kRecmgrPathPartEmpty;
  size_t rest = end;
  // Skips at most two characters after the volume, so "srv\vol\dir" and "srv\vol:\dir" both give
  // the path "dir".
  if (rest < text.size()) ++rest;  // the volume's separator (or its ":")
  if (rest < text.size() && separator(text[rest])) ++rest;
  std::string path = text.substr(rest);

  // A drive share of this very machine may name a substituted drive. If S: stands for "C:\dir",
  // then "S$" with path "x" becomes "C$" with path "dir\x". A failed check along the way keeps the
  // names as they were given.
  if (RecmgrPlatformKind() == kRecmgrPlatformNt && volume.size() == 2 && volume[1] == '$' &&
      driveLetter(volume[0])) {
    std::optional<std::string> host = hostName();
    if (host && thisComputer(server) && !networkDrive(volume[0])) {
      if (std::optional<std::string> target = substitutedTarget(volume[0]); target && fullDrivePath(*target)) {
        std::string directory = target->substr(3);
        volume = std::string(1, (*target)[0]) + "$";
        if (!directory.empty() && !path.empty()) directory += "\\";
        path = directory + path;
      }
    }
  }
  // Written only on success; the kind is left for the caller to set.
  parts.server = server;
  parts.volume = volume;
  parts.path = path;
  return 0;
}

// Asks the network layer for the location's universal name ("\\server\share\path").
std::optional<std::string> universalName(const std::string& location) {
  std::string local = toDefault(location);
  int busy = 0;
  int moreData = 0;
  if (RecmgrPlatformKind() == kRecmgrPlatformWin95) {
    RecmgrGetConnection connection = RecmgrNetworkConnection();
    // This call knows drives and not whole paths, so it gets just "X:", and the rest of the
    // location is joined to its answer: "\\srv\share" and "\a" from "X:\a".
    if (!connection || !hasDrive(location)) return std::nullopt;
    std::string drive = local.substr(0, 2);
    std::vector<char> remote(kFullPathRoom);
    for (;;) {
      uint32_t length = uint32_t(remote.size());
      uint32_t answer = connection(drive.c_str(), remote.data(), &length);
      if (answer == 0) break;
      // The two answers are counted apart, with up to 20 retries each, so the pauses add up to at
      // most 40 times 50 ms, or 2 seconds.
      if (answer == kMoreData && ++moreData <= kRetries) {
        // Grows by at least one byte even if the layer asks for no more than it had, so a retry
        // never repeats the same size.
        remote.assign(length > remote.size() ? length : remote.size() + 1, '\0');
      } else if (!(answer == kServerBusy && ++busy <= kRetries)) {
        return std::nullopt;
      }
      RecmgrPause(kPauseMs);
    }
    // Ends the text inside the buffer whatever the layer wrote.
    remote.back() = '\0';
    return fromDefault(remote.data()) + location.substr(2);
  }
  RecmgrGetUniversalName universal = RecmgrNetworkUniversalName();
  if (!universal) return std::nullopt;
  // Made of 64-bit words because the answer starts with a pointer, which needs that alignment.
  std::vector<uint64_t> buffer(kFullPathRoom / sizeof(uint64_t));
  for (;;) {
    uint32_t size = uint32_t(buffer.size() * sizeof(uint64_t));
    uint32_t answer = universal(local.c_str(), kUniversalNameLevel, buffer.data(), &size);
    if (answer == 0) break;
    if (answer == kMoreData && ++moreData <= kRetries) {
      // Rounds the bytes asked for up to whole words: 1025 bytes become 129 words.
      size_t words = (size_t(size) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
      buffer.assign(words > buffer.size() ? words : buffer.size() + 1, 0);
    } else if (!(answer == kServerBusy && ++busy <= kRetries)) {
      return std::nullopt;
    }
    RecmgrPause(kPauseMs);
  }
  // The first field of the answer points to the name, which the layer places further on in the
  // same buffer.
  const char* name = *reinterpret_cast<char* const*>(buffer.data());
  if (!name) return std::nullopt;
  const char* bufferEnd = reinterpret_cast<const char*>(buffer.data() + buffer.size());
  const char* bufferStart = reinterpret_cast<const char*>(buffer.data());
  // The name must lie inside the buffer and end there.
  if (name < bufferStart || name >= bufferEnd || !std::memchr(name, 0, size_t(bufferEnd - name))) return std::nullopt;
  return fromDefault(name);
}

// Step 5: a location on a network drive through the network layer.
bool resolveRemote(const std::string& location, bool netWareStyle, const std::string& given, Parts& parts) {
  std::optional<std::string> unc = universalName(location);
  // An answer that is not a network path cannot be split into server and share, so it counts as
  // not resolved.
  if (!unc || !uncPath(*unc)) return false;
  Parts found;
  if (split(unc->substr(2), found) != 0) return false;
  found.kind = kRecmgrLocationUnc;
  if (netWareStyle) {
    // Keeps the volume as the caller wrote it, the text before the colon ("VOL" from "VOL:dir"),
    // instead of the share name from the universal name.
    found.volume = given.substr(0, given.find(':'));
    found.kind = kRecmgrLocationNetWare;
  }
  parts = found;
  return true;
}

// A NetWare client's parse of the location; false without a client, on a failure or
// with an empty server.
bool parseNetWare(const std::string& location, Parts& parts, bool& failed) {
  // Tells a client that reported an error from no client or an empty server. For a location with a
  // server colon, resolve gives up on an error; for others it goes on to the drive routes.
  failed = false;
  RecmgrNetWareParsePath parse = RecmgrNetWareClient();
  if (!parse) return false;
  char server[48] = {}, volume[17] = {}, directory[256] = {};
  uint32_t connection = 0;
  if (parse(toOem(location).c_str(), server, &connection, volume, directory) != 0) {
    failed = true;
    return false;
  }
  // The arrays have fixed sizes, so each one is ended by force before it is read as text.
  server[sizeof server - 1] = volume[sizeof volume - 1] = directory[sizeof directory - 1] = '\0';
  if (!server[0]) return false;
  std::string path = fromOem(directory);
  // Paths in Parts start without a separator, as split leaves them.
  if (!path.empty() && path[0] == '\\') path.erase(0, 1);
  parts.server = fromOem(server);
  parts.volume = fromOem(volume);
  parts.path = path;
  parts.kind = kRecmgrLocationNetWare;
  return true;
}

// Step 4.3: a drive path on a local drive, or on to the network layer.
bool resolveDrivePath(std::string path, Parts& parts) {
  if (!hasDrive(path)) return false;
  if (networkDrive(path[0])) return resolveRemote(path, false, path, parts);
  if (RecmgrPlatformKind() == kRecmgrPlatformNt) {
    if (std::optional<std::string> target = substitutedTarget(path[0])) {
      std::string rest = path.substr(2);
      std::string replaced = *target;
      // Avoids a doubled separator: "S:\x" with S: on "C:\" becomes "C:\x".
      if (!replaced.empty() && separator(replaced.back()) && !rest.empty() && separator(rest[0])) replaced.pop_back();
      replaced += rest;
      // A replacement that is too long or has no drive is ignored, and the path keeps its own
      // drive letter.
      if (replaced.size() <= kRecmgrMaxLocation && hasDrive(replaced)) path = replaced;
    }
  }
  parts.server = hostName();
  // "C:\dir\f" becomes volume "C$" and path "dir\f", and "C:\" an empty path. The server stays
  // absent when the host name is unknown.
  parts.volume = std::string(1, path[0]) + "$";
  parts.path = path.size() > 3 ? path.substr(3) : std::string();
  parts.kind = kRecmgrLocationThisComputer;
  return true;
}

bool resolve(const std::string& location, int32_t mode, Parts& parts) {
  if (location.size() > kRecmgrMaxLocation) return false;
  if (uncPath(location)) {
    if (split(location.substr(2), parts) != 0) return false;
    parts.kind = RecmgrPathHasServerColon(location.c_str() + 2) ? kRecmgrLocationNetWare : kRecmgrLocationUnc;
    return true;
  }
  if (RecmgrPathHasServerColon(location.c_str())) {
    // Cannot miss: the test above has found a colon at index 2 or later.
    size_t colon = location.find(':', 2);
    bool separatorFirst = false;
    for (size_t i = 0; i < colon; ++i) separatorFirst = separatorFirst || separator(location[i]);
    // A separator before the colon means the server is written out, as in "srv\vol:dir", and the
    // text can be split at once. Without one, as in "VOL:dir", the server has to come from the
    // client or the network layer.
    if (separatorFirst) {
      if (split(location, parts) != 0) return false;
      parts.kind = kRecmgrLocationNetWare;
      return true;
    }
    bool failed = false;
    if (parseNetWare(location, parts, failed)) return true;
    if (failed) return false;
    std::optional<std::string> full = fullPath(location);
    return full && resolveRemote(*full, true, location, parts);
  }
  bool failed = false;
  if (parseNetWare(location, parts, failed)) return true;
  if (fullDrivePath(location)) return resolveDrivePath(location, parts);
  // From mode 2 on, the current directory is not consulted: a location without a drive is refused
  // here and not completed by fullPath.
  if (mode >= 2) return resolveDrivePath(location, parts);
  if (mode == 1 && hasDrive(location) && networkDrive(location[0])) {
    return resolveRemote(location, false, location, parts);
  }
  std::optional<std::string> full = fullPath(location);
  if (!full) return false;
  // Completing a relative location can give a network path, when the current directory lies on
  // one, so the shape is tested again.
  if (uncPath(*full)) {
    if (split(full->substr(2), parts) != 0) return false;
    parts.kind = RecmgrPathHasServerColon(full->c_str() + 2) ? kRecmgrLocationNetWare : kRecmgrLocationUnc;
    return true;
  }
  return resolveDrivePath(*full, parts);
}

void dropFinalStop(RecmgrResolvedLocation* result) {
  if (!result->path) return;
  size_t n = std::strlen(result->path);
  // The path pointer is to constant text, so the write goes through the area at the same offset.
  // Only one stop is removed: "dir\f.." keeps its first.
  if (n > 0 && result->path[n - 1] == '.') result->area[(result->path - result->area) + n - 1] = '\0';
}

// Keeps the area and its size, which belong to the caller and are needed by the store that
// follows.
void clear(RecmgrResolvedLocation* result) {
  result->server = nullptr;
  result->volume = nullptr;
  result->path = nullptr;
  result->kind = 0;
}

}  // namespace

int32_t RecmgrPathHasServerColon(const char* text) {
  if (!text || std::strlen(text) < 3) return 0;
  // Starting at index 2 leaves out a drive's colon, and exactly one colon must follow: "VOL:dir"
  // gives 1, while "C:\x" and "VOL:a:b" give 0.
  const char* colon = std::strchr(text + 2, ':');
  return colon && !std::strchr(colon + 1, ':') ? 1 : 0;
}

int32_t RecmgrSplitNetworkPath(const char* text, RecmgrResolvedLocation* result) {
  if (!text || !result) return kRecmgrPathPartEmpty;
  clear(result);
  // An early refusal by the text's own length. store tests again, because replacing a substituted
  // drive can make the path longer than the text was.
  if (!result->area || result->areaSize <= 0 || std::strlen(text) >= size_t(result->areaSize)) return kRecmgrPathTooLong;
  try {
    Parts parts;
    int32_t answer = split(text, parts);
    if (answer != 0) return answer;
    return store(parts, result) ? 0 : kRecmgrPathTooLong;
  } catch (...) {
    return kRecmgrPathTooLong;
  }
}

int32_t RecmgrResolvePath(const char* location, RecmgrResolvedLocation* result, int32_t mode) {
  if (!result) return kRecmgrPathNotResolved;
  clear(result);
  if (!location) location = "";
  bool resolved = false;
  try {
    Parts parts;
    std::string given(location);
    if (resolve(given, mode, parts)) {
      // Overrides the kind found by the route: a network path or NetWare name whose server is this
      // machine is reported as this computer.
      if (parts.server && thisComputer(*parts.server)) parts.kind = kRecmgrLocationThisComputer;
      resolved = store(parts, result);
    }
  } catch (...) {
    resolved = false;
  }
  if (!resolved) {
    // Falls back in steps: the whole location as path without server or volume, then an empty
    // path, and a null path if the area cannot hold even one byte.
    clear(result);
    Parts kept;
    kept.path = location;
    if (!store(kept, result)) {
      Parts empty;
      if (!store(empty, result)) result->path = nullptr;
    }
  }
  // Applies to the fallback path too, so an unresolved location also loses one final stop.
  dropFinalStop(result);
  return resolved ? 0 : kRecmgrPathNotResolved;
}
